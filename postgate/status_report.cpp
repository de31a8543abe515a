// status_report - the operator's status report and the close-down.
//
// When the alias file names "SYSOP" and the options word doesn't suppress
// it, start-up creates the report as a fresh temporary text file in the
// current directory (statusfile_name, the stream statusfile). The passes
// write their entries with sysop_log. Close-down closes it, mails it to
// the operator's network account when something was transferred, deletes
// it in every case, puts the header file on disk and lets the journal go
// of what is done, and closes the store's streams. Nothing here is fatal.
// A report that can't be created or written changes nothing else in the
// run but its status: a report that was due and could not be made,
// written whole or mailed makes the run end with status 75.
#include "status_report.h"

#include <cstdarg>
#include <cstdio>

#include "alias.h"
#include "journal.h"
#include "net_handoff.h"
#include "net_services.h"
#include "run_counts.h"
#include "settings.h"
#include "temp_files.h"
#include "text_rules.h"

namespace {

// The operator's network name is held in this many bytes at close-down.
constexpr size_t SYSOP_NAME_SIZE = 64;

// mail_report - send the closed report to the operator named now by the
// alias file, when this run transferred anything (a run that transferred
// nothing mails no report; its failures still end it with status 75 and
// its summary line on standard error); a report that was due and did not
// go out (also when the alias file can't be read) is noted
void mail_report(const char* server)
{
    char sysop[SYSOP_NAME_SIZE] = "";
    if (transactions <= 0)
        return;
    int found = lookup_alias("SYSOP", sysop, sizeof sysop);
    if (found == 0)
        return;
    // The line end that a name at the end of its line keeps is no part of it.
    const std::string name = without_line_end(sysop);
    if (found < 0 || !passable_name(name) || mail_file(statusfile_name, server, name.c_str(), "POSTGATE Status") != 0)
        run_counts.report_unmailed = true;
}

// settle_store - the header file on disk, then the journal holds only
// what is still open; a failure of either is reported, and the journal is
// then left whole for the next run
void settle_store()
{
    if (hdrs.is_open() && !hdrs.sync()) {
        sysop_log("\nPOSTGATE: Could not put header file %s on disk; its marks may be lost if the machine stops now\n", hdrname);
        note_failure();
        return;
    }
    if (!the_journal().is_open())
        return;
    the_journal().compact();
    if (!the_journal().failure().empty()) {
        sysop_log("\nPOSTGATE: Could not write journal file %s: %s\n", the_journal().path().c_str(),
                  the_journal().failure().c_str());
        note_failure();
    }
}

}  // namespace

void create_status_report()
{
    if (options & OPT_NO_REPORT)
        return;
    int found = lookup_alias("SYSOP", nullptr, 0);
    if (found == 0)
        return;
    // A report that can't be created, or an alias file that can't say
    // whether one is due, leaves statusfile closed: the run goes on
    // without a report, and ends with status 75 for it.
    if (found < 0 || !make_temp_file(statusfile, statusfile_name, true))
        run_counts.report_unmade = true;
}

void sysop_log(const char* fmt, ...)
{
    if (!statusfile.is_open())
        return;
    va_list ap;
    va_start(ap, fmt);
    if (!statusfile.vprintf(fmt, ap))
        run_counts.report_incomplete = true;
    va_end(ap);
}

void cleanup(const char* server)
{
    settle_store();
    if (statusfile.is_open()) {
        // Closed first, so the whole report is on disk before net reads it.
        if (!statusfile.close())
            run_counts.report_incomplete = true;
        mail_report(server);
        drop_temp_file(statusfile_name);
    }
    hdrs.close();
    msgs.close();
    if (scrn_on)
        (void)std::fputs("\n\nPOSTGATE: Mail forwarding complete.\n", stdout);
}
