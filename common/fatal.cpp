// fatal - the start-up stop: a constant message with one name in it on
// standard output, then exit status 1. Writes the screen; ends the process.
#include "fatal.h"

#include <cstdio>
#include <cstdlib>

void fatal(const char* message, const char* name)
{
    (void)std::printf(message, name);
    std::exit(EXIT_FAILURE);
}
