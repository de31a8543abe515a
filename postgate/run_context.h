// run_context - the state of one run of the gateway, made by main and
// passed to every step: the settings, the store (on disk, or the dry
// run's simulation of it), the journal, the counts, the status report,
// the network, and the dry run's narrator. Nothing of a run lives anywhere
// else, so a test makes a run in process.
#pragma once

#include <string>

#include "disk_store.h"
#include "journal.h"
#include "narrator.h"
#include "retry_file.h"
#include "run_counts.h"
#include "run_store.h"
#include "settings.h"
#include "status_report.h"
#include "transport.h"

struct RunContext {
    Settings set;
    DiskStore disk{set};        // the store's files, opened and locked at start-up
    RunStore* store = &disk;    // the store as the run reads and changes it
    Journal journal;            // the hand-offs begun and not yet ended
    RetryFile retries;          // when each item that can't move first failed
    RunCounts counts;
    StatusReport report;
    Transport* net = nullptr;   // the network, chosen at start-up
    Narrator* narrator = nullptr;   // the dry run's: told each decision; none in a run
    std::string last_cause;     // the cause of the latest failure, for the narrator

    RunContext() = default;
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // fail - one more failure for CAUSE (a few words); DETAIL, when
    // given, is what the narrator hears instead (the store's own reason)
    void fail(const std::string& cause, const std::string& detail = "")
    {
        note_failure(counts, cause);
        last_cause = detail.empty() ? cause : detail;
    }
};

// run_status - 0 when everything tried was done, 75 otherwise
int run_status(const RunContext& run);
// run_exit_status - run_status; when it is 75, after one summary line on
// standard error (printed also under "-q") that ends with the first
// failure's cause
int run_exit_status(const RunContext& run);
// first_cause - the first failure's cause in a few words, "" when none
std::string first_cause(const RunContext& run);
