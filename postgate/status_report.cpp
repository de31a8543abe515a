// status_report - the operator's status report and the close-down.
//
// When the alias file names "SYSOP" and the options word doesn't suppress
// it, start-up creates the report as a fresh temporary text file in the
// current directory. The passes write their entries with its log. Close-down closes it, mails it to
// the operator's network account when something was transferred, deletes
// it in every case, puts the header file on disk and lets the journal go
// of what is done, rewrites the retry file (before the report is closed,
// so that the report tells when that fails), and closes the store's streams. Nothing
// here is fatal.
// A report that can't be created or written changes nothing else in the
// run but its status: a report that was due and could not be made,
// written whole or mailed makes the run end with status 75.
#include "status_report.h"

#include <cstdarg>
#include <cstdio>

#include "alias.h"
#include "decisions.h"
#include "report_lines.h"
#include "run_context.h"
#include "temp_files.h"
#include "text_rules.h"

namespace {

// The operator's network name is held in this many bytes at close-down.
constexpr size_t SYSOP_NAME_SIZE = 64;

// mail_report - send the closed report to the operator named now by the
// alias file, when this run transferred anything (a run that transferred
// nothing mails no report; its failures still end it with status 75 and
// its summary line on standard error); a report that was due and did not
// go out (also when the alias file can't be read) is noted. Under no
// forwarding nothing is sent, and the report counts as mailed.
void mail_report(RunContext& run)
{
    char sysop[SYSOP_NAME_SIZE] = "";
    if (!report_due_to_mail(run.counts.transactions))
        return;
    AliasLookup found = lookup_alias(run.set, "SYSOP", sysop, sizeof sysop);
    if (found == AliasLookup::not_found)
        return;
    // The line end that a name at the end of its line keeps is no part of it.
    const std::string name = without_line_end(sysop);
    if (found == AliasLookup::unreadable) {
        run.report.unmailed = true;
        return;
    }
    if (run.set.no_forwarding())
        return;
    if (!run.net->takes_name(name)) {
        run.report.unmailed = true;
        return;
    }
    OutgoingMail mail{run.net->where(), run.report.name, name, close_line::REPORT_COMMENT, ""};
    if (run.net->send(mail) != SendResult::sent)
        run.report.unmailed = true;
}

// settle_store - the header file on disk, then the journal holds only
// what is still open; a failure of either is reported, and the journal is
// then left whole for the next run
void settle_store(RunContext& run)
{
    if (!run.store->header_on_disk()) {
        run.report.log(close_line::HEADER_NOT_ON_DISK, run.set.hdrname.c_str());
        run.fail("header file not on disk");
        return;
    }
    if (!run.journal.is_open())
        return;
    run.journal.compact();
    if (!run.journal.failure().empty()) {
        run.report.log(close_line::JOURNAL_FAILED, run.journal.path().c_str(), run.journal.failure().c_str());
        run.fail("journal not written");
    }
}

// save_retries - the retry file rewritten with what still waits; a
// failure is reported (the ages it would have kept start again)
void save_retries(RunContext& run)
{
    std::string why;
    if (run.retries.save(why))
        return;
    run.report.log(close_line::RETRY_FAILED, run.retries.path().c_str(), why.c_str());
    run.fail("retry file not written");
}

}  // namespace

void create_status_report(RunContext& run)
{
    if (run.set.no_report())
        return;
    AliasLookup found = lookup_alias(run.set, "SYSOP", nullptr, 0);
    if (found == AliasLookup::not_found)
        return;
    // A report that can't be created, or an alias file that can't say
    // whether one is due, leaves the report closed: the run goes on
    // without a report, and ends with status 75 for it. The dry run makes
    // no file.
    char name[13] = "";
    run.report.kept =
        found != AliasLookup::unreadable && (run.narrator || make_temp_file(run.report.file, name, true));
    run.report.unmade = !run.report.kept;
    run.report.name = name;
}

void StatusReport::log(const char* fmt, ...)
{
    if (!file.is_open())
        return;
    va_list ap;
    va_start(ap, fmt);
    if (!file.vprintf(fmt, ap))
        incomplete = true;
    va_end(ap);
}

void cleanup(RunContext& run)
{
    settle_store(run);
    save_retries(run);
    if (run.report.kept) {
        // Closed first, so the whole report is on disk before net reads it.
        if (!run.report.file.close())
            run.report.incomplete = true;
        mail_report(run);
        if (!run.report.name.empty())
            drop_temp_file(run.report.name.c_str());
    }
    run.disk.close();
    if (run.set.scrn_on)
        (void)std::fputs(close_line::COMPLETE, stdout);
}
