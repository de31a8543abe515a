// remote_to_net - the remote-to-network pass: every message of the header
// file that is neither forwarded nor held is written out as a temporary
// text file and mailed through `net` to the network user that the alias
// file names for its recipient, to "deadletter" when none does, or refused
// when the alias is "NOFWD". Under unforward all the pass only clears marks.
//
// Reads hdrs, msgs and the alias file; re-writes header records in place
// (the forwarded mark); appends receipts to the store; writes and removes
// one temporary file per message; logs to the status report; journals each
// send and each message dealt with (journal.cpp says how).
// Fatal: a temporary file that can't be created (status 1). Reported, and
// left for the next run (status 75): a temporary file that can't be
// written whole, an alias file that can't be read, a failed send (the
// message stays unmarked), a mark that can't be written and a receipt the
// store refused (both finished by the next run without a second send).
#include "remote_to_net.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "alias.h"
#include "journal.h"
#include "net_handoff.h"
#include "net_services.h"
#include "return_receipt.h"
#include "run_counts.h"
#include "settings.h"
#include "status_report.h"
#include "store.h"
#include "temp_files.h"
#include "text_rules.h"

namespace {

// A line of the converted text ends at the first space past this column.
constexpr long LINE_LIMIT = 60;

const char REFUSAL_REASON[] = "Sysop has disabled forwarding for that username";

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

bool message_file_text(const msg_header& rec, DosFile& msgs, std::string& text)
{
    char line[128];
    text.clear();
    (void)std::snprintf(line, sizeof line, "\n To: %.31s", rec.recip);
    text += line;
    (void)std::snprintf(line, sizeof line, "\n Fr: %.31s", rec.sender);
    text += line;
    (void)std::snprintf(line, sizeof line, "\n Re: %.31s\n", rec.subj);
    text += line;
    (void)std::snprintf(line, sizeof line, "\n Message was received on %.8s at %.8s\n\n", rec.date, rec.time);
    text += line;
    // The text is copied only as far as the message file goes; a read
    // error leaves it incomplete, which the caller must not send.
    std::string raw;
    if (!read_text(msgs, rec, raw))
        return false;
    text += convert_text(raw);
    return true;
}

// show_message - the screen lines that introduce the message in tmp_msg
static void show_message()
{
    std::printf("\n\n Processing message number %d", tmp_msg.msg_num);
    std::printf("\n To: %s", shown(tmp_msg.recip).c_str());
    std::printf("\n Fr: %s", shown(tmp_msg.sender).c_str());
    std::printf("\n Re: %s", shown(tmp_msg.subj).c_str());
    std::printf("\n Message was received on %.8s at %.8s", tmp_msg.date, tmp_msg.time);
}

// create_message_file - a new temporary text file named in tfile; the run
// can't forward anything without one, so failing ends it
static void create_message_file(DosFile& file)
{
    if (make_temp_file(file, tfile, true))
        return;
    std::printf("\nPOSTGATE: Can't create temporary file, %s. Program Ending.", tfile);
    std::exit(EXIT_FAILURE);
}

// report - TEXT (a format with the message number, and NAME when it has a
// %s) into the report, and on the screen when it is on; one more failure
static void report(const char* text, int num, const char* name = nullptr)
{
    if (name) {
        if (scrn_on)
            std::printf(text, num, name);
        sysop_log(text, num, name);
    } else {
        if (scrn_on)
            std::printf(text, num);
        sysop_log(text, num);
    }
    note_failure();
}

// write_message_file - the temporary file for tmp_msg, complete and
// closed, its bytes into BYTES; false when any part of it could not be
// read, written or closed
static bool write_message_file(std::string& bytes)
{
    DosFile file;
    create_message_file(file);
    std::string text;
    bool ok = message_file_text(tmp_msg, msgs, text);
    if (ok)
        ok = file.write(text.data(), text.size());
    if (!file.close())
        ok = false;
    bytes = text_file_bytes(text);
    return ok;
}

// drop_line_end - the line end that a name at the end of its alias line
// keeps is not part of the network user's name (U_NAME, 32 bytes)
static void drop_line_end(char* u_name)
{
    (void)std::snprintf(u_name, 32, "%s", without_line_end(u_name).c_str());
}

// Who a message goes to.
enum class Route { alias, dead_letter, unreadable };

// find_network_user - the alias of tmp_msg's recipient into U_NAME (32
// bytes); a recipient without one is logged and gets "deadletter"
static Route find_network_user(char u_name[32])
{
    int found = lookup_alias(tmp_msg.recip, u_name, 32);
    if (found < 0)
        return Route::unreadable;
    if (found == 1) {
        drop_line_end(u_name);
        return Route::alias;
    }
    sysop_log("\nPOSTGATE: ");
    sysop_log("\n\t Message for \"%s\" sent to \"DEADLETTER\"", shown(tmp_msg.recip).c_str());
    sysop_log("\n\t Message was received on %.8s at %.8s\n\n", tmp_msg.date, tmp_msg.time);
    (void)std::snprintf(u_name, 32, "%s", "deadletter");
    return Route::dead_letter;
}

const char MARK_FAILED[] =
    "\nPOSTGATE: Could not mark message # %d as forwarded; the next run marks it without sending it again\n";
const char RECEIPT_FAILED[] =
    "\nPOSTGATE: Could not store the receipt for message # %d because %s; it will be stored next run\n";
const char SEND_FAILED[] =
    "\nPOSTGATE: Could not forward message # %d to network user \"%s\"; it will be offered again next run\n";
const char UNMARK_FAILED[] = "\nPOSTGATE: Could not take the forwarded mark off message # %d; it stays marked\n";

// mark_dealt_with - give tmp_msg its forwarded mark and journal it; a mark
// that can't be written is reported, and the next run writes it
static void mark_dealt_with(long off)
{
    if (mark_fwded(hdrs, tmp_msg) != 0) {
        report(MARK_FAILED, tmp_msg.msg_num);
        return;
    }
    the_journal().add({"M", std::to_string(off)}, false);
}

// answer - the receipt for tmp_msg, journaled; one the store refuses is
// reported and kept open for the next run, which looks for it where its
// D record says it lands before storing it again (a refused append whose
// undo failed may have left it there)
static void answer(long off, const char* u_name, const char* reason)
{
    std::string why;
    if (return_receipt(u_name, tmp_msg, reason, why) == 0) {
        the_journal().add({"R", std::to_string(off)}, false);
        return;
    }
    the_journal().add({"P", std::to_string(off)}, false);
    // Receipts have never had a screen line: this one goes to the report.
    sysop_log(RECEIPT_FAILED, tmp_msg.msg_num, why.c_str());
    note_failure();
}

// dealt_with - journal that tmp_msg was sent (KIND "f") or refused ("n"),
// with where its receipt will land, before its mark and receipt. It is
// put on disk before a receipt is stored; a plain forward's mark needs no
// sync of its own, since its S record, which is on disk, lets the next run
// find the mail in the queue, and the next record's sync takes it along.
// Neither the mark nor its M record is synced: the next run checks the
// header's mark itself, and close-down puts the header on disk before the
// journal lets go of it.
static void dealt_with(long off, const char* kind, bool receipt, const char* u_name)
{
    const bool refusal = kind[0] == 'n';
    the_journal().add({"D", std::to_string(off), std::to_string(tmp_msg.msg_num), kind, std::to_string(hdrs.size()),
                       receipt ? "1" : "0", hex(u_name)},
                      receipt || refusal);
}

// send_message - mail the temporary file to U_NAME; on success mark,
// receipt and counts, otherwise the failure is reported
static void send_message(long off, const char* u_name, bool dead_letter, const std::string& bytes)
{
    char tmpstr[64];
    (void)std::snprintf(tmpstr, sizeof tmpstr, "To Procomm User: %.31s", tmp_msg.recip);
    const bool receipt = ret_rec && !(options & OPT_NO_FORWARDING);
    // A name net can't take as one word never goes into a command.
    if (!passable_name(u_name)) {
        report(SEND_FAILED, tmp_msg.msg_num, shown(u_name).c_str());
        return;
    }
    // A queue that another program held for a whole lock wait gets no more
    // sends this run: each would wait as long again.
    if (queue_given_up(server_name)) {
        report(SEND_FAILED, tmp_msg.msg_num, shown(u_name).c_str());
        return;
    }
    if (!(options & OPT_NO_FORWARDING)) {
        if (!the_journal().add({"S", std::to_string(off), std::to_string(tmp_msg.msg_num), receipt ? "1" : "0",
                                hex(server_name), hex(u_name)},
                               true)) {
            report(SEND_FAILED, tmp_msg.msg_num, shown(u_name).c_str());
            return;
        }
        int sent = send_outcome(tfile, server_name, u_name, tmpstr, bytes);
        if (sent != 0) {
            // When nobody can tell whether it went, the journal keeps the
            // send open and the next run asks the queue again.
            if (sent != SEND_UNKNOWN)
                the_journal().add({"F", std::to_string(off)}, false);
            report(SEND_FAILED, tmp_msg.msg_num, shown(u_name).c_str());
            return;
        }
    }
    dealt_with(off, "f", receipt, u_name);
    mark_dealt_with(off);
    if (receipt)
        answer(off, u_name, nullptr);
    ++transactions;
    ++run_counts.forwarded;
    if (dead_letter)
        ++run_counts.dead;
}

// refuse_message - a recipient aliased to "NOFWD": logged, answered with a
// not-forwarded receipt when receipts are on, and marked
static void refuse_message(long off, const char* u_name)
{
    sysop_log("\nPOSTGATE: ");
    sysop_log("\n\t Message for \"%s\" not forwarded because", shown(tmp_msg.recip).c_str());
    sysop_log("\n\t that username is aliased to \"NOFWD\"\n\n");
    dealt_with(off, "n", ret_rec != 0, u_name);
    if (ret_rec)
        answer(off, u_name, REFUSAL_REASON);
    mark_dealt_with(off);
    ++run_counts.refused;
}

const char PAST_END[] =
    "\nPOSTGATE: The text of message # %d runs past the end of %s; it is not forwarded (run gatectl check)\n";

// text_in_store - whether tmp_msg's text lies within the message file: one
// that runs past its end was cut short or belongs to a damaged store, and
// is reported and left unmarked. A length that can't be had leaves it to
// the read of the text to tell.
static bool text_in_store()
{
    long len = msgs.size();
    if (len < 0 || text_end(tmp_msg) <= len)
        return true;
    report(PAST_END, tmp_msg.msg_num, msgname);
    return false;
}

// process_message - deal with tmp_msg, the record at byte OFF: temporary
// file, lookup, send or refusal, temporary file removed. A message whose
// text isn't all in the message file, whose file is incomplete, or whose
// recipient can't be looked up, is left unmarked and untouched otherwise.
static void process_message(long off)
{
    if (scrn_on)
        show_message();
    if (!text_in_store())
        return;
    std::string bytes;
    if (!write_message_file(bytes)) {
        report("\nPOSTGATE: Could not write message # %d to a temporary file; it will be offered again next run\n",
               tmp_msg.msg_num);
        drop_temp_file(tfile);
        return;
    }
    char u_name[32] = "";
    Route route = find_network_user(u_name);
    if (route == Route::unreadable) {
        const char* text = "\nPOSTGATE: Could not read name alias file %s; message # %d will be offered again next run\n";
        sysop_log(text, alias_file, tmp_msg.msg_num);
        note_failure();
    } else if (same_name_az(u_name, "NOFWD")) {
        refuse_message(off, u_name);
    } else {
        send_message(off, u_name, route == Route::dead_letter, bytes);
    }
    drop_temp_file(tfile);
}

// take_up_record - the selection rule for the record just read, at byte
// OFF: clear its mark under unforward all, pass over held and forwarded
// records and those whose hand-off the journal still holds open, and
// process the rest; true when the stream may have moved off the record's
// end: it was processed, or a cleared mark could not be written (the
// write leaves the stream anywhere, and read on from there the scan would
// meet the same record again and again)
static bool take_up_record(long off)
{
    if (options & OPT_UNFORWARD_ALL) {
        if ((tmp_msg.status & MSG_HELD) || mark_fwded(hdrs, tmp_msg) == 0)
            return false;
        report(UNMARK_FAILED, tmp_msg.msg_num);
        return true;
    }
    if (!take_up_remote(tmp_msg) || journal_holds_message(the_journal(), off))
        return false;
    process_message(off);
    return true;
}

bool take_up_remote(const msg_header& rec) { return (rec.status & (MSG_HELD | MSG_FORWARDED)) == 0; }

bool journal_holds_message(const Journal& journal, long off)
{
    return journal.item("m" + std::to_string(off)) != nullptr;
}

// log_closing_lines - the pass's counts, logged in every run
static void log_closing_lines()
{
    sysop_log("\nPOSTGATE: ");
    sysop_log("\n\t %d messages forwarded.", run_counts.forwarded);
    sysop_log("\n\t %d dead letters mailed to user \"DEADLETTER\"", run_counts.dead);
}

void remote_to_net_mail()
{
    // The store as the pass finds it: the furthest end of text its records
    // claim, which every append of the run is then checked against. When
    // it can't be read, each append reads it for itself.
    (void)learn_claimed_end();
    long off = 0;
    for (;;) {
        // A short read at the end of the file ends the scan; a read error
        // ends it too, and the records behind it wait for the next run. A
        // mark that could not be written leaves the stream in error, which
        // is no read error: it was reported, and the scan goes on.
        if (!read_msg_header(hdrs, tmp_msg)) {
            if (!hdrs.eof()) {
                sysop_log("\nPOSTGATE: Could not read header file %s after its first %ld records; the rest are "
                          "offered again next run\n",
                          hdrname, off / static_cast<long>(MSG_HEADER_SIZE));
                note_failure();
            }
            break;
        }
        off += static_cast<long>(MSG_HEADER_SIZE);
        // A processed message's mark or receipt may have moved the
        // stream; the scan goes on behind its record.
        if (take_up_record(off - static_cast<long>(MSG_HEADER_SIZE)))
            hdrs.seek(off, SEEK_SET);
    }
    log_closing_lines();
}
