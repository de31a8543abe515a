// net_commands - the commands of the `net` program, on the network
// stand-in (lan.h): login, logout, mail, queue, type and account.
#pragma once

#include <string>
#include <vector>

// split_command_tail - the words of a DOS command tail: separated by
// blank, tab, CR or LF; a double-quoted stretch belongs to one word and
// loses its quotes ("" is an empty word); a quote left open runs to the end
std::vector<std::string> split_command_tail(const std::string& tail);

// run_net_command - carry out the command WORDS; the exit status, 0 on
// success, 1 after a message on standard error
int run_net_command(const std::vector<std::string>& words);
