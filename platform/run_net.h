// run_net - start the network's `net` program and wait for it.
//
// `net` is looked for in the absolute directories that PATH names, in
// their order; an empty or relative entry (and an empty or unset PATH)
// names no directory, so the current directory is never searched. It is
// run with argv { "net", COMMAND_TEXT } and no shell; the environment
// passes on unchanged.
#pragma once

#include <string>

// find_net - the first PATH_VALUE directory that is absolute and holds an
// executable regular file `net`: that file's path; empty when none does
std::string find_net(const char* path_value);

// run_net - the child's exit code; 0x100 + signal number when a signal
// ended it; -1 when it could not be started
int run_net(const std::string& command_text);
