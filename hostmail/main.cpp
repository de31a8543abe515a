// hostmail - command line of the host-mode stand-in: the global options
// naming the store's files, then one command and its words. Exit status 0
// when the command did its work, 1 after a usage error or a failure, 75
// (EXIT_INCOMPLETE) when the store's lock could not be had in time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostmail.h"

namespace {

// option_value - the value of option ARGV[I] ("-hFILE" or "-h FILE");
// advances I past a separate value; false when there is none
bool option_value(int argc, char** argv, int& i, std::string& value)
{
    if (argv[i][2] != '\0') {
        value = argv[i] + 2;
        return true;
    }
    if (i + 1 >= argc)
        return false;
    value = argv[++i];
    return true;
}

// run_command - dispatch NAME with the words after it
int run_command(const std::string& name, const StoreFiles& files, const Args& args)
{
    if (name == "leave")
        return leave_command(files, args);
    if (name == "list")
        return list_command(files, args);
    if (name == "read")
        return read_command(files, args);
    if (name == "user")
        return user_command(files, args);
    return usage_error("unknown command \"" + name + "\"");
}

}  // namespace

int main(int argc, char** argv)
{
    StoreFiles files;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-?") == 0) {
            print_usage(stdout);
            return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
        }
        std::string* target = nullptr;
        if (arg[1] == 'h')
            target = &files.hdr;
        else if (arg[1] == 'm')
            target = &files.msg;
        else if (arg[1] == 'u')
            target = &files.usr;
        if (!target)
            return usage_error(std::string("unknown option \"") + arg + "\"");
        if (!option_value(argc, argv, i, *target) || target->empty())
            return usage_error(std::string("option \"-") + arg[1] + "\" needs a file name");
    }
    if (i >= argc)
        return usage_error("no command given");
    std::string name = argv[i];
    Args args(argv + i + 1, argv + argc);
    return run_command(name, files, args);
}
