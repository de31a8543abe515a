// journal_view - what the gateway's journal holds open, in an operator's
// words: each hand-off that a killed or failed run left unfinished, and
// what the next run does with it. Reads the journal beside the header file
// and the temporary files of the current folder; changes nothing.
#include <dirent.h>

#include <cstring>

#include "gatectl.h"
#include "journal_letters.h"
#include "server_path.h"
#include "settings.h"
#include "temp_file.h"
#include "text_rules.h"

namespace gatectl {

namespace {

// field - field I of REC, "" when it has none
std::string field(const Record& rec, size_t i) { return i < rec.size() ? rec[i] : ""; }

std::string text_field(const Record& rec, size_t i)
{
    std::string f = field(rec, i);
    return f == "-" ? "" : from_hex(f);
}

// queued_at - " (queued MM/DD/YY HH:MM:SS)" from the entry's DOS date and
// time in fields 4 and 5 of a T or B record
std::string queued_at(const Record& rec)
{
    QE entry;
    clear_qe(entry);
    entry.QE_date = static_cast<uint16_t>(leading_unsigned_long(field(rec, 4)));
    entry.QE_time = static_cast<uint16_t>(leading_unsigned_long(field(rec, 5)));
    return " (queued " + queue_when(entry) + ")";
}

// remote_item - a remote message sent or refused, or sent with unknown outcome
std::string remote_item(const JournalItem& item, bool maildir)
{
    const Record* d = item.last(journal_letter::DEALT_WITH);
    if (d) {
        std::string what = "message # " + field(*d, 2) + (field(*d, 3) == "n" ? " was refused" : " was sent") +
                           " to network user " + quoted(text_field(*d, 6)) + ", but its ";
        bool receipt_due = field(*d, 5) == "1" && !item.has(journal_letter::RECEIPT_STORED);
        if (!item.has(journal_letter::MARKED))
            what += receipt_due ? "mark and receipt are" : "mark is";
        else
            what += "receipt is";
        return what + " not written yet: the next run writes " + (receipt_due ? "them" : "it") +
               " without sending the message again";
    }
    const Record* s = item.last(journal_letter::SENDING);
    if (s && maildir)
        return "send of unknown outcome: message # " + field(*s, 2) + " to " + quoted(text_field(*s, 5)) +
               ": the mail system can't be asked whether it arrived, so the next run sends it again, with the "
               "same Message-ID";
    if (s)
        return "send of unknown outcome: message # " + field(*s, 2) + " to network user " +
               quoted(text_field(*s, 5)) + " on \\\\" + text_field(*s, 4) +
               ": the next run looks for it in that queue and marks it when it is there, else sends it again";
    return "an unfinished hand-off of a remote message";
}

// mail_named - how a T or B record REC names its mail: the queue entry SEQ
// and when it was queued, or the Maildir file
std::string mail_named(const std::string& seq, const Record& rec, bool maildir)
{
    return maildir ? "mail " + text_field(rec, 2) : "network mail " + seq + queued_at(rec);
}

// delivery_item - network mail stored but not removed, or a store append cut short
std::string delivery_item(const std::string& seq, const JournalItem& item, bool maildir)
{
    const Record& t = item.records.front();
    std::string head = mail_named(seq, t, maildir) + " from " + quoted(text_field(t, 3)) + ": ";
    const Record* w = item.last(journal_letter::STORED);
    if (w)
        return head + "stored as message # " + field(*w, 2) + " but not yet taken out of the " +
               (maildir ? "Maildir" : "queue") + ": the next run removes it and never stores it again";
    return head + "the store's append of it was cut short: the next run keeps the message when its record is " +
           "whole, else cuts the store back and stores the mail again";
}

// bounce_item - a bounce mailed without its "#", or of unknown outcome
std::string bounce_item(const std::string& seq, const JournalItem& item, bool maildir)
{
    const Record& b = item.records.front();
    std::string head = mail_named(seq, b, maildir) + " from " + quoted(text_field(b, 3));
    head += " for remote user " + quoted(text_field(b, 7)) + ": ";
    if (maildir && item.has(journal_letter::BOUNCE_SENT))
        return head + "bounced, but its file is not removed yet: the next run removes it and bounces nothing";
    if (maildir)
        return head + "bounce of unknown outcome: the mail system can't be asked whether it arrived, so the next "
                      "run bounces again, with the same Message-ID";
    if (item.has(journal_letter::BOUNCE_SENT))
        return head + "bounced, but its \"#\" is not written yet: the next run writes it and bounces nothing";
    return head + "bounce of unknown outcome: the next run looks for it in the queue and bounces again when it is "
                  "not there";
}

}  // namespace

bool read_run_journal(const Settings& set, Journal& journal, std::string& why)
{
    std::string path;
    if (!resolve_name(set.hdrname.c_str(), path)) {
        why = std::strerror(ENOENT);
        return false;
    }
    return journal.read(path, why);
}

std::string describe_item(const std::string& key, const JournalItem& item, bool maildir)
{
    if (item.records.empty() || key.size() < 2)
        return "an empty hand-off";
    switch (key[0]) {
    case journal_key::MESSAGE:
        return remote_item(item, maildir);
    case journal_key::DELIVERY:
        return delivery_item(key.substr(1), item, maildir);
    default:
        return bounce_item(key.substr(1), item, maildir);
    }
}

std::vector<std::string> temp_files_here()
{
    std::vector<std::string> names;
    DIR* d = opendir(".");
    if (!d)
        return names;
    while (struct dirent* e = readdir(d)) {
        if (is_temp_name(e->d_name))
            names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

}  // namespace gatectl
