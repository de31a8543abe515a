// run_record - the record of every run: one line to the system log
// (facility mail, ident "postgate") with the run's counts and its exit
// status, written as the process ends, also under "-q".
#pragma once

#include <string>

// What one run did; the passes add to it as each step succeeds.
struct run_counts {
    int forwarded = 0;   // remote messages sent to the network, dead letters included
    int dead = 0;        // of those, the ones sent to "deadletter"
    int refused = 0;     // remote messages refused for a NOFWD alias
    int delivered = 0;   // network mails stored for a remote user
    int bounced = 0;     // network mails bounced to their sender
    int failed = 0;      // steps that failed and are left for the next run
};

extern run_counts run_count;

// The environment variable that names another socket than /dev/log.
constexpr const char* LOG_SOCKET_VARIABLE = "POSTGATE_LOG_SOCKET";

// run_summary - the text of the record: the counts and STATUS
std::string run_summary(const run_counts& counts, int status);

// record_run - have the record written when the process ends, whatever
// ends it (main's return or exit); a run asked only for "--help" or
// "--version" is no run and gets none
void record_run(int argc, char** argv);
