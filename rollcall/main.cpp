// rollcall - the alias list builder. One run: screen clearing, the banner,
// start-up, the update pass, close-down, exit 0. Start-up and close-down
// end the process with status 1 themselves on a fatal error.
#include <cstdlib>

#include "rollcall.h"
#include "screen.h"

int main(int argc, char** argv)
{
    clear_screen();
    rollcall::show_logo();
    rollcall::check_args(argc, argv);
    rollcall::update_alias();
    rollcall::cleanup();
    return EXIT_SUCCESS;
}
