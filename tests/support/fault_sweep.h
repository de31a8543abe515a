// fault_sweep - run the representative office once for each writing system
// call of a clean run, with that call turned into a fault by strace: the
// gateway (or one of its `net` runs) killed there, or the call failing with
// EIO or ENOSPC. After each faulted run comes a normal run, then the
// checker of office_check.
//
// A point is (net run, call kind, N): the N-th call of that kind in the
// gateway process alone (net run 0; strace runs without -f, so its `net`
// runs are unharmed) or in the gateway's K-th `net` run. When a sweep has
// more points than its budget it tries a deterministic sample that holds
// every kind of call, evenly spread over its calls.
//
// Environment, for looking into one fault:
//   PG_SWEEP_POINTS  the budget: a number, or "all"
//   PG_SWEEP_ONLY    one point, "KIND:N" (gateway) or "K:KIND:N" (net run K)
//   PG_SWEEP_KEEP    a folder that gets the office as made (DIR/template),
//                    after the faulted run (DIR/faulted) and after the
//                    normal run (DIR/after)
//   PG_SWEEP_LOG     a file that every faulty point is appended to
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fault_sweep {

// gateway: postgate, then a normal run; net: each net run of postgate, then
// a normal run; leave: one `hostmail leave`, which must store its message
// exactly once when it ends with 0 and change nothing when it fails
enum class Victim { gateway, net, leave };

// How a call is turned into a fault: "kill" (SIGKILL at the call), "TERM"
// (SIGTERM there, which must end the run as a crash would, its temporary
// files removed), "EIO" or "ENOSPC" (the call fails with that error and
// does nothing).
struct Fault {
    std::string name;
    std::string inject;   // strace's inject action: "signal=KILL", "error=EIO"
    size_t budget = 0;    // points tried at most; 0: the sweeps' default
};

Fault kill();
Fault term();
Fault error(const std::string& errno_name);

struct Result {
    std::string title;                  // "kill postgate", "EIO in net", ...
    int points = 0;                     // points of a clean run
    int tried = 0;                      // points tried (the sample)
    std::map<std::string, int> kinds;   // points tried, by kind of call
    // Points at which the fault did this; a point may count in several.
    int lost = 0, doubled = 0, wrong = 0, broken = 0, temp_left = 0;
    int silent = 0;         // the faulted run ended with 0 although it left work undone
    int crashed = 0;        // a run of the gateway ended by a signal of its own, or hung
    int bad_end = 0;        // a run sent SIGTERM did not end by it, or left temporary files
    int rerun_failed = 0;   // the normal run after it did not end with 0
    std::vector<std::string> faults;    // one paragraph per faulty point
    std::string summary() const;        // one line of numbers
    bool clean() const;
};

// sweep - the sweep of FAULT on VICTIM in the representative office
Result sweep(Victim victim, const Fault& fault);

// sweep_recovery - a run killed while it finishes what a killed run left:
// for a sample of the kill points of a clean run, a sample of the kill
// points of the run after it, then a normal run and the checker
Result sweep_recovery();

// strace_path - the strace program, or "" when it is not installed
std::string strace_path();

}  // namespace fault_sweep
