// recovery - the start of a run finishes what the journal says an earlier
// run began and did not end: marks and receipts of messages already sent
// (or refused, or given up after their lifetime),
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
#include "format.h"
#include "journal_letters.h"
#include "net_to_remote.h"
#include "remote_to_net.h"
#include "report_lines.h"
#include "return_receipt.h"
#include "run_context.h"
#include "text_rules.h"

namespace {

// report_failure - LINE for the report, and for the screen when it is on
// and SCREEN says the pass shows such lines; one more failure for CAUSE
void report_failure(RunContext& run, const std::string& line, const std::string& cause, bool screen = true)
{
    if (run.set.scrn_on && screen)
        (void)std::fputs(line.c_str(), stdout);
    run.report.put(line);
    run.fail(cause);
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

// journal_sequence - FIELD as a key number for a report line, 0 when it is none
unsigned long journal_sequence(const std::string& field)
{
    uint64_t n = 0;
    return parse_decimal(field, 0xFFFFFFFFULL, n) ? static_cast<unsigned long>(n) : 0UL;
}

// store_on_disk - the store's files as this run sees them put on disk;
// false, reported, when they can't be
bool store_on_disk(RunContext& run)
{
    if (run.store->on_disk())
        return true;
    report_failure(run, format(recovery_line::STORE_NOT_ON_DISK, run.set.hdrname.c_str(), run.set.msgname.c_str()),
                   "store not on disk");
    return false;
}

// mail_of - the incoming mail a T or B record REC names, in WHERE
IncomingMail mail_of(const Record& rec, const std::string& where)
{
    IncomingMail mail;
    mail.where = where;
    mail.key = rec[1];
    mail.identity.assign(rec.begin() + 2, rec.begin() + 6);
    mail.sender = from_hex(rec[3]);
    return mail;
}

// opening_record - the last LETTER record of the open hand-off KEY into
// REC; false, the hand-off forgotten, when it has fewer than FIELDS fields
// (nothing can be done with it)
bool opening_record(RunContext& run, const std::string& key, char letter, size_t fields, Record& rec)
{
    const Record* found = run.journal.item(key)->last(letter);
    if (!found || found->size() < fields) {
        run.journal.close_item(key);
        return false;
    }
    rec = *found;
    return true;
}

// unreadable_queue - the network WHERE could not be read (or put on disk)
// to finish a hand-off: it stays open for the next run
void unreadable_queue(RunContext& run, const std::string& where)
{
    const std::string label = run.net->label(where);
    run.report.log(recovery_line::QUEUE_UNREADABLE, label.c_str());
    run.fail(run.net->failure().empty() ? "queue of " + label + " not on disk" : run.net->failure());
}

// tell - the narrator, when there is one, hears WHAT of KEY
void tell(RunContext& run, const std::string& key, const std::string& what)
{
    if (run.narrator)
        run.narrator->recovery(key, what);
}

// mail_named - how the narrator names the mail of a T or B record REC: by
// its queue entry, or on the mail system by its Maildir file
std::string mail_named(const RunContext& run, const Record& rec)
{
    return run.set.transport == "sendmail" ? "mail " + from_hex(rec[2]) : "network mail " + rec[1];
}

// Remote to network ------------------------------------------------------

// receipt_at - whether the record at the hdrlen of the D record D is the
// receipt for ANSWERED that D asks for
bool receipt_at(RunContext& run, const Record& d, const msg_header& answered, const char* reason)
{
    long at = 0;
    msg_header there;
    std::string text;
    return journal_length(d[4], at) && run.store->record_at(at, there) && run.store->read_text(there, text) &&
           is_receipt_for(there, text, from_hex(d[6]).c_str(), answered, reason);
}

// finish_receipt - the due receipt for ANSWERED, the record at OFF,
// stored once: not again when the record at the hdrlen of its last D
// record D is that receipt (also after a refusal, whose undo may have
// failed). A receipt stored here gets a new D first, naming where it
// lands. true when the receipt is in the store.
bool finish_receipt(RunContext& run, const std::string& off, const msg_header& answered, const Record& d,
                    const std::string& reason_text)
{
    const std::string u_name = from_hex(d[6]);
    const char* reason = d[3] == dealt_kind::FORWARDED ? nullptr : reason_text.c_str();
    const std::string which = "message # " + std::to_string(answered.msg_num);
    if (receipt_at(run, d, answered, reason)) {
        tell(run, journal_key::MESSAGE + off, which + ": its receipt is in the store already");
        run.journal.add(journal_record(journal_letter::RECEIPT_STORED, {off}), false);
        return true;
    }
    tell(run, journal_key::MESSAGE + off, which + ": its receipt is stored now");
    append_journal lands = [&](long hdr_len, long) {
        Record again = d;
        again[4] = std::to_string(hdr_len);
        return run.journal.add(again, true);
    };
    std::string why;
    if (return_receipt(run, u_name.c_str(), answered, reason, why, lands)) {
        run.journal.add(journal_record(journal_letter::RECEIPT_STORED, {off}), false);
        return true;
    }
    run.journal.add(journal_record(journal_letter::RECEIPT_REFUSED, {off}), false);
    report_failure(run, format(remote_line::RECEIPT_FAILED, answered.msg_num, why.c_str()), "receipt not stored",
                   false);
    return false;
}

// The most days a D or B record may say an item waited.
constexpr uint64_t DAYS_MOST = 1000000;

// record_days - FIELD as the days an expired item waited (at least 1);
// false when it is none
bool record_days(const std::string& field, int& days)
{
    uint64_t n = 0;
    if (!parse_decimal(field, DAYS_MOST, n) || n == 0)
        return false;
    days = static_cast<int>(n);
    return true;
}

// receipt_reason - the reason the receipt of the D record D gives: a
// refusal's, an expiry's with its days, none for a forward; false when the
// record is of no kind the gateway writes
bool receipt_reason(const Record& d, std::string& reason)
{
    int days = 0;
    if (d[3] == dealt_kind::FORWARDED)
        return true;
    if (d[3] == dealt_kind::REFUSED) {
        reason = remote_line::REFUSAL_REASON;
        return true;
    }
    if (d[3] != dealt_kind::EXPIRED || d.size() < 8 || !record_days(d[7], days))
        return false;
    reason = expiry_reason(days);
    return true;
}

// finish_dealt_with - the mark and the receipt of a message that was sent
// or refused (its D record). The header record's own mark decides
// whether the mark is due, not an M record, which may have reached the
// disk without it.
void finish_dealt_with(RunContext& run, const std::string& key, const std::string& off)
{
    const JournalItem* item = run.journal.item(key);
    const Record* d = item ? item->last(journal_letter::DEALT_WITH) : nullptr;
    if (!d || d->size() < 7)
        return;
    const Record dealt = *d;
    std::string reason;
    if (!receipt_reason(dealt, reason)) {
        tell(run, key, "the journal's record of message # " + dealt[2] + " can't be read: dropped");
        run.journal.close_item(key);
        return;
    }
    const bool receipt_done = item->has(journal_letter::RECEIPT_STORED);
    long at = 0;
    msg_header rec;
    if (!journal_length(off, at) || !run.store->record_at(at, rec) || std::to_string(rec.msg_num) != dealt[2]) {
        // The record is not what the journal says: nothing can be done.
        tell(run, key, "the record is not what the journal says: dropped");
        run.journal.close_item(key);
        return;
    }
    // The receipt carries the answered record's bits as they were before
    // the mark.
    msg_header answered = rec;
    answered.status = static_cast<uint8_t>(rec.status & ~MSG_FORWARDED);
    if (!(rec.status & MSG_FORWARDED)) {
        if (!run.store->mark(rec, false)) {
            report_failure(run, format(remote_line::MARK_FAILED, rec.msg_num), "forwarded mark not written");
            return;
        }
        run.journal.add(journal_record(journal_letter::MARKED, {off}), false);
        tell(run, key, "message # " + dealt[2] + " marked forwarded");
    }
    if (dealt[5] == "1" && !receipt_done && !finish_receipt(run, off, answered, dealt, reason))
        return;
    run.journal.close_item(key);
}

// finish_send - a send whose outcome is unknown: found in the network, it
// goes on as sent; not there, the pass sends it again
void finish_send(RunContext& run, const std::string& key, const std::string& off)
{
    const JournalItem* item = run.journal.item(key);
    const Record s = item->records.back();
    if (s.size() < 6)
        return run.journal.close_item(key);
    long at = 0;
    msg_header rec;
    std::string text;
    if (!journal_length(off, at) || !run.store->record_at(at, rec) || std::to_string(rec.msg_num) != s[2] ||
        (rec.status & MSG_FORWARDED) || !message_file_text(rec, *run.store, text)) {
        run.journal.add(journal_record(journal_letter::SEND_FAILED, {off}), false);
        return;
    }
    const std::string where = from_hex(s[4]);
    OutgoingMail mail{where, "X", from_hex(s[5]), forward_comment(rec), text_file_bytes(text)};
    Found found = run.net->arrived(mail);
    if (found == Found::unreadable || (found == Found::yes && !run.net->on_disk(where)))
        return unreadable_queue(run, where);
    if (found == Found::no) {
        tell(run, key, "message # " + s[2] + " is not in the network: the pass sends it again");
        run.journal.add(journal_record(journal_letter::SEND_FAILED, {off}), false);
        return;
    }
    tell(run, key, "message # " + s[2] + " is in the network: it counts as sent");
    run.journal.add(
        journal_record(journal_letter::DEALT_WITH, {off, s[2], "f", std::to_string(run.store->header_size()), s[3], s[5]}),
        true);
    ++run.counts.transactions;
    finish_dealt_with(run, key, off);
}

// Network to remote ------------------------------------------------------

// finish_removal - the mail that T records, stored as message NUM,
// taken out of the network
void finish_removal(RunContext& run, const Record& t, const std::string& num)
{
    const std::string where = from_hex(t[8]);
    IncomingMail mail;
    Found found = run.net->find(where, t[1], mail_of(t, where).identity, mail);
    // A mail already gone counts only once its removal is on disk.
    if (found == Found::unreadable || (found == Found::no && !run.net->on_disk(where)))
        return unreadable_queue(run, where);
    if (found == Found::no || run.net->remove(mail)) {
        run.journal.add(journal_record(journal_letter::DELIVERY_DONE, {t[1]}), false);
        return;
    }
    long number = 0;
    if (!journal_length(num, number) || number > MSG_NUM_LAST)
        number = 0;
    report_failure(run, format(network_line::REMOVAL_FAILED, shown(from_hex(t[3])).c_str(), static_cast<int>(number)),
                   run.net->failure(), false);
}

// ours - whether REC, the record at the header length where the append
// of T began, is that append's: the gateway's mark, the text where the
// message file ended, and the mail's sender (a host-mode program may have
// appended there after the run died)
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
bool append_fits(RunContext& run, long hdr_len, long msg_len, long size)
{
    if (hdr_len % static_cast<long>(MSG_HEADER_SIZE) != 0 || hdr_len > size || msg_len >= MSG_BYTE_LIMIT)
        return false;
    long furthest = 0;
    return run.store->claimed_end(hdr_len, furthest) && msg_len >= furthest;
}

// misfit - a T record whose lengths can't be an append's: reported, and
// dropped with nothing cut. The mail is still in the network, so the pass
// takes it up as it would any other: nothing is left undone, and it is no
// failure of the run.
void misfit(RunContext& run, const Record& t)
{
    run.report.log(recovery_line::MISFIT, journal_sequence(t[1]), run.set.hdrname.c_str());
    run.journal.add(journal_record(journal_letter::DELIVERY_DONE, {t[1]}), false);
}

// finish_delivery - a store append begun: taken whole, the mail goes;
// otherwise the pass stores the mail again. What a dead append left in the
// files is cut away only while nothing was appended after it.
void finish_delivery(RunContext& run, const std::string& key)
{
    Record t;
    if (!opening_record(run, key, journal_letter::STORING, 9, t))
        return;
    if (const Record* w = run.journal.item(key)->last(journal_letter::STORED)) {
        // A W record cut short of its number still says the store has the
        // mail: it goes, and a failure report names message # 0.
        const std::string num = w->size() > 2 ? (*w)[2] : "";
        return finish_removal(run, t, num);
    }
    long hdr_len = 0, msg_len = 0;
    if (!journal_length(t[6], hdr_len) || !journal_length(t[7], msg_len))
        return misfit(run, t);
    const long whole = hdr_len + static_cast<long>(MSG_HEADER_SIZE);
    msg_header rec;
    long size = run.store->header_size();
    if (size >= whole && run.store->record_at(hdr_len, rec) && ours(rec, t, msg_len)) {
        const std::string num = std::to_string(rec.msg_num);
        tell(run, key, mail_named(run, t) + " is in the store as message # " + num + ": it is taken out");
        run.journal.add(journal_record(journal_letter::STORED, {t[1], num}), true);
        ++run.counts.transactions;
        return finish_removal(run, t, num);
    }
    // Not stored; records behind HDR_LEN are a host-mode program's, and
    // nothing is cut.
    if (size >= whole) {
        run.journal.add(journal_record(journal_letter::DELIVERY_DONE, {t[1]}), false);
        return;
    }
    // The header file as the append found it, or with a piece of its
    // record: the text (and the piece) it wrote go again, but never below
    // what the records before it claim.
    if (!append_fits(run, hdr_len, msg_len, size))
        return misfit(run, t);
    if (!run.store->cut_back(hdr_len, msg_len)) {
        report_failure(run,
                       format(recovery_line::CUT_FAILED, run.set.hdrname.c_str(), run.set.msgname.c_str(),
                              journal_sequence(t[1])),
                       "store not cut back", false);
        return;
    }
    tell(run, key, mail_named(run, t) + ": the store is cut back, and the pass stores it again");
    run.journal.add(journal_record(journal_letter::DELIVERY_DONE, {t[1]}), false);
}

// finish_bounce - a bounce begun: once it is known to be out, the "#"
void finish_bounce(RunContext& run, const std::string& key)
{
    Record b;
    if (!opening_record(run, key, journal_letter::BOUNCING, 8, b))
        return;
    const std::string where = from_hex(b[6]);
    const std::string& seq = b[1];
    const IncomingMail named = mail_of(b, where);
    // A mail returned after its lifetime: the days its bounce says.
    int days = 0;
    if (b.size() > 8 && !record_days(b[8], days))
        return run.journal.close_item(key);
    if (!run.journal.item(key)->has(journal_letter::BOUNCE_SENT)) {
        Found found = run.net->arrived(bounce_mail(named, from_hex(b[7]), "X", days));
        if (found == Found::unreadable || (found == Found::yes && !run.net->on_disk(where)))
            return unreadable_queue(run, where);
        if (found == Found::no) {
            tell(run, key, "the bounce of " + mail_named(run, b) + " is not in the network: the pass bounces again");
            run.journal.add(journal_record(journal_letter::BOUNCE_FAILED, {seq}), false);
            return;
        }
        run.journal.add(journal_record(journal_letter::BOUNCE_SENT, {seq}), true);
        ++(days > 0 ? run.counts.expired : run.counts.bounced);
    }
    IncomingMail mail;
    std::string place;
    int err = 0;
    Found found = run.net->find(where, seq, named.identity, mail);
    if (found == Found::unreadable || (found == Found::no && !run.net->on_disk(where)))
        return unreadable_queue(run, where);
    if (found == Found::no || run.net->mark_again(mail, place, err)) {
        tell(run, key, mail_named(run, b) + " marked bounced");
        run.journal.add(journal_record(journal_letter::BOUNCE_MARKED, {seq}), false);
        return;
    }
    run.report.log(network_line::MARK_FAILED, shown(place).c_str(), err, dos_error_code(err));
    run.fail("bounce mark not written");
}

// finish_item - the open hand-off KEY settled as its kind says
void finish_item(RunContext& run, const std::string& key)
{
    const JournalItem* item = run.journal.item(key);
    if (!item || item->records.empty())
        return;
    const std::string id = key.substr(1);
    if (key[0] == journal_key::MESSAGE) {
        if (item->has(journal_letter::DEALT_WITH))
            finish_dealt_with(run, key, id);
        else
            finish_send(run, key, id);
    } else if (key[0] == journal_key::DELIVERY) {
        finish_delivery(run, key);
    } else if (key[0] == journal_key::BOUNCE) {
        finish_bounce(run, key);
    }
}

// store_order - KEYS sorted by kind, then by their number: a message's
// offset or a mail's key, as numbers, so that the store is visited from
// its start
void store_order(std::vector<std::string>& keys)
{
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        if (a[0] != b[0])
            return a[0] < b[0];
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
}

}  // namespace

void finish_last_run(RunContext& run)
{
    std::vector<std::string> keys;
    for (const auto& kv : run.journal.items())
        keys.push_back(kv.first);
    store_order(keys);
    // What a killed run left in the store may still be in the system's
    // memory only: it is put on disk before any of it counts as done.
    if (!keys.empty() && !store_on_disk(run))
        keys.clear();
    for (const std::string& key : keys)
        finish_item(run, key);
    // The marks written here are on disk before the journal lets them go;
    // when they can't be, it stays whole for the next run.
    if (keys.empty() || store_on_disk(run))
        run.journal.compact();
    // The scan of the pass starts at the first record.
    run.store->seek(0);
}
