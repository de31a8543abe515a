// remote_to_net - the remote-to-network pass: every message of the header
// file that is neither forwarded nor held is written out as a temporary
// text file and mailed through the network to the network user that the
// alias file names for its recipient, to "deadletter" when none does, or
// refused when the alias is "NOFWD"; a message that no run could forward
// for longer than the lifetime is given up: its sender gets a
// not-forwarded receipt and it is marked. Under unforward all the pass
// only clears marks. The retry file is told of each message that moved or
// stayed. For each record the pass gathers the facts, asks
// decisions.cpp what to do, and carries that out.
//
// Reads the header and message files and the alias file; re-writes header
// records in place (the forwarded mark); appends receipts to the store;
// writes and removes one temporary file per message; logs to the status
// report; journals each send and each message dealt with (journal.cpp says
// how). Fatal: a temporary file that can't be created (status 1).
// Reported, and left for the next run (status 75): a temporary file that
// can't be written whole, an alias file that can't be read, a failed send
// (the message stays unmarked), a mark that can't be written and a receipt
// the store refused (both finished by the next run without a second send).
// The screen shows each message and, for one whose send failed or whose
// temporary file could not be written, the one line "Could not forward
// message # N"; the report says why.
#include "remote_to_net.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "decisions.h"
#include "format.h"
#include "journal_letters.h"
#include "report_lines.h"
#include "retry_file.h"
#include "return_receipt.h"
#include "run_context.h"
#include "temp_files.h"
#include "text_rules.h"

namespace {

// A line of the converted text ends at the first space past this column.
constexpr long LINE_LIMIT = 60;
// A network user's name is held in this many bytes (the lookup's copy).
constexpr size_t USER_SIZE = 32;

// show_message - the screen lines that introduce REC
void show_message(const Settings& set, const msg_header& rec)
{
    if (!set.scrn_on)
        return;
    std::printf(remote_line::SHOW_NUMBER, rec.msg_num);
    std::printf(remote_line::SHOW_TO, shown(rec.recip).c_str());
    std::printf(remote_line::SHOW_FROM, shown(rec.sender).c_str());
    std::printf(remote_line::SHOW_SUBJECT, shown(rec.subj).c_str());
    std::printf(remote_line::SHOW_RECEIVED, rec.date, rec.time);
}

// What the screen shows of a failure: the one line that a message is not
// forwarded (the report says why), the report's own line, or nothing.
enum class Screen { not_forwarded, line, none };

// failed - LINE (already formatted) into the report, and on the screen when
// it is on as SCREEN says (NUM the message's number); one more failure for CAUSE
void failed(RunContext& run, const std::string& line, const std::string& cause, int num, Screen screen)
{
    if (run.set.scrn_on && screen == Screen::not_forwarded)
        std::printf(remote_line::NOT_FORWARDED, num);
    else if (run.set.scrn_on && screen == Screen::line)
        (void)std::fputs(line.c_str(), stdout);
    run.report.put(line);
    run.fail(cause);
}

// write_message_file - the temporary file for REC in FILE, complete and
// closed, its bytes into BYTES; false when any part of it could not be
// read, written or closed. The run can't forward anything without one, so
// a file that can't be created ends it. The dry run makes no file.
bool write_message_file(RunContext& run, const msg_header& rec, TempFileName& file, std::string& bytes)
{
    std::string text;
    if (run.narrator) {
        bool ok = message_file_text(rec, *run.store, text);
        bytes = text_file_bytes(text);
        return ok;
    }
    DosFile out;
    if (!make_temp_file(out, file.name, true)) {
        std::printf(remote_line::NO_TEMP_FILE, file.name);
        std::exit(EXIT_FAILURE);
    }
    file.made = true;
    bool ok = message_file_text(rec, *run.store, text);
    if (ok)
        ok = out.write(text.data(), text.size());
    if (!out.close())
        ok = false;
    bytes = text_file_bytes(text);
    return ok;
}

// Where a message's hand-off is in the journal: the header record's offset.
std::string at(long off) { return std::to_string(off); }

// mark_dealt_with - give REC its forwarded mark and journal it; a mark
// that can't be written is reported, and the next run writes it
bool mark_dealt_with(RunContext& run, long off, msg_header& rec)
{
    if (!run.store->mark(rec, false)) {
        failed(run, format(remote_line::MARK_FAILED, rec.msg_num), "forwarded mark not written", rec.msg_num,
               Screen::line);
        return false;
    }
    run.journal.add(journal_record(journal_letter::MARKED, {at(off)}), false);
    return true;
}

// answer - the receipt for REC, journaled; one the store refuses is
// reported and kept open for the next run, which looks for it where its
// D record says it lands before storing it again (a refused append whose
// undo failed may have left it there)
bool answer(RunContext& run, long off, const msg_header& rec, const char* u_name, const char* reason)
{
    std::string why;
    if (return_receipt(run, u_name, rec, reason, why)) {
        run.journal.add(journal_record(journal_letter::RECEIPT_STORED, {at(off)}), false);
        return true;
    }
    run.journal.add(journal_record(journal_letter::RECEIPT_REFUSED, {at(off)}), false);
    // Receipts have never had a screen line: this one goes to the report.
    run.report.log(remote_line::RECEIPT_FAILED, rec.msg_num, why.c_str());
    run.fail("receipt not stored", "receipt not stored: " + why);
    return false;
}

// dealt_with - journal that REC was sent (KIND "f") or refused ("n"),
// with where its receipt will land, before its mark and receipt. It is
// put on disk before a receipt is stored; a plain forward's mark needs no
// sync of its own, since its S record, which is on disk, lets the next run
// find the mail in the queue, and the next record's sync takes it along.
// Neither the mark nor its M record is synced: the next run checks the
// header's mark itself, and close-down puts the header on disk before the
// journal lets go of it.
void dealt_with(RunContext& run, long off, const msg_header& rec, const char* kind, bool receipt,
                const std::string& u_name, int days = 0)
{
    const bool refusal = kind[0] == dealt_kind::REFUSED[0];
    Record d = journal_record(journal_letter::DEALT_WITH, {at(off), std::to_string(rec.msg_num), kind,
                              std::to_string(run.store->header_size()), receipt ? "1" : "0", hex(u_name)});
    if (kind[0] == dealt_kind::EXPIRED[0])
        d.push_back(std::to_string(days));
    run.journal.add(d, receipt || refusal);
}

// send_message - mail the temporary file to D's user; false, reported,
// when the send failed
bool send_message(RunContext& run, long off, const msg_header& rec, const RemoteDecision& d,
                  const OutgoingMail& mail)
{
    const std::string send_failed = format(remote_line::SEND_FAILED, rec.msg_num, shown(d.user).c_str());
    if (!run.journal.add(journal_record(journal_letter::SENDING, {at(off), std::to_string(rec.msg_num), d.receipt ? "1" : "0",
                          hex(mail.where), hex(d.user)}),
                         true)) {
        failed(run, send_failed, "journal not written", rec.msg_num, Screen::not_forwarded);
        return false;
    }
    SendResult sent = run.net->send(mail);
    if (sent == SendResult::sent)
        return true;
    // When nobody can tell whether it went, the journal keeps the send
    // open and the next run asks the network again.
    if (sent == SendResult::failed)
        run.journal.add(journal_record(journal_letter::SEND_FAILED, {at(off)}), false);
    failed(run, send_failed, run.net->failure(), rec.msg_num, Screen::not_forwarded);
    return false;
}

// forward - D carried out for REC: sent (unless under no forwarding),
// marked, answered, counted; false when any of it failed
bool forward(RunContext& run, long off, msg_header& rec, const RemoteDecision& d, const std::string& bytes,
             const char* file)
{
    if (d.send) {
        OutgoingMail mail{run.net->where(), file, d.user, forward_comment(rec), bytes};
        if (!send_message(run, off, rec, d, mail))
            return false;
    }
    dealt_with(run, off, rec, dealt_kind::FORWARDED, d.receipt, d.user);
    bool whole = mark_dealt_with(run, off, rec);
    if (d.receipt)
        whole = answer(run, off, rec, d.user.c_str(), nullptr) && whole;
    ++run.counts.transactions;
    ++run.counts.forwarded;
    if (d.dead_letter)
        ++run.counts.dead;
    return whole;
}

// refuse - a recipient aliased to "NOFWD": logged, answered with a
// not-forwarded receipt when receipts are on, and marked
bool refuse(RunContext& run, long off, msg_header& rec, const RemoteDecision& d)
{
    run.report.log(remote_line::ENTRY_HEAD);
    run.report.log(remote_line::REFUSED_1, shown(rec.recip).c_str());
    run.report.log(remote_line::REFUSED_2);
    dealt_with(run, off, rec, dealt_kind::REFUSED, d.receipt, d.user);
    bool whole = true;
    if (d.receipt)
        whole = answer(run, off, rec, d.user.c_str(), remote_line::REFUSAL_REASON);
    whole = mark_dealt_with(run, off, rec) && whole;
    ++run.counts.refused;
    return whole;
}

// expire - a message that waited longer than the lifetime: told in the
// report (the screen says only that it is not forwarded), answered with a
// not-forwarded receipt saying for how long, whatever "-r" says, and
// marked, so that no run offers it again. Journaled as a refusal is, the
// days in its D record.
bool expire(RunContext& run, long off, msg_header& rec, const RemoteDecision& d)
{
    if (run.set.scrn_on)
        std::printf(remote_line::NOT_FORWARDED, rec.msg_num);
    run.report.put(format(remote_line::EXPIRED, rec.msg_num, shown(rec.recip).c_str(), d.days));
    dealt_with(run, off, rec, dealt_kind::EXPIRED, true, "", d.days);
    bool whole = answer(run, off, rec, "", expiry_reason(d.days).c_str());
    whole = mark_dealt_with(run, off, rec) && whole;
    ++run.counts.expired;
    // The operator hears of it: the report is mailed.
    ++run.counts.transactions;
    return whole;
}

// log_dead_letter - the report's entry for REC sent to "deadletter"
void log_dead_letter(RunContext& run, const msg_header& rec)
{
    run.report.log(remote_line::ENTRY_HEAD);
    run.report.log(remote_line::DEAD_LETTER, shown(rec.recip).c_str());
    run.report.log(remote_line::DEAD_RECEIVED, rec.date, rec.time);
}

// remote_facts - what the decision on REC rests on: the message file's
// length, the alias lookup, and what the network can take
RemoteFacts remote_facts(RunContext& run, const msg_header& rec)
{
    RemoteFacts facts;
    facts.rec = rec;
    facts.msg_len = run.store->message_size();
    // A text that runs past the file's end is decided on without a lookup.
    if (facts.msg_len >= 0 && text_end(rec) > facts.msg_len)
        return facts;
    char u_name[USER_SIZE] = "";
    facts.alias = lookup_alias(run.set, rec.recip, u_name, sizeof u_name);
    // The line end that a name at the end of its alias line keeps is not
    // part of the network user's name.
    facts.alias_user = without_line_end(u_name);
    const std::string user = facts.alias == AliasLookup::found ? facts.alias_user : "deadletter";
    facts.name_taken = run.net->takes_name(user);
    if (run.net->given_up())
        facts.given_up = run.net->failure();
    return facts;
}

// carry_out - D for REC, the record at byte OFF: the temporary file, then
// the send or refusal, the temporary file removed afterwards. A message
// whose text isn't all in the message file, whose file is incomplete, or
// whose recipient can't be looked up, is left unmarked and untouched
// otherwise. true when all of it was done.
bool carry_out(RunContext& run, long off, msg_header& rec, const RemoteDecision& d)
{
    if (d.step == RemoteStep::expire)
        return expire(run, off, rec, d);
    if (d.step == RemoteStep::past_end) {
        failed(run, format(remote_line::PAST_END, rec.msg_num, run.set.msgname.c_str()), d.cause, rec.msg_num,
               Screen::line);
        return false;
    }
    TempFileName file;
    std::string bytes;
    if (!write_message_file(run, rec, file, bytes)) {
        failed(run, format(remote_line::TEMP_FAILED, rec.msg_num), "temporary file not written", rec.msg_num, Screen::not_forwarded);
        return false;
    }
    if (d.dead_letter)
        log_dead_letter(run, rec);
    switch (d.step) {
    case RemoteStep::alias_unreadable:
        run.report.log(remote_line::ALIAS_UNREADABLE, run.set.alias_file.c_str(), rec.msg_num);
        run.fail(d.cause);
        return false;
    case RemoteStep::refuse:
        return refuse(run, off, rec, d);
    case RemoteStep::unsendable:
        failed(run, format(remote_line::SEND_FAILED, rec.msg_num, shown(d.user).c_str()), d.cause, rec.msg_num,
               Screen::not_forwarded);
        return false;
    default:
        return forward(run, off, rec, d, bytes, file.name);
    }
}

// unmark - under unforward all, the mark off REC; one that can't be
// taken off is reported. true when it came off.
bool unmark(RunContext& run, msg_header& rec)
{
    if (run.store->mark(rec, true))
        return true;
    failed(run, format(remote_line::UNMARK_FAILED, rec.msg_num), "forwarded mark not taken off", rec.msg_num,
           Screen::line);
    return false;
}

// take_up_record - the record just read, at byte OFF, selected, decided
// and dealt with; true when the scan may have moved off the record's end:
// it was processed, or a cleared mark could not be written (the write
// leaves the stream anywhere, and read on from there the scan would meet
// the same record again and again)
bool take_up_record(RunContext& run, long off, msg_header& rec)
{
    Selection selection = select_remote(run.set, rec, journal_holds_message(run.journal, off));
    RemoteDecision d;
    const std::string key = journal_key::MESSAGE + at(off);
    const std::vector<std::string> identity{std::to_string(rec.msg_num)};
    if (selection == Selection::take_up) {
        show_message(run.set, rec);
        RemoteFacts facts = remote_facts(run, rec);
        facts.waited = run.retries.waited(key, identity);
        d = decide_remote(run.set, facts);
    }
    if (run.narrator)
        run.narrator->remote(rec, selection, d);
    bool done = true;
    if (selection == Selection::unmark) {
        done = unmark(run, rec);
    } else if (selection == Selection::take_up) {
        const int dealt = run.counts.forwarded + run.counts.refused + run.counts.expired;
        done = carry_out(run, off, rec, d);
        run.retries.met(key, identity, run.counts.forwarded + run.counts.refused + run.counts.expired > dealt);
    } else if (selection == Selection::leave_to_journal) {
        run.retries.held(key);
    }
    if (!done && run.narrator)
        run.narrator->remote_failed(run.last_cause);
    return selection == Selection::take_up || !done;
}

// log_closing_lines - the pass's counts, logged in every run
void log_closing_lines(RunContext& run)
{
    run.report.log(remote_line::ENTRY_HEAD);
    run.report.log(remote_line::FORWARDED_COUNT, run.counts.forwarded);
    run.report.log(remote_line::DEAD_COUNT, run.counts.dead);
}

}  // namespace

std::string convert_text(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size() + raw.size() / LINE_LIMIT + 1);
    // A long, so that no word is long enough to make it wrap.
    long len = 0;
    for (char c : raw) {
        ++len;
        if (c == '\r') {
            out += '\n';
            len = 0;
        } else if (c == '\n') {
            --len;
        } else {
            out += c;
        }
        if (len > LINE_LIMIT && c == ' ') {
            out += '\n';
            len = 0;
        }
    }
    return out;
}

bool message_file_text(const msg_header& rec, RunStore& store, std::string& text)
{
    text = format("\n To: %.31s", rec.recip);
    text += format("\n Fr: %.31s", rec.sender);
    text += format("\n Re: %.31s\n", rec.subj);
    text += format("\n Message was received on %.8s at %.8s\n\n", rec.date, rec.time);
    // The text is copied only as far as the message file goes; a read
    // error leaves it incomplete, which the caller must not send.
    std::string raw;
    if (!store.read_text(rec, raw))
        return false;
    text += convert_text(raw);
    return true;
}

std::string forward_comment(const msg_header& rec) { return format(remote_line::COMMENT, rec.recip); }

bool journal_holds_message(const Journal& journal, long off)
{
    return journal.item(journal_key::MESSAGE + std::to_string(off)) != nullptr;
}

void remote_to_net_mail(RunContext& run)
{
    // The store as the pass finds it: the furthest end of text its records
    // claim, which every append of the run is then checked against. When
    // it can't be read, each append reads it for itself.
    (void)run.store->learn_claimed_end();
    long off = 0;
    msg_header rec;
    for (;;) {
        // A short read at the end of the file ends the scan; a read error
        // ends it too, and the records behind it wait for the next run. A
        // mark that could not be written leaves the stream in error, which
        // is no read error: it was reported, and the scan goes on.
        if (!run.store->read_next(rec)) {
            // Every record met: one the retry file names that the scan
            // did not meet is no longer in the store.
            if (run.store->at_end() && !run.set.unforward_all())
                run.retries.covered(journal_key::MESSAGE);
            if (!run.store->at_end()) {
                run.report.log(remote_line::HEADER_UNREADABLE, run.set.hdrname.c_str(),
                               off / static_cast<long>(MSG_HEADER_SIZE));
                run.fail("header file " + run.set.hdrname + " unreadable");
            }
            break;
        }
        off += static_cast<long>(MSG_HEADER_SIZE);
        // A processed message's mark or receipt may have moved the
        // stream; the scan goes on behind its record.
        if (take_up_record(run, off - static_cast<long>(MSG_HEADER_SIZE), rec))
            run.store->seek(off);
    }
    log_closing_lines(run);
}
