// run_counts - the run's counts and its exit status. The summary line of
// an incomplete run goes to standard error whatever "-q" says.
#include "run_counts.h"

#include <cstdio>
#include <string>

RunCounts run_counts;

void note_failure() { ++run_counts.failed; }

int run_exit_status()
{
    std::string what;
    if (run_counts.failed > 0)
        what = std::to_string(run_counts.failed) + (run_counts.failed == 1 ? " hand-off" : " hand-offs") +
               " failed and will be tried again next run";
    if (run_counts.report_unmade)
        what += std::string(what.empty() ? "" : ", ") + "the status report could not be made";
    if (run_counts.report_incomplete)
        what += std::string(what.empty() ? "" : ", ") + "the status report could not be written whole";
    if (run_counts.report_unmailed)
        what += std::string(what.empty() ? "" : ", ") + "the status report could not be mailed";
    if (what.empty())
        return 0;
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "POSTGATE: Run incomplete: %s\n", what.c_str());
    return EXIT_INCOMPLETE;
}
