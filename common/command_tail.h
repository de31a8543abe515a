// command_tail - how a DOS program cuts its command tail into words, which
// the network's `net` does with the one argument it is given. The gateway
// uses the same rule to know what `net` will make of a command it builds.
#pragma once

#include <string>
#include <vector>

// split_command_tail - the words of a DOS command tail: separated by
// blank, tab, CR or LF; a double-quoted stretch belongs to one word and
// loses its quotes ("" is an empty word); a quote left open runs to the end
std::vector<std::string> split_command_tail(const std::string& tail);
