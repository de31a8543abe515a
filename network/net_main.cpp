// net_main - the `net` program's entry: one argument is a DOS command
// tail to be split into words, several arguments are the words as they
// stand. The commands themselves are in net_commands.cpp.
#include <string>
#include <vector>

#include "net_commands.h"

int main(int argc, char** argv)
{
    std::vector<std::string> words;
    if (argc == 2)
        words = split_command_tail(argv[1]);
    else
        words.assign(argv + 1, argv + argc);
    return run_net_command(words);
}
