// run_counts - what one run of the gateway did: the counts that its passes
// keep, the failures that make the run incomplete with the first one's
// cause in a few words, and the exit status that follows from them.
#pragma once

#include <string>

#include "exit_status.h"   // EXIT_INCOMPLETE, the status of a run that left work

struct RunCounts {
    int forwarded = 0;      // remote messages handed to the network successfully
    int dead = 0;           // of those, the ones mailed to "deadletter"
    int refused = 0;        // remote messages refused for a "NOFWD" alias
    int delivered = 0;      // network mails stored in the store
    int bounced = 0;        // bounces mailed to network senders
    int expired = 0;        // items given up after waiting longer than the lifetime
    int failed = 0;         // hand-offs that failed and are left for the next run
    int transactions = 0;   // messages transferred, which the report's mailing waits for
    std::string first_cause;   // the first failure's cause, "" when none
};

// note_failure - one more failed hand-off, for CAUSE (a few words): the
// run ends with status 75, and the first cause is told
void note_failure(RunCounts& counts, const std::string& cause);
