// queue - what waits, in both directions, with dates: remote messages of
// the store that no run has dealt with yet, the mail server's mail entries
// that begin with a control line, waiting or bounced ("#"), and the
// hand-offs that the journal holds open (sends of unknown outcome, mail
// stored but not yet removed, bounces without their "#"). On the office's
// mail system, the Maildir's mail in place of the queue's entries, each
// with the remote user it is for, read as a run reads it. An item that a
// run failed to move shows how long it has waited and how much of the
// lifetime is left, and a last line counts those items by age. Reads the
// header file, the queue (or the Maildir), the first line of each spool
// file, the journal and the retry file. Exit
// 0, or 1 when one of them can't be read.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gatectl.h"
#include "decisions.h"
#include "journal_letters.h"
#include "lan_transport.h"
#include "mail_transport.h"
#include "status_report.h"
#include "net_to_remote.h"
#include "settings.h"
#include "text_rules.h"

namespace gatectl {

namespace {

// WhatWaits - the retry file, and the ages of the items shown
struct WhatWaits {
    RetryFile retries;
    AgeCounts ages;
    // age - the line's end for the item KEY with IDENTITY, "" when it never failed
    std::string age(const Settings& set, const std::string& key, const std::vector<std::string>& identity)
    {
        const long long waited = retries.waited(key, identity);
        if (waited < 0)
            return "";
        ages.add(waited);
        return age_note(set, waited);
    }
};

// waited_age - the line's end for MAIL: the age of its delivery that
// failed, or of its bounce; "" when neither did
std::string waited_age(const Settings& set, WhatWaits& w, const IncomingMail& mail)
{
    std::string age = w.age(set, journal_key::DELIVERY + mail.key, mail.identity);
    if (age.empty())
        age = w.age(set, journal_key::BOUNCE + mail.key, mail.identity);
    return age;
}

// show_remote - the store's messages that the next run forwards; false
// when the header file can't be read
bool show_remote(const Settings& set, WhatWaits& w)
{
    std::vector<msg_header> records;
    long length = 0;
    if (!load_header_file(set, records, length))
        return false;
    int waiting = 0;
    long off = 0;
    for (const msg_header& rec : records) {
        const std::string key = journal_key::MESSAGE + std::to_string(off);
        off += static_cast<long>(MSG_HEADER_SIZE);
        if (!waiting_remote(rec))
            continue;
        ++waiting;
        std::printf("remote   #%-5d %.8s %.8s  to %s from %s re %s%s%s\n", rec.msg_num, rec.date, rec.time,
                    quoted(rec.recip).c_str(), quoted(rec.sender).c_str(), quoted(rec.subj).c_str(),
                    (rec.status & MSG_PRIVATE) ? " (private)" : "",
                    w.age(set, key, {std::to_string(rec.msg_num)}).c_str());
    }
    std::printf("%d remote message%s not yet forwarded in %s\n", waiting, waiting == 1 ? "" : "s", set.hdrname.c_str());
    return true;
}

// bounced_line - a first line whose "!" a bounce turned into "#"
bool bounced_line(const std::string& line, control_line& parsed)
{
    if (line.empty() || line[0] != '#')
        return false;
    std::string restored = "!" + line.substr(1);
    return parse_control_line(restored.c_str(), parsed);
}

// show_network - the queue's mail entries with a control line; false
// when the queue can't be read
bool show_network(const Settings& set, WhatWaits& w)
{
    std::vector<QE> entries;
    std::string why;
    if (!read_queue(set, entries, why)) {
        int err = errno;
        std::printf("gatectl: can't read the queue of %s: %s\n", server_path(set).c_str(), why.c_str());
        tell_if_held(set, err);
        return false;
    }
    int waiting = 0, bounced = 0;
    for (const QE& e : entries) {
        if (!forwarding_entry(e))
            continue;
        std::string line;
        bool got = false;
        control_line parsed;
        if (!spool_first_line(set, e, line, got, why)) {
            std::printf("network  %-6u %s  from %s: spool file %s can't be read (%s)\n", e.QE_sequence,
                        queue_when(e).c_str(), quoted(e.QE_user).c_str(), shown(e.QE_spooled_file).c_str(), why.c_str());
            continue;
        }
        if (got && parse_control_line(line.c_str(), parsed)) {
            ++waiting;
            // Its delivery failed, or its bounce: the age of whichever did.
            const std::string age = waited_age(set, w, incoming_mail(set.server_name, e));
            std::printf("network  %-6u %s  from %s to remote user %s re %s%s%s\n", e.QE_sequence,
                        queue_when(e).c_str(), quoted(e.QE_user).c_str(), quoted(parsed.remote_user).c_str(),
                        quoted(parsed.msg_topic).c_str(), parsed.privacy ? " (private)" : "", age.c_str());
        } else if (got && bounced_line(line, parsed)) {
            ++bounced;
            std::printf("bounced  %-6u %s  from %s to remote user %s re %s\n", e.QE_sequence,
                        queue_when(e).c_str(), quoted(e.QE_user).c_str(), quoted(parsed.remote_user).c_str(),
                        quoted(parsed.msg_topic).c_str());
        }
    }
    std::printf("%d network mail%s for remote users and %d bounced in the queue of %s\n", waiting,
                waiting == 1 ? "" : "s", bounced, server_path(set).c_str());
    return true;
}

// maildir_first_line - the control line a run reads first for MAIL of NET
bool maildir_first_line(MailTransport& net, const IncomingMail& mail, control_line& parsed)
{
    DosFile file;
    char line[128] = "";
    return net.open_text(mail, file, false) && file.gets(line, sizeof line) && parse_control_line(line, parsed);
}

// show_maildir - the Maildir's mail and the remote user each is for;
// false when the Maildir can't be read
bool show_maildir(const Settings& set, WhatWaits& w)
{
    StatusReport unused;
    MailTransport net(set, unused);
    int waiting = 0;
    bool read = net.walk([&](const IncomingMail& mail) {
        ++waiting;
        control_line parsed;
        const std::string name = shown(mail.place.substr(set.maildir.size() + 1));
        if (!maildir_first_line(net, mail, parsed))
            std::printf("maildir  %s  can't be read\n", name.c_str());
        else if (!mail.unfit.empty())
            std::printf("maildir  %s  from %s: can't be stored (%s)%s\n", name.c_str(), quoted(mail.sender).c_str(),
                        mail.unfit.c_str(), waited_age(set, w, mail).c_str());
        else
            std::printf("maildir  %s  from %s to remote user %s re %s%s%s\n", name.c_str(),
                        quoted(mail.sender).c_str(), quoted(parsed.remote_user).c_str(),
                        quoted(parsed.msg_topic).c_str(), parsed.privacy ? " (private)" : "",
                        waited_age(set, w, mail).c_str());
    });
    if (!read) {
        std::printf("gatectl: can't read the Maildir %s: %s\n", set.maildir.c_str(), net.failure().c_str());
        return false;
    }
    std::printf("%d mail%s in the Maildir %s\n", waiting, waiting == 1 ? "" : "s", set.maildir.c_str());
    return true;
}

// show_journal - the hand-offs the journal holds open; false when it can't be read
bool show_journal(const Settings& set)
{
    Journal journal;
    std::string why;
    if (!read_run_journal(set, journal, why)) {
        std::printf("gatectl: can't read the journal %s: %s\n", journal.path().c_str(), why.c_str());
        return false;
    }
    for (const auto& item : journal.items())
        std::printf("journal  %s\n",
                    shown(describe_item(item.first, item.second, set.transport == "sendmail")).c_str());
    size_t open = journal.items().size();
    std::printf("%zu hand-off%s open in the journal %s\n", open, open == 1 ? "" : "s", journal.path().c_str());
    return true;
}

}  // namespace

int queue_command(const Settings& set)
{
    WhatWaits w;
    std::string why;
    bool ok = read_retry_file(set, w.retries, why);
    if (!ok)
        std::printf("gatectl: can't read the retry file %s: %s\n", w.retries.path().c_str(), why.c_str());
    ok = show_remote(set, w) && ok;
    if (set.transport == "sendmail") {
        ok = show_maildir(set, w) && ok;
    } else if (set.server_name.empty()) {
        std::printf("gatectl: no mail server: this machine is logged in to no server and -s names none\n");
        ok = false;
    } else {
        ok = show_network(set, w) && ok;
    }
    ok = show_journal(set) && ok;
    w.ages.print(set);
    return ok ? 0 : 1;
}

}  // namespace gatectl
