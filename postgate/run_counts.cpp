// run_counts - counting the run's failures.
#include "run_counts.h"

void note_failure(RunCounts& counts, const std::string& cause)
{
    if (counts.failed == 0 && counts.first_cause.empty())
        counts.first_cause = cause;
    ++counts.failed;
}
