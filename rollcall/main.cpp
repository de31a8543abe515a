// rollcall - the alias list builder. One run: screen clearing, the banner,
// start-up, the update pass, close-down, exit 0. Start-up and close-down
// end the process with status 1 themselves on a fatal error. "--help" and
// "--version" answer and end with status 0 before anything else.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rollcall.h"
#include "screen.h"
#include "version.h"

// answer_long_option - the usage text or the version, then status 0
static void answer_long_option(int argc, char** argv)
{
    const char* option = long_option(argc, argv);
    if (!option)
        return;
    if (std::strcmp(option, "--help") == 0)
        rollcall::instructions();
    else
        std::printf("rollcall %s\n", project_version());
    std::exit(std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
}

int main(int argc, char** argv)
{
    answer_long_option(argc, argv);
    clear_screen();
    rollcall::show_logo();
    rollcall::check_args(argc, argv);
    rollcall::update_alias(argv[2]);
    rollcall::cleanup();
    return EXIT_SUCCESS;
}
