// exit_status - the exit statuses the programs end with, named once.
#pragma once

#include <cstdlib>

// EXIT_SUCCESS (0) and EXIT_FAILURE (1) come from <cstdlib>: all done, and
// a fatal error before anything was written.

// A run that left work for the next run, or could not get a lock in time
// (the value sysexits.h calls EX_TEMPFAIL, which mail systems retry).
constexpr int EXIT_INCOMPLETE = 75;

// A command line that can't be used.
constexpr int EXIT_USAGE = 2;
