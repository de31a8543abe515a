// status_report - the operator's status report: created at the end of
// start-up when the alias file names "SYSOP", written to by the passes,
// mailed at close-down when something was transferred, then deleted.
#pragma once

// create_status_report - start-up's last step: open the report when due
void create_status_report();
// sysop_log - printf-style write to the report; dropped when there is none
void sysop_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// cleanup - close-down: mail and delete the report, close the store
void cleanup(const char* server);
