// status_report - the operator's status report: created at the end of
// start-up when the alias file names "SYSOP", written to by the passes,
// mailed at close-down when something was transferred, then deleted.
#pragma once

#include <string>

#include "dos_file.h"

struct RunContext;

struct StatusReport {
    bool kept = false;      // the run keeps a report (the dry run only pretends to)
    DosFile file;           // text "w+", open from start-up to close-down when kept
    std::string name;       // its temporary file's name, "" when none was made
    bool unmade = false;      // it was due but could not be made
    bool incomplete = false;  // it could not be written whole
    bool unmailed = false;    // it was due to be mailed but did not go out

    // log - printf-style write to the report; dropped when there is none
    void log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // put - TEXT as it is into the report
    void put(const std::string& text) { log("%s", text.c_str()); }
};

// create_status_report - start-up's last step: open the report when due
void create_status_report(RunContext& run);
// cleanup - close-down: mail and delete the report, close the store
void cleanup(RunContext& run);
