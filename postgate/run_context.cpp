// run_context - the exit status of a run and the summary line of one that
// left work. The summary goes to standard error whatever "-q" says.
#include "run_context.h"

#include <cstdio>

#include "report_lines.h"

namespace {

// join - S with PART added, ", " between
void join(std::string& s, const std::string& part) { s += (s.empty() ? "" : ", ") + part; }

// left_undone - what the run left for the next one, "" when nothing
std::string left_undone(const RunContext& run)
{
    std::string what;
    const int failed = run.counts.failed;
    if (failed > 0)
        join(what, std::to_string(failed) + (failed == 1 ? " hand-off" : " hand-offs") +
                       " failed and will be tried again next run");
    if (run.report.unmade)
        join(what, "the status report could not be made");
    if (run.report.incomplete)
        join(what, "the status report could not be written whole");
    if (run.report.unmailed)
        join(what, "the status report could not be mailed");
    return what;
}

}  // namespace

std::string first_cause(const RunContext& run)
{
    if (!run.counts.first_cause.empty())
        return run.counts.first_cause;
    if (run.report.unmade)
        return "status report not made";
    if (run.report.incomplete)
        return "status report not written whole";
    if (run.report.unmailed)
        return "status report not mailed";
    return "";
}

int run_status(const RunContext& run) { return left_undone(run).empty() ? EXIT_SUCCESS : EXIT_INCOMPLETE; }

int run_exit_status(const RunContext& run)
{
    std::string what = left_undone(run);
    if (what.empty())
        return EXIT_SUCCESS;
    // The report's own failures say what they are already.
    if (!run.counts.first_cause.empty())
        what += "; first failure: " + run.counts.first_cause;
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, close_line::INCOMPLETE, what.c_str());
    return EXIT_INCOMPLETE;
}
