// recovery - the start of a run finishes what the journal says an earlier
// run began and did not end: marks and receipts of messages already sent,
// removals of mail already stored, "#" marks of mail already bounced, and
// sends of unknown outcome, which the server's queue settles. Nothing is
// sent, stored or bounced a second time; what still can't be done is
// reported as the passes report it and stays open for the next run.
//
// The journal is input like any other: its numbers are read with bounds,
// and a store file is cut back only to lengths that an append of this
// store can have begun at, never into text that a record claims. What a
// record is taken to have done is first put on disk (the store's files,
// the queue, a spool file), since a killed run may have left it in the
// system's memory only; the journal lets go of nothing before that.
//
// Reads the journal, the store, the queue and spool files; writes marks,
// receipts, "#" marks, removals, and cuts back a store append that a
// crash left unfinished. Nothing here is fatal.
#include "recovery.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos_error.h"
#include "folder_sync.h"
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

// The largest length a journal record may name: far beyond any store's
// files, and small enough that adding a record's size can't overflow.
constexpr uint64_t LENGTH_MOST = 1ULL << 40;

// journal_length - FIELD as a length: digits alone, at most LENGTH_MOST;
// false otherwise
bool journal_length(const std::string& field, long& value)
{
    uint64_t n = 0;
    if (!parse_decimal(field, LENGTH_MOST, n))
        return false;
    value = static_cast<long>(n);
    return true;
}

// journal_sequence - FIELD as a queue sequence number for a report line, 0
// when it is none
unsigned long journal_sequence(const std::string& field)
{
    uint64_t n = 0;
    return parse_decimal(field, 0xFFFFFFFFULL, n) ? static_cast<unsigned long>(n) : 0UL;
}

// store_on_disk - the store's files as this run sees them put on disk;
// false, reported, when they can't be
bool store_on_disk()
{
    if (hdrs.sync() && msgs.sync())
        return true;
    report_failure(format("\nPOSTGATE: Could not put header file %s and message file %s on disk; what the last run "
                          "left open waits for the next run\n",
                          hdrname, msgname));
    return false;
}

// queue_on_disk - the queue of SERVER (bare name) and its spool folder put
// on disk, so that what a dead run's net or removal left in it is
// durable before recovery builds on it; false when that failed
bool queue_on_disk(const std::string& server)
{
    const std::string folder = server_folder(server);
    if (folder.empty())
        return false;
    DosFile queue;
    if (queue.open(("\\\\" + server + "\\QUEUE").c_str(), "rb")) {
        if (!queue.sync())
            return false;
    } else if (errno != ENOENT) {
        return false;
    }
    // A server without mail yet has no MAIL folder, and nothing in it to keep.
    return (sync_folder(folder + "/MAIL") || errno == ENOENT) && sync_folder(folder);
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

// unreadable_queue - the queue of SERVER could not be read (or put on
// disk) to finish a hand-off: it stays open for the next run
void unreadable_queue(const std::string& server)
{
    sysop_log("Net to remote: Couldn't read the queue of \\\\%s; what the last run left open waits for the next "
              "run\n",
              server.c_str());
    note_failure();
}

// Remote to network ------------------------------------------------------

// receipt_at - whether the record at the hdrlen of the D record D is the
// receipt for ANSWERED that D asks for
bool receipt_at(const Record& d, const msg_header& answered, const char* reason)
{
    long at = 0;
    msg_header there;
    std::string text;
    return journal_length(d[4], at) && record_at(hdrs, at, there) && read_text(msgs, there, text) &&
           is_receipt_for(there, text, from_hex(d[6]).c_str(), answered, reason);
}

// finish_receipt - the due receipt for ANSWERED, the record at OFF,
// stored once: not again when the record at the hdrlen of its last D
// record D is that receipt (also after a refusal, whose undo may have
// failed). A receipt stored here gets a new D first, naming where it
// lands. true when the receipt is in the store.
bool finish_receipt(const std::string& off, const msg_header& answered, const Record& d)
{
    const std::string u_name = from_hex(d[6]);
    const char* reason = d[3] == "n" ? REFUSAL_REASON : nullptr;
    if (receipt_at(d, answered, reason)) {
        the_journal().add({"R", off}, false);
        return true;
    }
    append_journal lands = [&](long hdr_len, long) {
        Record again = d;
        again[4] = std::to_string(hdr_len);
        return the_journal().add(again, true);
    };
    std::string why;
    if (return_receipt(u_name.c_str(), answered, reason, why, lands) == 0) {
        the_journal().add({"R", off}, false);
        return true;
    }
    the_journal().add({"P", off}, false);
    report_failure(format("\nPOSTGATE: Could not store the receipt for message # %d because %s; it will be stored "
                          "next run\n",
                          answered.msg_num, why.c_str()),
                   false);
    return false;
}

// finish_dealt_with - the mark and the receipt of a message that was sent
// or refused (its D record). The header record's own mark decides
// whether the mark is due, not an M record, which may have reached the
// disk without it.
void finish_dealt_with(const std::string& key, const std::string& off)
{
    const JournalItem* item = the_journal().item(key);
    const Record* d = item ? item->last('D') : nullptr;
    if (!d || d->size() < 7)
        return;
    const Record dealt = *d;
    const bool receipt_done = item->has('R');
    long at = 0;
    msg_header rec;
    if (!journal_length(off, at) || !record_at(hdrs, at, rec) || std::to_string(rec.msg_num) != dealt[2]) {
        // The record is not what the journal says: nothing can be done.
        the_journal().close_item(key);
        return;
    }
    // The receipt carries the answered record's bits as they were before
    // the mark.
    msg_header answered = rec;
    answered.status = static_cast<uint8_t>(rec.status & ~MSG_FORWARDED);
    if (!(rec.status & MSG_FORWARDED)) {
        if (set_forwarded_mark(hdrs, run_lock(), rec, false) != 0) {
            report_failure(format("\nPOSTGATE: Could not mark message # %d as forwarded; the next run marks it "
                                  "without sending it again\n",
                                  rec.msg_num));
            return;
        }
        the_journal().add({"M", off}, false);
    }
    if (dealt[5] == "1" && !receipt_done && !finish_receipt(off, answered, dealt))
        return;
    the_journal().close_item(key);
}

// finish_send - a send whose outcome is unknown: in the queue, it goes on
// as sent; not there, the pass sends it again
void finish_send(const std::string& key, const std::string& off)
{
    const JournalItem* item = the_journal().item(key);
    const Record s = item->records.back();
    if (s.size() < 6)
        return the_journal().close_item(key);
    long at = 0;
    msg_header rec;
    std::string text;
    if (!journal_length(off, at) || !record_at(hdrs, at, rec) || std::to_string(rec.msg_num) != s[2] ||
        (rec.status & MSG_FORWARDED) || !message_file_text(rec, msgs, text)) {
        the_journal().add({"F", off}, false);
        return;
    }
    char cmnt[64];
    (void)std::snprintf(cmnt, sizeof cmnt, "To Procomm User: %.31s", rec.recip);
    const std::string server = from_hex(s[4]);
    const std::string u_name = from_hex(s[5]);
    int found = queued_mail(server, u_name, cmnt, text_file_bytes(text));
    if (found < 0 || (found > 0 && !queue_on_disk(server)))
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
    // An entry already gone counts only once its removal is on disk.
    if (found < 0 || (found == 0 && !queue_on_disk(server)))
        return unreadable_queue(server);
    if (found == 0 || remove_entry(entry.QE_sequence, "\\\\" + server) == 0) {
        the_journal().add({"X", t[1]}, false);
        return;
    }
    long number = 0;
    if (!journal_length(num, number) || number > MSG_NUM_LAST)
        number = 0;
    report_failure(format("Stored mail from net user \"%s\" as message # %d, but couldn't take it out of the queue; "
                          "it won't be stored again\n",
                          shown(from_hex(t[3])).c_str(), static_cast<int>(number)),
                   false);
}

// ours - whether REC, the record at the header length where the append
// of T began, is that append's: the gateway's mark, the text where the
// message file ended, and the entry's user as sender (a host-mode program
// may have appended there after the run died)
bool ours(const msg_header& rec, const Record& t, long msg_len)
{
    char sender[32];
    set_text_field(sender, from_hex(t[3]).c_str());
    return (rec.status & MSG_FORWARDED) && rec.byte_offset == msg_len && std::memcmp(rec.sender, sender, 31) == 0;
}

// append_fits - whether an append of this store can have begun at header
// length HDR_LEN and message length MSG_LEN, the header file now SIZE
// long: whole records, no longer than the files were then, and the text
// behind every record below it
bool append_fits(long hdr_len, long msg_len, long size)
{
    if (hdr_len % static_cast<long>(MSG_HEADER_SIZE) != 0 || hdr_len > size || msg_len >= MSG_BYTE_LIMIT)
        return false;
    long furthest = 0;
    return hdrs.flush() && claimed_text_end(hdrs.descriptor(), furthest, hdr_len) && msg_len >= furthest;
}

// misfit - a T record whose lengths can't be an append's: reported, and
// dropped with nothing cut. The mail is still in the queue, so the pass
// takes it up as it would any other: nothing is left undone, and it is no
// failure of the run.
void misfit(const Record& t)
{
    const std::string line = format("Net to remote: The journal's lengths for queue entry %lu don't fit header file "
                                    "%s; nothing was cut back, and the mail stays in the queue\n",
                                    journal_sequence(t[1]), hdrname);
    sysop_log("%s", line.c_str());
    the_journal().add({"X", t[1]}, false);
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
    long hdr_len = 0, msg_len = 0;
    if (!journal_length(t[6], hdr_len) || !journal_length(t[7], msg_len))
        return misfit(t);
    const long whole = hdr_len + static_cast<long>(MSG_HEADER_SIZE);
    msg_header rec;
    long size = hdrs.size();
    if (size >= whole && record_at(hdrs, hdr_len, rec) && ours(rec, t, msg_len)) {
        const std::string num = std::to_string(rec.msg_num);
        the_journal().add({"W", t[1], num}, true);
        ++transactions;
        return finish_removal(t, num);
    }
    // Not stored; records behind HDR_LEN are a host-mode program's, and
    // nothing is cut.
    if (size >= whole) {
        the_journal().add({"X", t[1]}, false);
        return;
    }
    // The header file as the append found it, or with a piece of its
    // record: the text (and the piece) it wrote go again, but never below
    // what the records before it claim.
    if (!append_fits(hdr_len, msg_len, size))
        return misfit(t);
    if (!cut_file(hdrname, hdr_len) || !cut_file(msgname, msg_len)) {
        report_failure(format("Net to remote: Couldn't cut header file %s and message file %s back to where the last "
                              "run's append of queue entry %lu began; the mail stays in the queue\n",
                              hdrname, msgname, journal_sequence(t[1])),
                       false);
        return;
    }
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
    if (first != '#')
        return mark_bounced(spool, err);
    // A "#" a dead run wrote counts only once it is on disk.
    bool ok = spool.sync();
    if (!ok)
        err = errno;
    return spool.close() && ok;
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
        if (found < 0 || (found > 0 && !queue_on_disk(server)))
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
    if (found < 0 || (found == 0 && !queue_on_disk(server)))
        return unreadable_queue(server);
    if (found == 0 || write_hash(server, entry, path, err)) {
        the_journal().add({"h", seq}, false);
        return;
    }
    sysop_log("\tCouldn't write \"#\" into spool file %s errno=%d %d; the bounce was sent, and the next run writes "
              "it\n",
              shown(path).c_str(), err, dos_error_code(err));
    note_failure();
}

}  // namespace

void finish_last_run()
{
    std::vector<std::string> keys;
    for (const auto& kv : the_journal().items())
        keys.push_back(kv.first);
    // What a killed run left in the store may still be in the system's
    // memory only: it is put on disk before any of it counts as done.
    if (!keys.empty() && !store_on_disk())
        keys.clear();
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
    // The marks written here are on disk before the journal lets them go;
    // when they can't be, it stays whole for the next run.
    if (keys.empty() || store_on_disk())
        the_journal().compact();
    // The scan of the pass starts at the first record.
    hdrs.seek(0, SEEK_SET);
}
