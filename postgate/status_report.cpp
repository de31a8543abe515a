// status_report - the operator's status report and the close-down.
//
// When the alias file names "SYSOP" and the options word doesn't suppress
// it, start-up creates the report as a fresh temporary text file in the
// current directory (statusfile_name, the stream statusfile). The passes
// write their entries with sysop_log. Close-down closes it, mails it to
// the operator's network account when something was transferred, deletes
// it in every case, and closes the store's streams. Nothing here is fatal
// and nothing is reported: a report that can't be created, written, mailed
// or deleted changes nothing else in the run.
#include "status_report.h"

#include <cstdarg>
#include <cstdio>

#include "alias.h"
#include "net_services.h"
#include "settings.h"
#include "temp_file.h"

namespace {

// The operator's network name is held in this many bytes at close-down.
constexpr size_t SYSOP_NAME_SIZE = 64;

// mail_report - send the closed report to the operator named now by the
// alias file, when this run transferred anything; the result is not used
void mail_report(const char* server)
{
    char sysop[SYSOP_NAME_SIZE] = "";
    if (map_name("SYSOP", sysop, sizeof sysop) && transactions > 0)
        mail_file(statusfile_name, server, sysop, "POSTGATE Status");
}

}  // namespace

void create_status_report()
{
    if (!map_name("SYSOP", nullptr, 0) || (options & OPT_NO_REPORT))
        return;
    // A report that can't be created leaves statusfile closed: no report.
    create_temp_file(statusfile, statusfile_name, true);
}

void sysop_log(const char* fmt, ...)
{
    if (!statusfile.is_open())
        return;
    va_list ap;
    va_start(ap, fmt);
    statusfile.vprintf(fmt, ap);
    va_end(ap);
}

void cleanup(const char* server)
{
    if (statusfile.is_open()) {
        // Closed first, so the whole report is on disk before net reads it.
        statusfile.close();
        mail_report(server);
        remove_file(statusfile_name);
    }
    hdrs.close();
    msgs.close();
    if (scrn_on)
        (void)std::fputs("\n\nPOSTGATE: Mail forwarding complete.\n", stdout);
}
