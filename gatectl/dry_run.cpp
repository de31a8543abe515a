// dry_run - what a postgate run with the given options would do now,
// message by message: forward to whom, refuse, dead letter, deliver,
// bounce, receipts, what recovery finishes first, the status report, and
// the counts and exit status of the run's record. It is the run itself:
// the same start-up tests, recovery and passes, asking the same decision
// functions, over a store and a network that it only simulates
// (dry_store.cpp, dry_transport.cpp) and a journal that changes in memory,
// so that every number a receipt takes, every length, every refusal and
// every failure is the one the run meets. It writes nothing: no temporary
// file, no mark, no net call. It holds the store's lock shared while it
// reads, as a reader does, and lets it go before it ends.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "alias.h"
#include "decisions.h"
#include "dry_store.h"
#include "dry_transport.h"
#include "exit_status.h"
#include "format.h"
#include "gatectl.h"
#include "lifetime.h"
#include "lan_transport.h"
#include "mail_transport.h"
#include "net_to_remote.h"
#include "recovery.h"
#include "remote_to_net.h"
#include "report_lines.h"
#include "run_context.h"
#include "run_record.h"
#include "server_path.h"
#include "startup.h"
#include "status_report.h"
#include "text_rules.h"

namespace gatectl {

namespace {

// stop - the run would end at start-up with STATUS
int stop(const std::string& why, int status = EXIT_FAILURE)
{
    // A stop here comes before any pass, so the record line is built from fresh, zero counts.
    // STATUS shows up only inside that line: the function itself returns 0, because the dry run
    // did its job by telling the stop.
    std::printf("start-up: postgate would stop here with %s\n", why.c_str());
    std::printf("record:   %s\n", run_summary(RunCounts(), status).c_str());
    return 0;
}

// said - a start-up line of the run as the dry run quotes it: in double
// quotes, without the program's name and the line ends around it
std::string said(const std::string& line)
{
    // The prefix is ten characters. "\nPOSTGATE: x\n" starts with from = 1, the prefix moves it to
    // 11, to is 11 as well, and the result is "x" in double quotes.
    const std::string program = "POSTGATE: ";
    size_t from = line.find_first_not_of('\n');
    // An empty line, or one of line ends only, gives npos here. It becomes the size, since compare
    // throws on a position past the end but takes one equal to the size.
    from = from == std::string::npos ? line.size() : from;
    if (line.compare(from, program.size(), program) == 0)
        from += program.size();
    size_t to = line.find_last_not_of('\n');
    // When nothing is left after the prefix, to is below from ("POSTGATE: " gives 9 against 10),
    // and the result is an empty pair of quotes.
    return "\"" + (to == std::string::npos || to < from ? "" : line.substr(from, to + 1 - from)) + "\"";
}

// start_up - the run's start-up tests in their order, with the options
// ARGV; "" when it starts
std::string start_up(const RunContext& run, int argc, char** argv)
{
    const Settings& set = run.set;
    // The first test that fails returns, so a run with several faults is told only the earliest.
    // The text in brackets is the reason the test gave, put after the run's own message.
    std::string refusal = update_refusal(set.alias_file);
    if (!refusal.empty())
        return said(format(start_line::NO_ALIAS_FILE, set.alias_file.c_str())) + " (" + refusal + ")";
    refusal = update_refusal(set.hdrname);
    if (!refusal.empty())
        return said(format(start_line::NO_HEADER_FILE, set.hdrname.c_str())) + " (" + refusal + ")";
    // The message file is tested with read_refusal, while the alias and header files above must
    // pass update_refusal.
    refusal = read_refusal(set.msgname);
    if (!refusal.empty())
        return said(format(start_line::NO_MESSAGE_FILE, set.msgname.c_str())) + " (" + refusal + ")";
    if (set.server_name.empty())
        return said(start_line::NO_SERVER);
    refusal = name_refusal(run, argc, argv);
    if (!refusal.empty())
        return said(format(start_line::NAME_REFUSED, refusal.c_str()));
    return "";
}

// take_lock - the store's lock, shared, with the run's wait; "" when had,
// else the run's start-up message, STATUS set
std::string take_lock(Settings& set, StoreLock& lock, int& status)
{
    // The failure status holds for each return except a lock that stays busy. It is also what
    // STATUS holds on success, so the caller may use it only when the returned text isn't empty.
    status = EXIT_FAILURE;
    if (!lifetime_setting(set.lifetime))
        return "\"POSTGATE_LIFETIME must be a whole number of days\"";
    // This setting has to pass before the lock is asked for, because acquire is given
    // set.lock_wait as its limit.
    if (!lock_wait_setting(set.lock_wait))
        return said(start_line::BAD_LOCK_WAIT);
    std::string path;
    // The lock goes by the resolved path, while the messages below quote the header name as the
    // settings hold it.
    resolve_name(set.hdrname.c_str(), path);
    int err = lock.acquire(path, LockMode::shared, set.lock_wait);
    // A store still held by another when the wait is over ends the run as incomplete. Other lock
    // errors keep the plain failure status and get a different message.
    if (err == EWOULDBLOCK) {
        status = EXIT_INCOMPLETE;
        return said(format(start_line::STORE_IN_USE, set.hdrname.c_str(), set.lock_wait));
    }
    if (err != 0)
        return said(format(start_line::NO_LOCK, set.hdrname.c_str()));
    return "";
}

// mail_name - how the dry run names MAIL: its queue entry, or on the mail
// system its Maildir file ("new/NAME")
std::string mail_name(const Settings& set, const IncomingMail& mail)
{
    // The size test also guards the substr below: a place no longer than the Maildir's own name
    // has nothing after it to show, so the key is used.
    if (set.transport != "sendmail" || mail.place.size() <= set.maildir.size())
        return mail.key;
    // The one extra character skipped is the slash. With maildir "/m" and place "/m/new/a",
    // substr(3) leaves "new/a".
    return shown(mail.place.substr(set.maildir.size() + 1));
}

// Printer - each decision of the run, as the dry run tells it
class Printer : public Narrator {
public:
    // The settings are kept by reference, so they must outlive the Printer. In dry_run_command
    // they belong to run, which is declared earlier and so destroyed later.
    explicit Printer(const Settings& set) : set_(set) {}

    void remote(const msg_header& rec, Selection selection, const RemoteDecision& d) override;
    void remote_failed(const std::string& why) override;
    void receipt(const msg_header& answered, int number, const std::string& why) override;
    void network(const IncomingMail& mail, const std::string& remote_user, bool privacy, const EntryDecision& d,
                 bool done, int number, const std::string& why) override;
    void network_held(const IncomingMail& mail) override;
    void network_unread(const IncomingMail& mail, bool opened, int err) override;
    void recovery(const std::string& key, const std::string& what) override;
    // flush - the line of a forward told last, now that nothing failed
    void flush();

private:
    // Tells the outcome for a message the pass takes up, or sets it aside in head_ and forward_
    // when it depends on a send. HEAD is the start of the line, up to the colon.
    void taken_up(const std::string& head, const RemoteDecision& d);

    const Settings& set_;
    // what the pass was told to do last claims success: a failure is told
    bool claims_ = false;
    // a forward's line waits for its send: "" when none waits
    std::string head_;
    // The decision behind the waiting line. It means something only while head_ isn't empty; flush
    // and remote_failed clear head_ and leave this as it is.
    RemoteDecision forward_;
};

// Arriving at another message means that no failure was reported for the forward still waiting, so
// its line is printed first. claims_ is then set anew for this message, which keeps a later
// failure from being tied to the one before.
void Printer::remote(const msg_header& rec, Selection selection, const RemoteDecision& d)
{
    flush();
    const std::string head = "remote   #" + std::to_string(rec.msg_num) + " for " + quoted(rec.recip) + ": ";
    // Only a message that carries the forwarded mark has one to take off. An unmarked one prints
    // nothing and claims nothing, so a failure on it stays silent too.
    claims_ = selection == Selection::unmark && (rec.status & MSG_FORWARDED);
    switch (selection) {
    case Selection::pass_over:
        return;
    case Selection::unmark:
        if (claims_)
            std::printf("%stake the forwarded mark off (-u2)\n", head.c_str());
        return;
    case Selection::leave_to_journal:
        std::printf("%ssettled by the journal first (above), not taken up by the pass\n", head.c_str());
        return;
    case Selection::take_up:
        taken_up(head, d);
        return;
    }
}

void Printer::taken_up(const std::string& head, const RemoteDecision& d)
{
    const std::string to = quoted(d.user);
    const std::string dead = d.dead_letter ? "no alias, dead letter; " : "";
    // Refusing and forwarding both promise a mark, which can still fail. The steps that leave the
    // message unmarked promise nothing. Expire sets the flag in its own case, and a forward that
    // is really sent clears it again below.
    claims_ = d.step == RemoteStep::refuse || d.step == RemoteStep::forward;
    switch (d.step) {
    case RemoteStep::past_end:
        std::printf("%sits text runs past the end of %s; not forwarded, left unmarked\n", head.c_str(),
                    set_.msgname.c_str());
        return;
    case RemoteStep::alias_unreadable:
        std::printf("%sthe alias file can't be read; left unmarked for the next run\n", head.c_str());
        return;
    case RemoteStep::refuse:
        std::printf("%srefuse (NOFWD alias), mark forwarded\n", head.c_str());
        return;
    case RemoteStep::expire:
        // If the receipt can't be stored, receipt() clears this again. If it is stored, the claim
        // stands, and a failure to mark afterwards is still told.
        claims_ = true;
        std::printf("%snot forwarded for %d days, longer than the lifetime of %d: give up, tell its sender in a "
                    "receipt, mark forwarded\n",
                    head.c_str(), d.days, set_.lifetime);
        return;
    case RemoteStep::unsendable:
        // The wording is chosen by comparing the cause with this exact text. If the text changes
        // where the decision is made, this branch is no longer taken and the general line below is
        // printed instead.
        if (d.cause == "network user name unusable")
            std::printf("%s%snetwork user %s can't be given to %s; not sent, left unmarked\n", head.c_str(),
                        dead.c_str(), to.c_str(), set_.transport == "sendmail" ? "sendmail" : "net");
        else
            std::printf("%s%snot sent to network user %s (%s); left unmarked\n", head.c_str(), dead.c_str(),
                        to.c_str(), d.cause.c_str());
        return;
    case RemoteStep::forward:
        if (d.send) {
            // Told once the send is known to work, or to fail.
            head_ = head;
            forward_ = d;
            // Nothing is claimed while the line waits: remote_failed looks at head_ first and then
            // prints one line for the failed send, not a success followed by a correction.
            claims_ = false;
        } else {
            std::printf("%s%smark forwarded without sending it to %s (-u1)\n", head.c_str(), dead.c_str(), to.c_str());
        }
        return;
    }
}

// Turns a waiting forward into a told success. The other members that print call it first,
// remote_failed excepted, so lines come out in the order of the run. With nothing waiting it does
// nothing, and extra calls are harmless.
void Printer::flush()
{
    if (head_.empty())
        return;
    std::printf("%s%sforward to network user %s, mark forwarded\n", head_.c_str(),
                forward_.dead_letter ? "no alias, dead letter; " : "", quoted(forward_.user).c_str());
    head_.clear();
    // From here the success is on the screen, so a failure reported later for the same message,
    // such as one after a receipt, gets the "but that fails" line.
    claims_ = true;
}

// A failure is told in one of two ways. If a forward waits, its send failed and one complete line
// says so. Otherwise a line is already out, and a second is added only if that line claimed
// success; a line that already says "left unmarked" needs none.
void Printer::remote_failed(const std::string& why)
{
    if (!head_.empty()) {
        std::printf("%s%snot sent to network user %s (%s); left unmarked for the next run\n", head_.c_str(),
                    forward_.dead_letter ? "no alias, dead letter; " : "", quoted(forward_.user).c_str(), why.c_str());
        // Without this the next flush would print the same forward again, as a success.
        head_.clear();
        return;
    }
    if (claims_)
        std::printf("          but that fails (%s): left for the next run\n", why.c_str());
}

void Printer::receipt(const msg_header& answered, int number, const std::string& why)
{
    flush();
    // Number 0 stands for a receipt that wasn't stored, and only then is WHY used. The indented
    // line belongs to the message line above it, which is why the flush comes first.
    if (number) {
        std::printf("          receipt for %s stored as message #%d\n", quoted(answered.sender).c_str(), number);
        return;
    }
    std::printf("          receipt for %s not stored: %s\n", quoted(answered.sender).c_str(), why.c_str());
    // The failure is told: the pass's line needs no second one.
    claims_ = false;
}

// DONE tells whether a bounce, return, drop or give-up went through, NUMBER is the message number
// of a delivery or 0, and WHY is the reason when one of them failed. Which of the three is read
// depends on d.step.
void Printer::network(const IncomingMail& mail, const std::string& remote_user, bool privacy, const EntryDecision& d,
                      bool done, int number, const std::string& why)
{
    // The network pass follows the remote one, so the last forward of that pass may still be
    // waiting here.
    flush();
    // On the mail system a bounce, to the envelope sender, takes the file away.
    const bool maildir = set_.transport == "sendmail";
    const std::string head =
        "network  " + mail_name(set_, mail) + " from " + quoted(mail.sender) + " for " + quoted(remote_user) + ": ";
    // An address to answer to wins over the sender, and the sender serves when there is none.
    const std::string bounced_to = quoted(mail.answer_to.empty() ? mail.sender : mail.answer_to);
    const char* const network = maildir ? "Maildir" : "queue";
    const char* const unusable = maildir ? "the envelope sender can't be given to sendmail"
                                         : "the sender's name can't be given to net";
    switch (d.step) {
    case EntryStep::list_unreadable:
        std::printf("%sthe user list %s can't be read; the mail stays in the %s\n", head.c_str(),
                    set_.userfile_name.c_str(), network);
        return;
    case EntryStep::unbounceable:
        std::printf("%sbounce: %s; no bounce, the mail stays as it is\n", head.c_str(), unusable);
        return;
    case EntryStep::bounce:
        // The unsent cases are tested before DONE, because with -u1 no bounce goes out and the
        // line has to say so whatever DONE holds.
        if (!d.send && maildir)
            std::printf("%sbounce: no bounce sent to %s (-u1), the mail removed\n", head.c_str(), bounced_to.c_str());
        else if (!d.send)
            std::printf("%sbounce: \"#\" over the control line, no bounce sent to %s (-u1)\n", head.c_str(),
                        quoted(mail.sender).c_str());
        else if (done && maildir)
            std::printf("%sbounce: \"Mail Address Error\" handed to sendmail for %s, the mail removed\n", head.c_str(),
                        bounced_to.c_str());
        else if (done)
            std::printf("%sbounce: \"#\" over the control line, \"Mail Address Error\" mailed to %s\n", head.c_str(),
                        quoted(mail.sender).c_str());
        else
            std::printf("%sbounce not sent to %s (%s); the mail stays as it is\n", head.c_str(),
                        quoted(mail.sender).c_str(), why.c_str());
        return;
    case EntryStep::drop:
        // The day count separates two reasons for a drop: above 0, storing was tried for longer
        // than the lifetime; at 0, the mail can't be delivered at all. Either way DONE decides
        // whether it is told as removed.
        if (d.days > 0)
            std::printf("%snot stored for %d days, longer than the lifetime: automatic mail (%s), not returned, %s\n",
                        head.c_str(), d.days, mail.automatic.c_str(), done ? "the mail is removed" : "the mail stays");
        else
            std::printf("%sautomatic mail (%s) that can't be delivered: no bounce, %s\n", head.c_str(),
                        mail.automatic.c_str(), done ? "the mail is removed" : "the mail stays");
        return;
    case EntryStep::expire:
    case EntryStep::unreturnable:
        // The two steps share a body because both concern mail that outlived its lifetime
        // unstored. This one has to be tested first, since the branches after it all speak of a
        // return.
        if (d.step == EntryStep::unreturnable)
            std::printf("%snot stored for %d days, longer than the lifetime: %s; not returned, the mail stays as it "
                        "is\n",
                        head.c_str(), d.days, unusable);
        else if (!d.send && maildir)
            std::printf("%snot stored for %d days, longer than the lifetime: not returned to %s (-u1), the mail "
                        "removed\n",
                        head.c_str(), d.days, bounced_to.c_str());
        else if (!d.send)
            std::printf("%snot stored for %d days, longer than the lifetime: \"#\" over the control line, not "
                        "returned to %s (-u1)\n",
                        head.c_str(), d.days, quoted(mail.sender).c_str());
        else if (done && maildir)
            std::printf("%snot stored for %d days, longer than the lifetime: returned to %s (\"Mail Address "
                        "Error\" handed to sendmail), the mail removed\n",
                        head.c_str(), d.days, bounced_to.c_str());
        else if (done)
            std::printf("%snot stored for %d days, longer than the lifetime: returned to %s (\"Mail Address "
                        "Error\"), \"#\" over the control line\n",
                        head.c_str(), d.days, quoted(mail.sender).c_str());
        else
            std::printf("%snot stored for %d days, longer than the lifetime, but not returned to %s (%s); the mail "
                        "stays as it is\n",
                        head.c_str(), d.days, quoted(mail.sender).c_str(), why.c_str());
        return;
    // Here it is the bounce that outlived the lifetime, not the storing, so nothing more is mailed
    // and only the removal can fail.
    case EntryStep::give_up:
        if (done && maildir)
            std::printf("%sbounce not mailed for %d days, longer than the lifetime: given up, the mail removed\n",
                        head.c_str(), d.days);
        else if (done)
            std::printf("%sbounce not mailed for %d days, longer than the lifetime: given up, \"#\" over the "
                        "control line\n",
                        head.c_str(), d.days);
        else
            std::printf("%sbounce not mailed for %d days, longer than the lifetime, but \"#\" can't be written "
                        "(%s); the mail stays as it is\n",
                        head.c_str(), d.days, why.c_str());
        return;
    case EntryStep::deliver:
        // The head shows the user name as it was passed in, and this line shows it after
        // upper_az_text, so the two may differ in case.
        if (number)
            std::printf("%sstore as message #%d for %s%s, remove the %s\n", head.c_str(), number,
                        quoted(upper_az_text(remote_user)).c_str(), privacy ? " (private)" : "",
                        maildir ? "mail" : "entry");
        else
            std::printf("%snot stored: %s; left in the %s\n", head.c_str(), why.c_str(), network);
        return;
    }
}

void Printer::network_held(const IncomingMail& mail)
{
    flush();
    std::printf("network  %s from %s: settled by the journal first (above), not taken up by the pass\n",
                mail_name(set_, mail).c_str(), quoted(mail.sender).c_str());
}

// ERR is an errno value. OPENED tells a failed read from a failed open, and is used only for a
// spool file; the Maildir line doesn't make the difference.
void Printer::network_unread(const IncomingMail& mail, bool opened, int err)
{
    flush();
    if (set_.transport == "sendmail") {
        std::printf("network  %s from %s: the mail can't be read (%s); left in the Maildir\n",
                    mail_name(set_, mail).c_str(), quoted(mail.sender).c_str(), std::strerror(err));
        return;
    }
    std::printf("network  %s from %s: spool file %s can't be %s (%s); left in the queue\n", mail.key.c_str(),
                quoted(mail.sender).c_str(), shown(mail.place).c_str(), opened ? "read" : "opened for update",
                std::strerror(err));
}

void Printer::recovery(const std::string&, const std::string& what)
{
    flush();
    std::printf("recovery: %s\n", shown(what).c_str());
}

// show_start - what start-up finds: the temporary files a dead run left,
// and the hand-offs the journal holds open
void show_start(const RunContext& run)
{
    // This has to run before finish_last_run, which settles what the journal holds open;
    // afterwards the list would no longer show what start-up found.
    for (const std::string& name : temp_files_here())
        std::printf("start-up: remove %s, left by a run that died (unless a running program holds it)\n",
                    shown(name).c_str());
    for (const auto& item : run.journal.items())
        std::printf("journal:  %s\n",
                    shown(describe_item(item.first, item.second, run.set.transport == "sendmail")).c_str());
}

// show_report - what close-down did with the report
void show_report(RunContext& run)
{
    const char* const program = run.set.transport == "sendmail" ? "sendmail" : "net";
    const StatusReport& report = run.report;
    char sysop[64] = "";
    // The first test that fits is the one told, so the order counts: no report made, then none
    // kept, then nothing to mail it for, then a failed mailing, then -u1. Only a report that
    // passes them all is told as mailed. It reads what cleanup leaves in the report and the
    // counts, so it must come after it.
    if (report.unmade)
        std::printf("report:   due, but the alias file can't be read: none is made\n");
    else if (!report.kept)
        std::printf("report:   none (%s)\n", run.set.no_report() ? "-u4" : "no alias line holds SYSOP");
    else if (!report_due_to_mail(run.counts.transactions))
        std::printf("report:   kept but not mailed, since nothing is transferred\n");
    else if (report.unmailed)
        std::printf("report:   due, but the operator's name can't be read or given to %s, or %s fails: not mailed\n",
                    program, program);
    else if (run.set.no_forwarding())
        std::printf("report:   kept but not mailed (-u1)\n");
    else if (lookup_alias(run.set, "SYSOP", sysop, sizeof sysop) == AliasLookup::found)
        std::printf("report:   mailed to network user %s\n", quoted(without_line_end(sysop)).c_str());
}

}  // namespace

// Returns 0 whenever it could tell what the run would do, a stop at start-up included, and 1 only
// when the message headers can't be loaded.
int dry_run_command(int argc, char** argv)
{
    std::printf("gatectl: what postgate");
    for (int i = 1; i < argc; ++i)
        std::printf(" %s", argv[i]);
    std::printf(" would do now; nothing is changed\n");
    RunContext run;
    std::string refusal;
    if (!take_transport_settings(run.set, refusal))
        return stop("\"" + refusal + "\"");
    // The network the settings choose, as a run makes it; changes simulated.
    LanTransport lan(run.set, run.report, "gatectl");
    MailTransport mail(run.set, run.report);
    // The cast gives both arms the type Transport; without it the two classes have no common type
    // and the choice doesn't compile. Both networks are constructed, but only the chosen one is
    // reached, through dry.
    DryTransport dry(run.set.transport == "sendmail" ? static_cast<Transport&>(mail) : lan);
    // run holds plain pointers to locals of this function: the network here, the store and the
    // narrator below. They stay valid because the passes and cleanup all finish before it returns.
    run.net = &dry;
    if (!run.net->default_server(run.set.server_name))
        return stop(said(start_line::NO_LOGIN_1));
    take_options(argc, argv, run.set);
    print_warnings("warning:  ", run.set, argc, argv);
    std::string why = start_up(run, argc, argv);
    if (!why.empty())
        return stop(why);
    // The journal, the retries and the headers are all read after this lock is had, so a writer
    // can't change one of them between the reads.
    StoreLock lock;
    int status = 0;
    why = take_lock(run.set, lock, status);
    if (!why.empty())
        return stop(why, status);
    std::string path;
    resolve_name(run.set.hdrname.c_str(), path);
    if (!run.journal.follow(path, why))
        return stop(said(format(start_line::NO_JOURNAL, run.journal.path().c_str(), why.c_str())));
    if (!run.retries.read(path, clock_now(), why))
        return stop(said(format(start_line::NO_RETRY_FILE, run.retries.path().c_str(), why.c_str())));
    DryStore store(run.set);
    if (!store.load(why)) {
        // This is a failure of gatectl itself, so it isn't told through stop() and gets no record
        // line.
        std::printf("gatectl: can't read procomm message header file %s: %s\n", run.set.hdrname.c_str(), why.c_str());
        return 1;
    }
    run.store = &store;
    // The run's screen lines are not the dry run's.
    run.set.scrn_on = false;
    Printer printer(run.set);
    // Must be set before recovery and the passes start, since their decisions reach the screen
    // through it.
    run.narrator = &printer;
    create_status_report(run);
    show_start(run);
    // Recovery goes first, so that the passes find its hand-offs settled and report them as such.
    // The network pass runs only when outbound is set.
    finish_last_run(run);
    remote_to_net_mail(run);
    if (run.set.outbound)
        net_to_remote_mail(run);
    lock.release();
    // The last forward has no later message to release its line. Without this call it would be
    // lost when no network line follows, as when outbound is off.
    printer.flush();
    cleanup(run);
    show_report(run);
    // Taken after cleanup, so that the counts, the status and the first cause include what
    // close-down did.
    std::printf("record:   %s\n", run_summary(run.counts, run_status(run), first_cause(run)).c_str());
    return 0;
}

}  // namespace gatectl
