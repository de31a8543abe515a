// run_record - the record of every run: one line to the system log
// (facility mail, ident "postgate") with the run's counts and its exit
// status, written as the process ends, also under "-q". The counts are
// the run's own (run_counts.h), which the passes keep.
#pragma once

#include <string>

#include "run_counts.h"

// The environment variable that names another socket than /dev/log.
constexpr const char* LOG_SOCKET_VARIABLE = "POSTGATE_LOG_SOCKET";

// run_summary - the text of the record: the counts and STATUS
std::string run_summary(const RunCounts& counts, int status);

// record_run - have the record written when the process ends, whatever
// ends it (main's return or exit); a run asked only for "--help" or
// "--version" is no run and gets none
void record_run(int argc, char** argv);
