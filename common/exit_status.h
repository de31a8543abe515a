// exit_status - the exit statuses of the programs beyond EXIT_SUCCESS (0)
// and EXIT_FAILURE (1) of <cstdlib>, one name each, so that every program
// gives the same number for the same case.
#pragma once

#include <cstdlib>

// Work not done this time and left for a later run, which may well do it:
// the store's lock, or a server queue's, held by another program for the
// whole lock wait (postgate, hostmail, net mail), or a run of the gateway
// that left hand-offs for the next run.
constexpr int EXIT_INCOMPLETE = 75;

// gatectl: a usage error (no command, an unknown command, lookup without
// a name), or trouble that kept a command from giving its answer at all
// (lookup's alias file unreadable, standard output not written).
constexpr int EXIT_TROUBLE = 2;
