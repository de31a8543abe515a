// recovery - the start of a run finishes what the journal says an earlier
// run began and did not end: marks and receipts of messages already sent,
// removals of mail already stored, "#" marks of mail already bounced, and
// sends of unknown outcome, which the server's queue settles. Nothing is
// sent, stored or bounced a second time; what still can't be done is
// reported as the passes report it and stays open for the next run.
//
// Reads the journal, the store, the queue and spool files; writes marks,
// receipts, "#" marks, removals, and cuts back a store append that a
// crash left unfinished. Nothing here is fatal.
#include "recovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos_error.h"
#include "journal.h"
#include "lan.h"
#include "net_handoff.h"
#include "net_services.h"
#include "net_to_remote.h"
#include "remote_to_net.h"
#include "return_receipt.h"
#include "run_counts.h"
#include "settings.h"
#include "status_report.h"
#include "store.h"
#include "text_rules.h"

namespace {

const char REFUSAL_REASON[] = "Sysop has disabled forwarding for that username";

// report_failure - LINE for the report, and for the screen when it is on
// and SCREEN says the pass shows such lines; one more failure
void report_failure(const std::string& line, bool screen = true)
{
    if (scrn_on && screen)
        (void)std::fputs(line.c_str(), stdout);
    sysop_log("%s", line.c_str());
    note_failure();
}

template <typename... Args>
std::string format(const char* fmt, Args... args)
{
    char buf[512];
    (void)std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// find_entry - the queue entry of SERVER (bare name) with the sequence
// number, spool file, user, date and time of REC (a T or B record): 1
// found, 0 not in the queue, -1 when the queue can't be read
int find_entry(const std::string& server, const Record& rec, QE& found)
{
    std::vector<std::pair<unsigned, QE>> entries;
    if (!list_entries(server, entries))
        return -1;
    for (const auto& slot : entries) {
        const QE& entry = slot.second;
        if (std::to_string(entry.QE_sequence) == rec[1] && hex(entry.QE_spooled_file) == rec[2] &&
            hex(entry.QE_user) == rec[3] && std::to_string(entry.QE_date) == rec[4] &&
            std::to_string(entry.QE_time) == rec[5]) {
            found = entry;
            return 1;
        }
    }
    return 0;
}

// opening_record - the last LETTER record of the open hand-off KEY into
// REC; false, the hand-off forgotten, when it has none of FIELDS fields or
// more (nothing can be done with it)
bool opening_record(const std::string& key, char letter, size_t fields, Record& rec)
{
    const Record* found = the_journal().item(key)->last(letter);
    if (!found || found->size() < fields) {
        the_journal().close_item(key);
        return false;
    }
    rec = *found;
    return true;
}

// unreadable_queue - the queue of SERVER could not be read to finish a
// hand-off: it stays open for the next run
void unreadable_queue(const std::string& server)
{
    sysop_log("Net to remote: Couldn't read the queue of \\\\%s; what the last run left open waits for the next "
              "run\n",
              server.c_str());
    note_failure();
}

// Remote to network ------------------------------------------------------

// finish_receipt - the due receipt for ANSWERED, the record at OFF,
// stored once: not again when the record at the hdrlen of its D record D
// is that receipt, unless the store refused it before
void finish_receipt(const std::string& off, const msg_header& answered, const Record& d, bool refused_before)
{
    const std::string u_name = from_hex(d[6]);
    const char* reason = d[3] == "n" ? REFUSAL_REASON : nullptr;
    msg_header there;
    std::string text;
    if (!refused_before && record_at(hdrs, leading_long(d[4]), there) && read_text(msgs, there, text) &&
        is_receipt_for(there, text, u_name.c_str(), answered, reason)) {
        the_journal().add({"R", off}, false);
        return;
    }
    std::string why;
    if (return_receipt(u_name.c_str(), answered, reason, why) == 0) {
        the_journal().add({"R", off}, false);
        return;
    }
    if (!refused_before)
        the_journal().add({"P", off}, true);
    report_failure(format("\nPOSTGATE: Could not store the receipt for message # %d because %s; it will be stored "
                          "next run\n",
                          answered.msg_num, why.c_str()),
                   false);
}

// finish_dealt_with - the mark and the receipt of a message that was sent
// or refused (its D record)
void finish_dealt_with(const std::string& key, const std::string& off)
{
    const JournalItem* item = the_journal().item(key);
    const Record* d = item ? item->last('D') : nullptr;
    if (!d || d->size() < 7)
        return;
    const Record dealt = *d;
    const bool marked_before = item->has('M');
    const bool refused_before = item->has('P');
    const bool receipt_done = item->has('R');
    msg_header rec;
    if (!record_at(hdrs, leading_long(off), rec) || std::to_string(rec.msg_num) != dealt[2]) {
        // The record is not what the journal says: nothing can be done.
        the_journal().close_item(key);
        return;
    }
    if (!marked_before) {
        if (!(rec.status & MSG_FORWARDED) && set_forwarded_mark(hdrs, run_lock(), rec, false) != 0) {
            report_failure(format("\nPOSTGATE: Could not mark message # %d as forwarded; the next run marks it "
                                  "without sending it again\n",
                                  rec.msg_num));
            return;
        }
        the_journal().add({"M", off}, false);
    }
    if (dealt[5] == "1" && !receipt_done) {
        rec.status = static_cast<uint8_t>(rec.status & ~MSG_FORWARDED);
        // The receipt carries the answered record's bits as they were
        // before the mark.
        finish_receipt(off, rec, dealt, refused_before);
    }
}

// finish_send - a send whose outcome is unknown: in the queue, it goes on
// as sent; not there, the pass sends it again
void finish_send(const std::string& key, const std::string& off)
{
    const JournalItem* item = the_journal().item(key);
    const Record s = item->records.back();
    if (s.size() < 6)
        return the_journal().close_item(key);
    msg_header rec;
    std::string text;
    if (!record_at(hdrs, leading_long(off), rec) || std::to_string(rec.msg_num) != s[2] ||
        (rec.status & MSG_FORWARDED) || !message_file_text(rec, msgs, text)) {
        the_journal().add({"F", off}, false);
        return;
    }
    char cmnt[64];
    (void)std::snprintf(cmnt, sizeof cmnt, "To Procomm User: %.31s", rec.recip);
    const std::string server = from_hex(s[4]);
    const std::string u_name = from_hex(s[5]);
    int found = queued_mail(server, u_name, cmnt, text_file_bytes(text));
    if (found < 0)
        return unreadable_queue(server);
    if (found == 0) {
        the_journal().add({"F", off}, false);
        return;
    }
    the_journal().add({"D", off, s[2], "f", std::to_string(hdrs.size()), s[3], s[5]}, true);
    ++transactions;
    finish_dealt_with(key, off);
}

// Network to remote ------------------------------------------------------

// finish_removal - the queue entry that T records, of a mail stored as
// message NUM, removed
void finish_removal(const Record& t, const std::string& num)
{
    const std::string server = from_hex(t[8]);
    QE entry;
    int found = find_entry(server, t, entry);
    if (found < 0)
        return unreadable_queue(server);
    if (found == 0 || remove_entry(entry.QE_sequence, "\\\\" + server) == 0) {
        the_journal().add({"X", t[1]}, false);
        return;
    }
    report_failure(format("Stored mail from net user \"%s\" as message # %d, but couldn't take it out of the queue; "
                          "it won't be stored again\n",
                          from_hex(t[3]).c_str(), static_cast<int>(leading_long(num))),
                   false);
}

// ours - whether REC, the record at the header length where the append
// of T began, is that append's: the gateway's mark, the text where the
// message file ended, and the entry's user as sender (a host-mode program
// may have appended there after the run died)
bool ours(const msg_header& rec, const Record& t)
{
    char sender[32];
    set_text_field(sender, from_hex(t[3]).c_str());
    return (rec.status & MSG_FORWARDED) && rec.byte_offset == static_cast<uint16_t>(leading_long(t[7]) & 0xFFFF) &&
           std::memcmp(rec.sender, sender, 31) == 0;
}

// finish_delivery - a store append begun: taken whole, the entry goes;
// otherwise the pass stores the mail again. What a dead append left in the
// files is cut away only while nothing was appended after it.
void finish_delivery(const std::string& key)
{
    Record t;
    if (!opening_record(key, 'T', 9, t))
        return;
    if (const Record* w = the_journal().item(key)->last('W')) {
        // A W record cut short of its number still says the store has the
        // mail: the entry goes, and a failure report names message # 0.
        const std::string num = w->size() > 2 ? (*w)[2] : "";
        return finish_removal(t, num);
    }
    const long hdr_len = leading_long(t[6]);
    const long whole = hdr_len + static_cast<long>(MSG_HEADER_SIZE);
    msg_header rec;
    long size = hdrs.size();
    if (size >= whole && record_at(hdrs, hdr_len, rec) && ours(rec, t)) {
        const std::string num = std::to_string(rec.msg_num);
        the_journal().add({"W", t[1], num}, true);
        ++transactions;
        return finish_removal(t, num);
    }
    // Not stored. The header file as the append found it, or with a piece
    // of its record: the text (and the piece) it wrote go again.
    bool cut = true;
    if (size >= hdr_len && size < whole)
        cut = cut_file(hdrname, hdr_len) && cut_file(msgname, leading_long(t[7]));
    if (cut)
        the_journal().add({"X", t[1]}, false);
}

// write_hash - the "#" over the "!" of the spool file of ENTRY
bool write_hash(const std::string& server, const QE& entry, std::string& path, int& err)
{
    path = "\\\\" + server + entry.QE_spooled_file;
    DosFile spool;
    err = 0;
    if (!open_spool_file(spool, "\\\\" + server, entry, "r+")) {
        err = errno;
        return false;
    }
    int first = spool.getc();
    if (first == '#')
        return spool.close();
    return mark_bounced(spool, err);
}

// finish_bounce - a bounce begun: once it is known to be out, the "#"
void finish_bounce(const std::string& key)
{
    Record b;
    if (!opening_record(key, 'B', 8, b))
        return;
    const std::string server = from_hex(b[6]);
    const std::string& seq = b[1];
    if (!the_journal().item(key)->has('b')) {
        const std::string user = from_hex(b[3]);
        int found = queued_mail(server, user, "Mail Address Error", text_file_bytes(bounce_text(from_hex(b[7]).c_str())));
        if (found < 0)
            return unreadable_queue(server);
        if (found == 0) {
            the_journal().add({"f", seq}, false);
            return;
        }
        the_journal().add({"b", seq}, true);
        ++run_counts.bounced;
    }
    QE entry;
    std::string path;
    int err = 0;
    int found = find_entry(server, b, entry);
    if (found < 0)
        return unreadable_queue(server);
    if (found == 0 || write_hash(server, entry, path, err)) {
        the_journal().add({"h", seq}, false);
        return;
    }
    sysop_log("\tCouldn't write \"#\" into spool file %s errno=%d %d; the bounce was sent, and the next run writes "
              "it\n",
              path.c_str(), err, dos_error_code(err));
    note_failure();
}

}  // namespace

void finish_last_run()
{
    std::vector<std::string> keys;
    for (const auto& kv : the_journal().items())
        keys.push_back(kv.first);
    for (const std::string& key : keys) {
        const JournalItem* item = the_journal().item(key);
        if (!item || item->records.empty())
            continue;
        const std::string id = key.substr(1);
        if (key[0] == 'm') {
            if (item->has('D'))
                finish_dealt_with(key, id);
            else
                finish_send(key, id);
        } else if (key[0] == 'q') {
            finish_delivery(key);
        } else if (key[0] == 'b') {
            finish_bounce(key);
        }
    }
    the_journal().compact();
    // The scan of the pass starts at the first record.
    hdrs.seek(0, SEEK_SET);
}
