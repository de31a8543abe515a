// run_net - start the network's `net` program and wait for it.
//
// `net` is found through PATH as execvp finds it (the current directory
// only when PATH names it), with argv { "net", COMMAND_TEXT } and no shell.
// The environment passes on unchanged.
#pragma once

#include <string>

// run_net - the child's exit code; 0x100 + signal number when a signal
// ended it; -1 when it could not be started
int run_net(const std::string& command_text);
