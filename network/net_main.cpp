// net_main - the `net` program's entry: one argument is a DOS command
// tail to be split into words, several arguments are the words as they
// stand. The commands themselves are in net_commands.cpp. SIGXFSZ is
// ignored, so that a file size limit makes a write fail instead of
// killing net in the middle of it.
#include <csignal>
#include <string>
#include <vector>

#include "command_tail.h"
#include "net_commands.h"

int main(int argc, char** argv)
{
    // A file size limit shows as a failed write (EFBIG), which is reported
    // and taken back, rather than ending net half-way through a change.
    (void)std::signal(SIGXFSZ, SIG_IGN);   // SIG_IGN is always a valid action
    std::vector<std::string> words;
    if (argc == 2)
        words = split_command_tail(argv[1]);
    else
        words.assign(argv + 1, argv + argc);
    return run_net_command(words);
}
