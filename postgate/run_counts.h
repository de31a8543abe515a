// run_counts - what one run of the gateway did, in one place: the counts
// that its passes keep, the failures that make the run incomplete, and the
// exit status that follows from them.
#pragma once

#include <set>
#include <string>

#include "exit_status.h"   // EXIT_INCOMPLETE, the status of a run that left work

struct RunCounts {
    int forwarded = 0;   // remote messages handed to net successfully
    int dead = 0;        // of those, the ones mailed to "deadletter"
    int refused = 0;     // remote messages refused for a "NOFWD" alias
    int delivered = 0;   // network mails stored in the store
    int bounced = 0;     // bounces mailed to network senders
    int failed = 0;      // hand-offs that failed and are left for the next run
    bool report_unmailed = false;   // the status report was due but not mailed
    bool report_incomplete = false; // the status report could not be written whole
    bool report_unmade = false;     // a status report was due but could not be made
    // servers (bare names) whose queue another program held for a whole
    // lock wait: the run touches them no more, so one holder costs the run
    // one wait, not one a message
    std::set<std::string> held_queues;
};

extern RunCounts run_counts;

// note_failure - one more failed hand-off: the run ends with status 75
void note_failure();
// run_exit_status - 0 when everything tried was done; otherwise 75, after
// one summary line on standard error (printed also under "-q")
int run_exit_status();
