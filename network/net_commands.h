// net_commands - the commands of the `net` program, on the network
// stand-in (lan.h): login, logout, mail, queue, type, delete and account.
#pragma once

#include <string>
#include <vector>

// run_net_command - carry out the command WORDS; the exit status, 0 on
// success, 1 after a message on standard error
int run_net_command(const std::vector<std::string>& words);
