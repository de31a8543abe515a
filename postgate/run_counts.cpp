// run_counts - the run's counts and its exit status. The summary line of
// an incomplete run goes to standard error whatever "-q" says.
#include "run_counts.h"

#include <cstdio>

RunCounts run_counts;

void note_failure() { ++run_counts.failed; }

int run_exit_status()
{
    if (run_counts.failed == 0 && !run_counts.report_unmailed)
        return 0;
    std::fflush(stdout);
    if (run_counts.failed > 0 && run_counts.report_unmailed)
        std::fprintf(stderr,
                     "POSTGATE: Run incomplete: %d hand-off%s failed and will be tried again next run, "
                     "and the status report could not be mailed\n",
                     run_counts.failed, run_counts.failed == 1 ? "" : "s");
    else if (run_counts.failed > 0)
        std::fprintf(stderr, "POSTGATE: Run incomplete: %d hand-off%s failed and will be tried again next run\n",
                     run_counts.failed, run_counts.failed == 1 ? "" : "s");
    else
        std::fprintf(stderr, "POSTGATE: Run incomplete: the status report could not be mailed\n");
    return EXIT_INCOMPLETE;
}
