// run_record - the record of every run: one line to the system log
// (facility mail, ident "postgate") with the run's counts and its exit
// status, and the first failure's cause when there was one, written as
// the process ends, also under "-q". The counts are the run's own
// (run_counts.h), which the passes keep.
#pragma once

#include <string>

#include "run_counts.h"

struct RunContext;

// The environment variable that names another socket than /dev/log.
constexpr const char* LOG_SOCKET_VARIABLE = "POSTGATE_LOG_SOCKET";

// run_summary - the text of the record: the counts, STATUS, and CAUSE
// (the first failure's, in a few words) when it is not empty
std::string run_summary(const RunCounts& counts, int status, const std::string& cause = "");

// record_run - have the record written when the process ends, whatever
// ends it (main's return or exit); a run asked only for "--help" or
// "--version" is no run and gets none
void record_run(int argc, char** argv, const RunContext& run);
