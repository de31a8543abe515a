// recovery - finishing what a killed or failed run left open in the
// journal, before the passes of this run begin.
#pragma once

struct RunContext;

// finish_last_run - settle every hand-off the journal holds open, in the
// order of the store, report what still fails, and rewrite the journal
// with what stays open
void finish_last_run(RunContext& run);
