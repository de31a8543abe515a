// startup - the gateway's start-up: login test, options, opening the alias
// file and the store, server name test, status report creation.
#pragma once

#include <string>

struct RunContext;
struct Settings;

// name_refusal - why the mail server name, or this machine's login name
// on that server, can't be given to the network as one word, naming the
// option (-s among ARGV) or the file it came from; "" when both can
std::string name_refusal(const RunContext& run, int argc, char** argv);
// check_args - start-up into RUN; ends the process with status 1 on a
// fatal error, 75 when the store stays locked for the whole wait
void check_args(int argc, char** argv, RunContext& run);
// show_logo - the banner, when the screen is on
void show_logo(const Settings& set);
// take_options - the command-line arguments after the program name into
// SET, by the option rules ("-?" prints the usage text and ends the
// process with status 1)
void take_options(int argc, char** argv, Settings& set);
// print_usage_text - the usage text on standard output
void print_usage_text();
// instructions - the usage text, then exit status 1
[[noreturn]] void instructions();
