// screen - clearing the console: an ANSI sequence, only on a terminal.
#include "screen.h"

#include <unistd.h>

#include <cstdio>

void clear_screen()
{
    if (isatty(STDOUT_FILENO))
        (void)std::fputs("\033[H\033[2J", stdout);
}
