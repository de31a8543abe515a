// gatectl dry-run against the run it predicts, over offices made at random
// from seeds (random_office): in each office the dry run with the office's
// options, then postgate with the same options, environment and frozen
// clock. What the dry run printed must be what the run then did:
//   - its "record:" line is the run's system-log record after the header;
//   - each "remote   #N" line agrees with record N's forwarded mark
//     afterwards, and every record it names no line for keeps its status;
//   - each receipt line names a new record K that is a receipt for the
//     message of the line above; each "store as message #K for R" line a
//     new record K for R from the entry's sender; no other record is new
//     but the receipts that journal lines say the run still owes;
//   - each "network  SEQ" line agrees with the queue afterwards (entry
//     removed, "#" over its control line, left as it was), and every entry
//     it names no line for is left as it was;
//   - the mail that reached the queue is the mail the lines name, and the
//     "report:" line tells whether a mail "POSTGATE Status" reached it.
//
// The same over offices of the office's mail system (make_random_mail_office),
// where the network is a fake sendmail and a Maildir:
//   - each "network  new/NAME" line agrees with the Maildir afterwards (the
//     file removed, or left as it was), and a stored mail is stored for
//     the remote user it was made for, from its sender, with its text
//     decoded;
//   - the calls of sendmail are the hand-offs the lines name: each forward
//     with its message's subject, each bounce ("handed to sendmail for
//     ADDRESS") with an empty envelope sender, and the report.
// The dry run can't know that sendmail will fail for an address (the fake
// does for those an office of kind refusing_sendmail names): it predicts
// a hand-off there, and the run's call of sendmail must then fail as the
// run says failures go: the message stays unmarked without its receipt
// (the records after it numbered one lower), the mail stays in the
// Maildir, the record counts them as failed with status 75.
//
// The offices are spread over shards that ctest runs side by side. Each
// shard stops after the first few offices that differ, printing the seed
// and both outputs; at its end it prints the seeds that differed.
// Environment (for both networks):
//   PG_DRY_RUN_OFFICES  how many seeds (0 to N-1) are tried
//   PG_DRY_RUN_SEED     try this one seed only (in shard 0)
//   PG_DRY_RUN_SHOWN    offices that differ before a shard stops
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mail_system_office.h"
#include "random_office.h"
#include "run_record.h"
#include "testkit.h"
#include "text_rules.h"

namespace {

#ifdef PG_SANITIZED
// Under the sanitizers each run is several times slower: fewer offices.
constexpr int DEFAULT_OFFICES = 90;
constexpr int DEFAULT_MAIL_OFFICES = 45;
#else
constexpr int DEFAULT_OFFICES = 300;
constexpr int DEFAULT_MAIL_OFFICES = 150;
#endif
constexpr int SHARDS = 15;
constexpr int DEFAULT_SHOWN = 3;

constexpr uint8_t FORWARDED = 0x80;
constexpr uint8_t PRIVATE = 0x01;

int env_number(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}



std::vector<std::string> split(const std::string& line, char sep)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, sep);)
        fields.push_back(f);
    return fields;
}

// QueueEntry - one entry as `net queue` lists it
struct QueueEntry {
    std::string user, dest, comment;
    bool bounced = false;   // its spool file begins with "#"
};

// Office - what the checker reads of an office: the store's records and
// message file, and the queue by sequence number
// Call - one call of the mail system's fake sendmail
struct Call {
    std::vector<std::string> argv;
    std::string message;
};

// OfficeState - what the checker reads of an office: the store's records
// and message file, and the network: the queue by sequence number, or
// the Maildir's mails by place and the calls of sendmail
struct OfficeState {
    std::vector<testkit::HeaderRecord> records;
    std::string msg;
    std::map<std::string, QueueEntry> queue;
    std::set<std::string> maildir;
    std::vector<Call> handed;
};

void read_store(const std::string& dir, OfficeState& s)
{
    s.records = testkit::header_records(testkit::read_if_any(dir + "/pcplus.hdr"));
    s.msg = testkit::read_if_any(dir + "/pcplus.msg");
}

OfficeState read_office(const std::string& dir)
{
    OfficeState s;
    read_store(dir, s);
    std::vector<std::string> env = {"LANTASTIC_ROOT=" + dir + "/lan", "PATH=/usr/bin:/bin"};
    testkit::Run r = testkit::run(testkit::bin("net"), {"queue", "\\\\MAILSRV"}, dir, env);
    // Without a login (an office that stops at start-up) net lists nothing.
    for (const std::string& line : testkit::lines_of(r.status == 0 ? r.out : "")) {
        std::vector<std::string> f = split(line, '\t');
        if (f.size() >= 10)
            s.queue[f[1]] = QueueEntry{f[4], f[5], f[6], f[9] == "bounced"};
    }
    return s;
}

// read_mail_office - the store, the Maildir and the calls of sendmail in
// mail-system office DIR
OfficeState read_mail_office(const std::string& dir)
{
    OfficeState s;
    read_store(dir, s);
    for (const char* folder : {"new", "cur"}) {
        // An office whose Maildir lacks a folder stops at start-up.
        if (testkit::exists(dir + "/Maildir/" + folder))
            for (const std::string& name : testkit::list_dir(dir + "/Maildir/" + folder))
                s.maildir.insert(std::string(folder) + "/" + name);
    }
    for (int n = 1; testkit::exists(dir + "/handed/" + std::to_string(n) + ".mail"); ++n) {
        Call call;
        call.argv = split(testkit::read_file(dir + "/handed/" + std::to_string(n) + ".argv"), '\n');
        call.message = testkit::read_file(dir + "/handed/" + std::to_string(n) + ".mail");
        s.handed.push_back(call);
    }
    return s;
}

std::string text_of(const OfficeState& s, const testkit::HeaderRecord& r)
{
    return r.offset + static_cast<size_t>(r.len) <= s.msg.size() ? s.msg.substr(r.offset, r.len) : "";
}

// mail_key - a queue entry as the checker compares new mail: addressee and comment
std::string mail_key(const std::string& dest, const std::string& comment) { return dest + " | " + comment; }

// queued_comment - the comment a forwarded message's mail gets: net is
// given the first 31 bytes of "To Procomm User: RECIP", double quotes as
// apostrophes and control bytes as blanks
std::string queued_comment(const std::string& recip)
{
    std::string c = ("To Procomm User: " + recip).substr(0, 31);
    for (char& ch : c) {
        if (ch == '"')
            ch = '\'';
        else if (static_cast<unsigned char>(ch) < 0x20)
            ch = ' ';
    }
    return c;
}

// queued_dest - a network user's name as the queue holds it (16 bytes)
std::string queued_dest(const std::string& user) { return user.substr(0, 16); }

// What the dry run says of one remote message.
enum class RemoteSays { forward, refuse, expire, mark_only, unmark, left, journal };

struct RemoteLine {
    RemoteSays says = RemoteSays::left;
    std::string user;   // the network user a forward goes to
    bool dead = false;  // a dead letter
};

struct Receipt {
    int answered = 0;   // the number of the message it answers
    std::string to;
    int num = 0;
};

// What the dry run says of one network mail.
enum class NetworkSays { store, bounce_mailed, bounce_marked, removed, left, journal };

struct NetworkLine {
    NetworkSays says = NetworkSays::left;
    std::string user;   // the bounce's addressee
    std::string recip;  // the stored message's recipient
    int num = 0;
    bool is_private = false;
};

// Send - a hand-off the dry run's lines name: a forward of message
// MESSAGE to network user TO, or a bounce of network mail SEQ to TO
struct Send {
    bool forward = false;
    std::string to;
    int message = 0;
    std::string seq;
};

// Prediction - the dry run's lines as the checker uses them
struct Prediction {
    std::string record;
    std::map<int, RemoteLine> remote;
    std::vector<Receipt> receipts;
    std::map<std::string, NetworkLine> network;
    std::set<int> journal_marks;      // messages the journal's recovery marks
    std::multiset<int> journal_receipts;   // messages it still owes a receipt
    std::set<std::string> journal_gone;     // entries it takes out of the queue
    std::set<std::string> journal_hashed;   // entries it puts "#" over
    std::set<int> journal_messages;         // every message a journal line names
    std::set<std::string> journal_entries;  // every entry a journal line names
    bool report_mailed = false;
    std::string report_to;
    std::vector<Send> sends;           // the hand-offs, in order, report aside
};

int number(const std::string& digits) { return std::atoi(digits.c_str()); }

// maildir_key - the journal's key of the mail at PLACE: the hexadecimal
// digits of its unique name (the name without the Maildir's ":2," flags);
// a recovery line still names the mail by it
std::string maildir_key(const std::string& place)
{
    std::string name = place.substr(place.find('/') + 1);
    return testkit::journal_hex(name.substr(0, name.find(':')));
}

void read_journal_line(const std::string& line, Prediction& p)
{
    std::smatch m;
    static const std::regex message(R"re(^journal:  message # (-?\d+) was (sent|refused) .*but its (.*) not written)re");
    static const std::regex unknown(R"re(^journal:  send of unknown outcome: message # (-?\d+) )re");
    static const std::regex entry(R"re(^journal:  network mail (\S+) )re");
    // On the mail system a mail is named by its place; the journal keys it
    // by its name.
    static const std::regex mail(R"re(^journal:  mail (\S+) from )re");
    if (std::regex_search(line, m, message)) {
        int n = number(m[1]);
        p.journal_messages.insert(n);
        p.journal_marks.insert(n);
        if (m[3].str().find("receipt") != std::string::npos)
            p.journal_receipts.insert(n);
    } else if (std::regex_search(line, m, unknown)) {
        p.journal_messages.insert(number(m[1]));
    } else if (std::regex_search(line, m, entry) || std::regex_search(line, m, mail)) {
        const std::string key = line.rfind("journal:  mail ", 0) == 0 ? maildir_key(m[1]) : m[1].str();
        p.journal_entries.insert(key);
        if (line.find("not yet taken out of the ") != std::string::npos)
            p.journal_gone.insert(key);
        if (line.find("bounced, but its \"#\" is not written") != std::string::npos ||
            line.find("bounced, but its file is not removed") != std::string::npos)
            p.journal_hashed.insert(key);
    }
}

void read_remote_line(const std::string& line, Prediction& p, int& last_remote)
{
    std::smatch m;
    static const std::regex head(R"re(^remote   #(-?\d+) for )re");
    static const std::regex forward(R"re(forward to network user "(.*)", mark forwarded$)re");
    if (!std::regex_search(line, m, head))
        return;
    int n = number(m[1]);
    last_remote = n;
    RemoteLine r;
    if (std::regex_search(line, m, forward)) {
        r.says = RemoteSays::forward;
        r.user = m[1];
        r.dead = line.find("no alias, dead letter; ") != std::string::npos;
        p.sends.push_back({true, r.user, n, ""});
    } else if (line.find("refuse (NOFWD alias), mark forwarded") != std::string::npos) {
        r.says = RemoteSays::refuse;
    } else if (line.find("give up, tell its sender in a receipt, mark forwarded") != std::string::npos) {
        r.says = RemoteSays::expire;
    } else if (line.find("mark forwarded without sending") != std::string::npos) {
        r.says = RemoteSays::mark_only;
    } else if (line.find("take the forwarded mark off") != std::string::npos) {
        r.says = RemoteSays::unmark;
    } else if (line.find("settled by the journal first") != std::string::npos) {
        r.says = RemoteSays::journal;
    }
    p.remote[n] = r;
}

void read_network_line(const std::string& line, Prediction& p)
{
    std::smatch m;
    // A queue entry by its number, a Maildir's mail by its place.
    static const std::regex head(R"re(^network  (\S+) from )re");
    static const std::regex mailed(R"re("Mail Address Error" mailed to "(.*)"$)re");
    static const std::regex handed(R"re(bounce: "Mail Address Error" handed to sendmail for "(.*)", the mail removed$)re");
    // A mail given up after its lifetime goes back to its sender so.
    static const std::regex returned(
        R"re(returned to "(.*)" \("Mail Address Error"( handed to sendmail)?\), ("#" over the control line|the mail removed)$)re");
    static const std::regex store(
        R"re(store as message #(-?\d+) for "(.*)"( \(private\))?, remove the (entry|mail)$)re");
    if (!std::regex_search(line, m, head))
        return;
    std::string seq = m[1];
    NetworkLine n;
    if (std::regex_search(line, m, store)) {
        n.says = NetworkSays::store;
        n.num = number(m[1]);
        n.recip = m[2];
        n.is_private = m[3].matched;
    } else if (std::regex_search(line, m, mailed) || std::regex_search(line, m, handed) ||
               std::regex_search(line, m, returned)) {
        n.says = NetworkSays::bounce_mailed;
        n.user = m[1];
        p.sends.push_back({false, n.user, 0, seq});
    } else if (line.find("given up, the mail removed") != std::string::npos ||
               line.find("the mail is removed") != std::string::npos ||
               line.find("(-u1), the mail removed") != std::string::npos) {
        n.says = NetworkSays::removed;
    } else if (line.find("given up, \"#\" over the control line") != std::string::npos ||
               line.find("\"#\" over the control line, not returned to") != std::string::npos) {
        n.says = NetworkSays::bounce_marked;
    } else if (line.find("bounce: \"#\" over the control line, no bounce sent") != std::string::npos) {
        n.says = NetworkSays::bounce_marked;
    } else if (line.find("settled by the journal first") != std::string::npos) {
        n.says = NetworkSays::journal;
    }
    p.network[seq] = n;
}

Prediction read_prediction(const std::string& out)
{
    Prediction p;
    std::smatch m;
    static const std::regex receipt(R"re(^          receipt for "(.*)" stored as message #(-?\d+)$)re");
    static const std::regex report(R"re(^report:   mailed to network user "(.*)"$)re");
    static const std::regex recovered(R"re(^recovery: message # (-?\d+))re");
    int last_remote = 0;
    for (const std::string& line : testkit::lines_of(out)) {
        if (line.rfind("record:   ", 0) == 0)
            p.record = line.substr(10);
        else if (line.rfind("journal:  ", 0) == 0)
            read_journal_line(line, p);
        else if (line.rfind("remote   #", 0) == 0)
            read_remote_line(line, p, last_remote);
        else if (std::regex_search(line, m, recovered))
            last_remote = number(m[1]);   // the receipt lines below it are that message's
        else if (line.rfind("network  ", 0) == 0)
            read_network_line(line, p);
        else if (std::regex_search(line, m, receipt))
            p.receipts.push_back({last_remote, m[1], number(m[2])});
        else if (std::regex_search(line, m, report)) {
            p.report_mailed = true;
            p.report_to = m[1];
        }
    }
    return p;
}

// Check - the differences found in one office, one line each
struct Check {
    std::vector<std::string> faults;
    void fault(const std::string& what) { faults.push_back(what); }
};

std::string status_text(unsigned status)
{
    char buf[8];
    (void)std::snprintf(buf, sizeof buf, "0x%02X", status);
    return buf;
}

// check_marks - each record's status afterwards against what the dry run
// said of it; a message of FAILING, whose forward fails, stays as it was
void check_marks(const Prediction& p, const OfficeState& before, const OfficeState& after, const std::set<int>& failing,
                 Check& c)
{
    if (after.records.size() < before.records.size()) {
        c.fault("the header file lost records: " + std::to_string(before.records.size()) + " before, " +
                std::to_string(after.records.size()) + " after");
        return;
    }
    for (size_t i = 0; i < before.records.size(); ++i) {
        const testkit::HeaderRecord& was = before.records[i];
        unsigned now = after.records[i].status;
        std::string label = "record #" + std::to_string(was.num) + " (status " + status_text(was.status) + " before, " +
                            status_text(now) + " after): ";
        auto it = p.remote.find(was.num);
        bool marked = (now & FORWARDED) != 0;
        // What the journal's recovery does comes from its line; the pass
        // leaves the message alone.
        // A pass that takes the mark off again (-u2) says so in a line of its own.
        const bool unmarked = it != p.remote.end() && it->second.says == RemoteSays::unmark;
        if (((it != p.remote.end() && it->second.says == RemoteSays::journal) || p.journal_messages.count(was.num)) &&
            !unmarked) {
            if (p.journal_marks.count(was.num) && !marked)
                c.fault(label + "the journal's recovery should have marked it");
            continue;
        }
        if (it == p.remote.end()) {
            if (now != was.status)
                c.fault(label + "the dry run names no line for it, but its status changed");
            continue;
        }
        if (failing.count(was.num)) {
            if (now != was.status)
                c.fault(label + "its forward to \"" + it->second.user + "\" fails, but its status changed");
            continue;
        }
        switch (it->second.says) {
        case RemoteSays::forward:
        case RemoteSays::refuse:
        case RemoteSays::expire:
        case RemoteSays::mark_only:
            if (!marked)
                c.fault(label + "the dry run says it is marked forwarded, the run left it unmarked");
            break;
        case RemoteSays::unmark:
            if (marked)
                c.fault(label + "the dry run says its mark is taken off, the run left it marked");
            break;
        default:
            if (now != was.status)
                c.fault(label + "the dry run says it is left as it is, the run changed its status");
            break;
        }
    }
}

// is_receipt_for - whether R, with TEXT, is a receipt for message
// ANSWERED; one that says it was forwarded when FORWARDED is 1, not
// forwarded when it is 0, either when it is -1
bool is_receipt_for(const testkit::HeaderRecord& r, const std::string& text, const testkit::HeaderRecord& answered,
                    int forwarded = -1)
{
    std::string opening = "Your mail message to \"" + answered.recip + "\" regarding \"" + answered.subj + "\" was ";
    std::string verdict = forwarded < 0 ? "" : forwarded ? "forwarded\r" : "not forwarded\r";
    return r.sender == "POSTGATE" && r.subj == "Mail Forwarding" && r.recip == answered.sender &&
           text.rfind(opening + verdict, 0) == 0;
}

const testkit::HeaderRecord* record_numbered(const std::vector<testkit::HeaderRecord>& records, int num)
{
    for (const testkit::HeaderRecord& r : records)
        if (r.num == num)
            return &r;
    return nullptr;
}

std::string describe_record(const OfficeState& s, const testkit::HeaderRecord& r)
{
    std::string text = text_of(s, r);
    return "#" + std::to_string(r.num) + " from \"" + shown(r.sender) + "\" to \"" + shown(r.recip) + "\" \"" +
           shown(r.subj) + "\" status " + status_text(r.status) + " (" + shown(text.substr(0, 60)) + ")";
}

// Besides - what the checker knows of an office besides the dry run's
// lines: who sent each network mail, and the forwards that the network
// refuses although the dry run can't know it (the mail system's sendmail
// failing for an address): those messages stay unmarked, their receipts
// are never stored, and every record the run adds after one takes the
// number below the one the dry run gave it
struct Besides {
    std::function<std::string(const std::string& seq)> sender;
    std::set<int> failing;   // messages whose forward fails
    std::set<int> voided;    // the numbers of their receipts

    int renumbered(int num) const
    {
        return num - static_cast<int>(std::distance(voided.begin(), voided.lower_bound(num)));
    }
};

// voided_receipts - the numbers of the receipts for B's failing messages
std::set<int> voided_receipts(const Prediction& p, const Besides& b)
{
    std::set<int> v;
    for (const Receipt& r : p.receipts)
        if (b.failing.count(r.answered))
            v.insert(r.num);
    return v;
}

// check_new_records - the records the run added against the receipts and
// stores the dry run numbered, and the receipts the journal still owes
void check_new_records(const Prediction& p, const OfficeState& before, const OfficeState& after, const Besides& b,
                       Check& c)
{
    std::vector<testkit::HeaderRecord> added;
    for (size_t i = before.records.size(); i < after.records.size(); ++i)
        added.push_back(after.records[i]);
    std::set<int> claimed;
    for (Receipt r : p.receipts) {
        if (b.failing.count(r.answered))
            continue;
        r.num = b.renumbered(r.num);
        const testkit::HeaderRecord* got = record_numbered(added, r.num);
        const testkit::HeaderRecord* answered = record_numbered(before.records, r.answered);
        std::string label = "receipt for \"" + r.to + "\" stored as message #" + std::to_string(r.num) + ": ";
        auto line = p.remote.find(r.answered);
        int forwarded = line == p.remote.end() ? -1 : (line->second.says == RemoteSays::refuse || line->second.says == RemoteSays::expire) ? 0 : 1;
        if (!got) {
            c.fault(label + "the run added no record with that number");
        } else if (!answered || !is_receipt_for(*got, text_of(after, *got), *answered, forwarded)) {
            c.fault(label + "record #" + std::to_string(r.num) + " is " + describe_record(after, *got));
        }
        claimed.insert(r.num);
    }
    for (const auto& [seq, n] : p.network) {
        if (n.says != NetworkSays::store)
            continue;
        const int num = b.renumbered(n.num);
        const testkit::HeaderRecord* got = record_numbered(added, num);
        std::string sender = b.sender(seq);
        std::string label = "network " + seq + " stored as message #" + std::to_string(num) + " for \"" + n.recip +
                            "\": ";
        bool right = got && shown(got->recip) == n.recip && shown(got->sender) == shown(sender.substr(0, 31)) &&
                     (got->status & FORWARDED) && ((got->status & PRIVATE) != 0) == n.is_private;
        if (!got)
            c.fault(label + "the run added no record with that number");
        else if (!right)
            c.fault(label + "record #" + std::to_string(num) + " is " + describe_record(after, *got));
        claimed.insert(num);
    }
    std::multiset<int> owed = p.journal_receipts;
    for (const testkit::HeaderRecord& r : added) {
        if (claimed.count(r.num))
            continue;
        bool paid = false;
        for (auto it = owed.begin(); it != owed.end() && !paid; ++it) {
            const testkit::HeaderRecord* answered = record_numbered(before.records, *it);
            if (answered && is_receipt_for(r, text_of(after, r), *answered)) {
                owed.erase(it);
                paid = true;
            }
        }
        if (!paid)
            c.fault("the run added record " + describe_record(after, r) + ", which the dry run names nowhere");
    }
}

// check_queue - each entry afterwards against what the dry run said of it
void check_queue(const Prediction& p, const OfficeState& before, const OfficeState& after, Check& c)
{
    for (const auto& [seq, was] : before.queue) {
        auto now = after.queue.find(seq);
        bool there = now != after.queue.end();
        bool hashed = there && now->second.bounced;
        std::string label = "network " + seq + " from \"" + was.user + "\" (" + (there ? (hashed ? "bounced" : "in the queue") : "gone") +
                            " after): ";
        auto it = p.network.find(seq);
        NetworkSays says = it == p.network.end() ? NetworkSays::left : it->second.says;
        if (says == NetworkSays::journal || p.journal_entries.count(seq)) {
            if (p.journal_gone.count(seq) && there)
                c.fault(label + "the journal's recovery should have taken it out of the queue");
            if (p.journal_hashed.count(seq) && !hashed)
                c.fault(label + "the journal's recovery should have put \"#\" over its control line");
            continue;
        }
        switch (says) {
        case NetworkSays::store:
            if (there)
                c.fault(label + "the dry run says it is stored and removed");
            break;
        case NetworkSays::bounce_mailed:
        case NetworkSays::bounce_marked:
            if (!hashed)
                c.fault(label + "the dry run says \"#\" goes over its control line");
            break;
        case NetworkSays::removed:
            if (there)
                c.fault(label + "the dry run says it is removed");
            break;
        default:
            if (!there || hashed != was.bounced)
                c.fault(label + (it == p.network.end() ? "the dry run names no line for it, but it changed"
                                                       : "the dry run says it is left in the queue as it is"));
            break;
        }
    }
}

std::string listing(const std::multiset<std::string>& mails)
{
    std::string s;
    for (const std::string& m : mails)
        s += "\n      " + m;
    return s.empty() ? " none" : s;
}

// check_mail - the mail that reached the queue against the mail the dry
// run's lines name, and the report
void check_mail(const Prediction& p, const OfficeState& before, const OfficeState& after, Check& c)
{
    std::multiset<std::string> got, named;
    for (const Send& s : p.sends) {
        const testkit::HeaderRecord* r = s.forward ? record_numbered(before.records, s.message) : nullptr;
        named.insert(s.forward ? mail_key(queued_dest(s.to), queued_comment(r ? r->recip : ""))
                               : mail_key(queued_dest(s.to), "Mail Address Error"));
    }
    std::vector<std::string> reports;
    for (const auto& [seq, e] : after.queue) {
        if (before.queue.count(seq))
            continue;
        if (e.comment == "POSTGATE Status")
            reports.push_back(e.dest);
        else
            got.insert(mail_key(e.dest, e.comment));
    }
    if (got != named)
        c.fault("new mail in the queue:" + listing(got) + "\n    the dry run's lines name:" + listing(named));
    if (p.report_mailed && (reports.size() != 1 || reports[0] != queued_dest(p.report_to)))
        c.fault("report: the dry run says it is mailed to \"" + p.report_to + "\", the run mailed " +
                std::to_string(reports.size()) + (reports.empty() ? "" : " to \"" + reports[0] + "\""));
    if (!p.report_mailed && !reports.empty())
        c.fault("report: the dry run says it is not mailed, the run mailed it to \"" + reports[0] + "\"");
}

// check_record - the dry run's record line against the run's logged one
void check_record(const Prediction& p, const std::vector<std::string>& logged, int status, Check& c)
{
    if (logged.size() != 1) {
        c.fault("the run sent " + std::to_string(logged.size()) + " records to the log, want 1");
        return;
    }
    size_t at = logged[0].find("]: ");
    std::string record = at == std::string::npos ? logged[0] : logged[0].substr(at + 3);
    if (record != p.record)
        c.fault("record: the dry run says \"" + p.record + "\"\n    the run logged \"" + record + "\"");
    // The status ends the counts; a first failure's cause may follow it.
    std::string want = "exit status " + std::to_string(status);
    size_t status_at = p.record.rfind("exit status ");
    std::string said = status_at == std::string::npos ? "" : p.record.substr(status_at);
    if (said.substr(0, said.find(',')) != want)
        c.fault("the run ended with status " + std::to_string(status) + ", the dry run's record says \"" + p.record +
                "\"");
}

std::string joined(const std::vector<std::string>& words)
{
    std::string s;
    for (const std::string& w : words)
        s += (s.empty() ? "" : " ") + w;
    return s;
}

std::string indented(const std::string& text)
{
    std::string s;
    for (const std::string& line : testkit::lines_of(text))
        s += "    " + line + "\n";
    return s;
}

// Trial - one office made, its dry run and its run, and what the checker
// read of the office before and after
struct Trial {
    testkit::Scratch scratch;
    random_office::RandomOffice office;
    OfficeState before, after;
    testkit::Run dry, run;
    std::vector<std::string> logged;   // what the run sent to the system log
};

// run_trial - office SEED made by MAKE, read by READ before the dry run
// and after the run
void run_trial(Trial& t, unsigned seed,
               random_office::RandomOffice (*make)(unsigned, const std::string&),
               OfficeState (*read)(const std::string&))
{
    std::string dir = t.scratch.path("office");
    mkdir(dir.c_str(), 0700);
    t.office = make(seed, dir);
    std::vector<std::string> env = random_office::office_env(dir, t.office, testkit::bin(""));
    std::vector<std::string> dry_args = {"dry-run"};
    dry_args.insert(dry_args.end(), t.office.options.begin(), t.office.options.end());
    t.before = read(dir);
    t.dry = testkit::run(testkit::bin("gatectl"), dry_args, dir, env);
    testkit::LogSocket log(t.scratch.path("log"));
    env.push_back(std::string(LOG_SOCKET_VARIABLE) + "=" + t.scratch.path("log"));
    t.run = testkit::run(testkit::bin("postgate"), t.office.options, dir, env);
    t.after = read(dir);
    t.logged = log.lines();
}

// failure_text - "" when C found nothing, else the seed, the differences
// and both outputs
std::string failure_text(unsigned seed, const Trial& t, const Check& c)
{
    if (c.faults.empty())
        return "";
    const random_office::RandomOffice& office = t.office;
    std::string text = "seed " + std::to_string(seed) + " (" + random_office::kind_name(office.kind) +
                       (office.note.empty() ? "" : ": " + office.note) + "), options: " + joined(office.options) + "\n";
    for (const std::string& f : c.faults)
        text += "  " + f + "\n";
    text += "  gatectl dry-run " + joined(office.options) + ":\n" + indented(t.dry.out + t.dry.err);
    text += "  postgate " + joined(office.options) + " ended with " + std::to_string(t.run.status) + ":\n" +
            indented(t.run.out + t.run.err);
    return text;
}

// try_office - LAN office SEED made, dry run, run and check; "" when the
// run did what the dry run said, else the differences and both outputs
std::string try_office(unsigned seed)
{
    Trial t;
    run_trial(t, seed, random_office::make_random_office, read_office);
    Check c;
    if (t.dry.status != 0)
        c.fault("gatectl dry-run ended with " + std::to_string(t.dry.status));
    Prediction p = read_prediction(t.dry.out);
    check_record(p, t.logged, t.run.status, c);
    check_marks(p, t.before, t.after, {}, c);
    Besides besides;
    const OfficeState& before = t.before;
    besides.sender = [&before](const std::string& seq) {
        auto entry = before.queue.find(seq);
        return entry == before.queue.end() ? std::string("?") : entry->second.user;
    };
    check_new_records(p, t.before, t.after, besides, c);
    check_queue(p, t.before, t.after, c);
    check_mail(p, t.before, t.after, c);
    return failure_text(seed, t, c);
}

// The mail system. A Maildir's mail is named by its place ("new/NAME");
// the journal keys it by maildir_key.

// Failing - the dry run's hand-offs that the mail system refuses: the
// forwards (by message) and bounces (by place) to an address that the
// office's sendmail fails for, in the order the run makes them
struct Failing {
    std::set<int> messages;
    std::set<std::string> places;
    int forwards = 0, dead = 0, bounces = 0;   // a dead letter's forward counts in both
    int first_status = 0;   // the status of the first that fails
};

Failing failing_sends(const Prediction& p, const std::map<std::string, int>& refused)
{
    Failing f;
    for (const Send& s : p.sends) {
        auto it = refused.find(s.to);
        if (it == refused.end())
            continue;
        if (f.first_status == 0)
            f.first_status = it->second;
        if (!s.forward) {
            f.places.insert(s.seq);
            ++f.bounces;
            continue;
        }
        f.messages.insert(s.message);
        ++f.forwards;
        auto line = p.remote.find(s.message);
        f.dead += line != p.remote.end() && line->second.dead;
    }
    return f;
}

// expected_record - the dry run's record once F's hand-offs fail: each
// counted as failed in place of forwarded (and a dead letter) or bounced;
// the run then leaves work (status 75) and names a first failure: the dry
// run's (in CAUSE, "" when it knew of none) or the first of F's, whichever
// came first. The record is returned without its cause.
std::string expected_record(const std::string& record, const Failing& f, std::string& cause)
{
    static const std::regex cause_part(", first failure: (.*)$");
    std::smatch c;
    cause = std::regex_search(record, c, cause_part) ? c[1].str() : "";
    if (f.first_status == 0)
        return record.substr(0, record.size() - (cause.empty() ? 0 : c[0].length()));
    static const std::regex counts(
        R"re(^forwarded (\d+), dead letters (\d+), refused (\d+), delivered (\d+), bounced (\d+), (expired \d+, )?failed (\d+), exit status (\d+)(, first failure: .*)?$)re");
    std::smatch m;
    if (!std::regex_match(record, m, counts))
        return record;
    std::string text = "forwarded " + std::to_string(number(m[1]) - f.forwards) + ", dead letters " +
                       std::to_string(number(m[2]) - f.dead) + ", refused " + m[3].str() + ", delivered " +
                       m[4].str() + ", bounced " + std::to_string(number(m[5]) - f.bounces) + ", " + m[6].str() +
                       "failed " + std::to_string(number(m[7]) + f.forwards + f.bounces) + ", exit status 75";
    return text;
}

// check_mail_record - the run's logged record against the dry run's
// adjusted for F; its first failure the dry run's, or sendmail's with the
// status of the first refused hand-off
void check_mail_record(const Prediction& p, const Failing& f, const std::vector<std::string>& logged, int status,
                       Check& c)
{
    std::string cause;
    Prediction adjusted = p;
    adjusted.record = expected_record(p.record, f, cause);
    if (logged.size() != 1) {
        check_record(adjusted, logged, status, c);
        return;
    }
    std::string record = logged[0].substr(logged[0].find("]: ") == std::string::npos ? 0 : logged[0].find("]: ") + 3);
    std::set<std::string> causes;
    if (!cause.empty())
        causes.insert(cause);
    if (f.first_status != 0)
        causes.insert("sendmail failed with status " + std::to_string(f.first_status));
    const std::string head = adjusted.record + ", first failure: ";
    const bool right = causes.empty() ? record == adjusted.record
                                      : record.rfind(head, 0) == 0 && causes.count(record.substr(head.size()));
    if (!right) {
        std::string want = adjusted.record;
        for (const std::string& one : causes)
            want += (one == *causes.begin() ? ", first failure: " : " or ") + one;
        c.fault("record: the dry run says \"" + p.record + "\"" +
                (f.first_status ? ", with the hand-offs sendmail refuses failed \"" + want + "\"" : "") +
                "\n    the run logged \"" + record + "\"");
    }
    adjusted.record = record;
    check_record(adjusted, logged, status, c);
}

// line_for - the dry run's line of the mail at PLACE, or nullptr
const NetworkLine* line_for(const Prediction& p, const std::string& place)
{
    auto it = p.network.find(place);
    if (it == p.network.end())
        it = p.network.find(maildir_key(place));
    return it == p.network.end() ? nullptr : &it->second;
}

// check_maildir - each mail afterwards against what the dry run said of
// it: removed when stored, bounced (unless sendmail refused the bounce)
// or dropped; left as it was otherwise
void check_maildir(const Prediction& p, const Failing& f, const OfficeState& before, const OfficeState& after,
                   Check& c)
{
    for (const std::string& place : before.maildir) {
        const bool there = after.maildir.count(place) != 0;
        const std::string key = maildir_key(place);
        const std::string label = "mail " + place + " (" + (there ? "still there" : "gone") + " after): ";
        const NetworkLine* line = line_for(p, place);
        NetworkSays says = line ? line->says : NetworkSays::left;
        if (says == NetworkSays::journal || p.journal_entries.count(key)) {
            if (p.journal_gone.count(key) && there)
                c.fault(label + "the journal's recovery should have removed it");
            continue;
        }
        bool goes = says == NetworkSays::store || says == NetworkSays::bounce_marked || says == NetworkSays::removed ||
                    (says == NetworkSays::bounce_mailed && !f.places.count(place));
        if (goes && there)
            c.fault(label + (says == NetworkSays::store ? "the dry run says it is stored and removed"
                                                         : "the dry run says it is removed"));
        if (!goes && !there)
            c.fault(label + (!line ? "the dry run names no line for it, but it went"
                                   : says == NetworkSays::bounce_mailed ? "sendmail refused its bounce, but it went"
                                                                        : "the dry run says it stays"));
    }
}

// header_of - the value of header NAME in MESSAGE ("" when none)
std::string header_of(const std::string& message, const std::string& name)
{
    const std::string head = message.substr(0, message.find("\n\n"));
    size_t at = head.rfind(name + ": ", 0) == 0 ? 0 : head.find("\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    at += (at == 0 ? 0 : 1) + name.size() + 2;
    return head.substr(at, head.find('\n', at) - at);
}

// call_key - one call of sendmail as the checker compares them: what it
// is (from its envelope sender and subject) and to whom
std::string call_key(const Call& call)
{
    const std::string to = call.argv.empty() ? "?" : call.argv.back();
    const std::string sender = call.argv.size() >= 3 && call.argv[1] == "-f" ? call.argv[2] : "?";
    const std::string subject = header_of(call.message, "Subject");
    if (sender.empty())
        return "bounce to " + to + ": " + subject;
    if (sender == mailsystem::ADDRESS)
        return (subject == "POSTGATE Status" ? "report to " : "other to ") + to + ": " + subject;
    return "forward to " + to + ": " + subject;
}

// mail_transactions - how many of the dry run's lines are work that
// makes the report due, F's hand-offs aside: a forward or a mark without
// one, an expiry, a store; a journal's recovery counts as one. Bounces,
// refusals and dropped mail don't. (These offices have no retry file, so
// no network mail expires.)
int mail_transactions(const Prediction& p, const Failing& f)
{
    int n = p.journal_messages.empty() && p.journal_entries.empty() ? 0 : 1;
    for (const auto& [num, r] : p.remote)
        n += (r.says == RemoteSays::forward && !f.messages.count(num)) || r.says == RemoteSays::expire ||
             r.says == RemoteSays::mark_only;
    for (const auto& [place, line] : p.network)
        n += line.says == NetworkSays::store;
    return n;
}

// check_handed - the run's calls of sendmail against the hand-offs the
// dry run's lines name: each forward with its message's subject, each
// bounce with an empty envelope sender, and the report
void check_handed(const Prediction& p, const Failing& f, const OfficeState& before, const OfficeState& after,
                  Check& c)
{
    std::multiset<std::string> got, named;
    for (size_t i = before.handed.size(); i < after.handed.size(); ++i)
        got.insert(call_key(after.handed[i]));
    for (const Send& s : p.sends) {
        const testkit::HeaderRecord* r = s.forward ? record_numbered(before.records, s.message) : nullptr;
        named.insert(s.forward ? "forward to " + s.to + ": " + (r ? r->subj : "?")
                               : "bounce to " + s.to + ": Mail Address Error");
    }
    // Once every hand-off but the report fails, no report is due.
    if (p.report_mailed && (f.first_status == 0 || mail_transactions(p, f) > 0))
        named.insert("report to " + p.report_to + ": POSTGATE Status");
    if (got != named)
        c.fault("calls of sendmail:" + listing(got) + "\n    the dry run's lines name:" + listing(named));
}

std::string upper_trimmed(const std::string& name)
{
    size_t from = name.find_first_not_of(' '), to = name.find_last_not_of(' ');
    std::string s = from == std::string::npos ? "" : name.substr(from, to + 1 - from);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(toupper(ch)); });
    return s;
}

// check_stored_mail - each mail the dry run says is stored against what
// it was made to be: for that remote user on the list, its text decoded
void check_stored_mail(const Prediction& p, const random_office::RandomOffice& office, const Besides& b,
                       const OfficeState& after, Check& c)
{
    for (const auto& [place, line] : p.network) {
        auto facts = office.maildir.find(place);
        if (line.says != NetworkSays::store || facts == office.maildir.end())
            continue;
        const std::string label = "mail " + place + " stored as message #" + std::to_string(b.renumbered(line.num)) + ": ";
        if (facts->second.user.empty()) {
            c.fault(label + "it was made for nobody on the user list, or without a plain-text part");
            continue;
        }
        if (upper_trimmed(line.recip) != upper_trimmed(facts->second.user))
            c.fault(label + "it was made for \"" + facts->second.user + "\", the dry run stores it for \"" + line.recip +
                    "\"");
        const testkit::HeaderRecord* got = record_numbered(after.records, b.renumbered(line.num));
        if (got && text_of(after, *got).find(facts->second.words) == std::string::npos)
            c.fault(label + "its text lacks \"" + facts->second.words + "\": " + describe_record(after, *got));
    }
}

// try_mail_office - mail-system office SEED made, dry run, run and check
std::string try_mail_office(unsigned seed)
{
    Trial t;
    run_trial(t, seed, random_office::make_random_mail_office, read_mail_office);
    Check c;
    if (t.dry.status != 0)
        c.fault("gatectl dry-run ended with " + std::to_string(t.dry.status));
    Prediction p = read_prediction(t.dry.out);
    Failing f = failing_sends(p, t.office.refused);
    check_mail_record(p, f, t.logged, t.run.status, c);
    check_marks(p, t.before, t.after, f.messages, c);
    Besides besides;
    const random_office::RandomOffice& office = t.office;
    besides.sender = [&office](const std::string& place) {
        auto facts = office.maildir.find(place);
        return facts == office.maildir.end() ? std::string("?") : facts->second.sender;
    };
    besides.failing = f.messages;
    besides.voided = voided_receipts(p, besides);
    check_new_records(p, t.before, t.after, besides, c);
    check_stored_mail(p, t.office, besides, t.after, c);
    check_maildir(p, f, t.before, t.after, c);
    check_handed(p, f, t.before, t.after, c);
    return failure_text(seed, t, c);
}

// try_shard - the seeds of SHARD (or the one PG_DRY_RUN_SEED names) tried
// with TRY, up to the first few that differ; each one that differs is a
// failure of the test
void try_shard(int shard, int default_offices, std::string (*try_one)(unsigned))
{
    const int offices = env_number("PG_DRY_RUN_OFFICES", default_offices);
    const int most_shown = env_number("PG_DRY_RUN_SHOWN", DEFAULT_SHOWN);
    std::vector<unsigned> seeds;
    if (const char* one = std::getenv("PG_DRY_RUN_SEED"); one && *one) {
        if (shard == 0)
            seeds.push_back(static_cast<unsigned>(std::strtoul(one, nullptr, 10)));
    } else {
        for (int s = shard; s < offices; s += SHARDS)
            seeds.push_back(static_cast<unsigned>(s));
    }
    std::vector<unsigned> differ;
    int tried = 0;
    for (unsigned seed : seeds) {
        ++tried;
        std::string failure;
        try {
            failure = try_one(seed);
        } catch (const std::exception& e) {
            failure = "seed " + std::to_string(seed) + ": " + e.what() + "\n";
        }
        if (failure.empty())
            continue;
        differ.push_back(seed);
        ADD_FAILURE() << failure;
        if (static_cast<int>(differ.size()) >= most_shown)
            break;
    }
    std::string list;
    for (unsigned seed : differ)
        list += " " + std::to_string(seed);
    std::printf("shard %d: %d offices tried, %zu differ%s%s\n", shard, tried, differ.size(), differ.empty() ? "" : ":",
                list.c_str());
}

class DryRunMatchesRun : public ::testing::TestWithParam<int> {};

TEST_P(DryRunMatchesRun, OnRandomOffices) { try_shard(GetParam(), DEFAULT_OFFICES, try_office); }

INSTANTIATE_TEST_SUITE_P(Shards, DryRunMatchesRun, ::testing::Range(0, SHARDS));

class DryRunMatchesRunOnTheMailSystem : public ::testing::TestWithParam<int> {};

TEST_P(DryRunMatchesRunOnTheMailSystem, OnRandomOffices) { try_shard(GetParam(), DEFAULT_MAIL_OFFICES, try_mail_office); }

INSTANTIATE_TEST_SUITE_P(Shards, DryRunMatchesRunOnTheMailSystem, ::testing::Range(0, SHARDS));

}  // namespace
