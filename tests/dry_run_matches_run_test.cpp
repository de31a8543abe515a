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
// The offices are spread over shards that ctest runs side by side. Each
// shard stops after the first few offices that differ, printing the seed
// and both outputs; at its end it prints the seeds that differed.
// Environment:
//   PG_DRY_RUN_OFFICES  how many seeds (0 to N-1) are tried
//   PG_DRY_RUN_SEED     try this one seed only (in shard 0)
//   PG_DRY_RUN_SHOWN    offices that differ before a shard stops
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "random_office.h"
#include "run_record.h"
#include "testkit.h"
#include "text_rules.h"

namespace {

#ifdef PG_SANITIZED
// Under the sanitizers each run is several times slower: fewer offices.
constexpr int DEFAULT_OFFICES = 90;
#else
constexpr int DEFAULT_OFFICES = 300;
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
struct OfficeState {
    std::vector<testkit::HeaderRecord> records;
    std::string msg;
    std::map<std::string, QueueEntry> queue;
};

OfficeState read_office(const std::string& dir)
{
    OfficeState s;
    s.records = testkit::header_records(testkit::read_if_any(dir + "/pcplus.hdr"));
    s.msg = testkit::read_if_any(dir + "/pcplus.msg");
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
};

struct Receipt {
    int answered = 0;   // the number of the message it answers
    std::string to;
    int num = 0;
};

// What the dry run says of one network mail.
enum class NetworkSays { store, bounce_mailed, bounce_marked, left, journal };

struct NetworkLine {
    NetworkSays says = NetworkSays::left;
    std::string user;   // the bounce's addressee
    std::string recip;  // the stored message's recipient
    int num = 0;
    bool is_private = false;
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
    std::multiset<std::string> mail;   // new queue mail, report aside
};

int number(const std::string& digits) { return std::atoi(digits.c_str()); }

void read_journal_line(const std::string& line, Prediction& p)
{
    std::smatch m;
    static const std::regex message(R"re(^journal:  message # (-?\d+) was (sent|refused) .*but its (.*) not written)re");
    static const std::regex unknown(R"re(^journal:  send of unknown outcome: message # (-?\d+) )re");
    static const std::regex entry(R"re(^journal:  network mail (\d+) )re");
    if (std::regex_search(line, m, message)) {
        int n = number(m[1]);
        p.journal_messages.insert(n);
        p.journal_marks.insert(n);
        if (m[3].str().find("receipt") != std::string::npos)
            p.journal_receipts.insert(n);
    } else if (std::regex_search(line, m, unknown)) {
        p.journal_messages.insert(number(m[1]));
    } else if (std::regex_search(line, m, entry)) {
        p.journal_entries.insert(m[1]);
        if (line.find("not yet taken out of the queue") != std::string::npos)
            p.journal_gone.insert(m[1]);
        if (line.find("bounced, but its \"#\" is not written") != std::string::npos)
            p.journal_hashed.insert(m[1]);
    }
}

void read_remote_line(const std::string& line, const std::map<int, testkit::HeaderRecord>& by_num, Prediction& p,
                      int& last_remote)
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
        auto it = by_num.find(n);
        p.mail.insert(mail_key(queued_dest(r.user), queued_comment(it == by_num.end() ? "" : it->second.recip)));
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
    static const std::regex head(R"re(^network  (\d+) from )re");
    static const std::regex mailed(R"re("Mail Address Error" mailed to "(.*)"$)re");
    // A mail given up after its lifetime goes back to its sender so.
    static const std::regex returned(R"re(returned to "(.*)" \("Mail Address Error"\), "#" over the control line$)re");
    static const std::regex store(R"re(store as message #(-?\d+) for "(.*)"( \(private\))?, remove the entry$)re");
    if (!std::regex_search(line, m, head))
        return;
    std::string seq = m[1];
    NetworkLine n;
    if (std::regex_search(line, m, store)) {
        n.says = NetworkSays::store;
        n.num = number(m[1]);
        n.recip = m[2];
        n.is_private = m[3].matched;
    } else if (std::regex_search(line, m, mailed)) {
        n.says = NetworkSays::bounce_mailed;
        n.user = m[1];
        p.mail.insert(mail_key(queued_dest(n.user), "Mail Address Error"));
    } else if (std::regex_search(line, m, returned)) {
        n.says = NetworkSays::bounce_mailed;
        n.user = m[1];
        p.mail.insert(mail_key(queued_dest(n.user), "Mail Address Error"));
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

Prediction read_prediction(const std::string& out, const OfficeState& before)
{
    std::map<int, testkit::HeaderRecord> by_num;
    for (const testkit::HeaderRecord& r : before.records)
        by_num[r.num] = r;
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
            read_remote_line(line, by_num, p, last_remote);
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

// check_marks - each record's status afterwards against what the dry run said of it
void check_marks(const Prediction& p, const OfficeState& before, const OfficeState& after, Check& c)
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
        if ((it != p.remote.end() && it->second.says == RemoteSays::journal) || p.journal_messages.count(was.num)) {
            if (p.journal_marks.count(was.num) && !marked)
                c.fault(label + "the journal's recovery should have marked it");
            continue;
        }
        if (it == p.remote.end()) {
            if (now != was.status)
                c.fault(label + "the dry run names no line for it, but its status changed");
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

// check_new_records - the records the run added against the receipts and
// stores the dry run numbered, and the receipts the journal still owes
void check_new_records(const Prediction& p, const OfficeState& before, const OfficeState& after, Check& c)
{
    std::vector<testkit::HeaderRecord> added;
    for (size_t i = before.records.size(); i < after.records.size(); ++i)
        added.push_back(after.records[i]);
    std::set<int> claimed;
    for (const Receipt& r : p.receipts) {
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
        const testkit::HeaderRecord* got = record_numbered(added, n.num);
        auto entry = before.queue.find(seq);
        std::string sender = entry == before.queue.end() ? "?" : entry->second.user;
        std::string label = "network " + seq + " stored as message #" + std::to_string(n.num) + " for \"" + n.recip +
                            "\": ";
        bool right = got && shown(got->recip) == n.recip && shown(got->sender) == sender.substr(0, 31) &&
                     (got->status & FORWARDED) && ((got->status & PRIVATE) != 0) == n.is_private;
        if (!got)
            c.fault(label + "the run added no record with that number");
        else if (!right)
            c.fault(label + "record #" + std::to_string(n.num) + " is " + describe_record(after, *got));
        claimed.insert(n.num);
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
    std::multiset<std::string> got;
    std::vector<std::string> reports;
    for (const auto& [seq, e] : after.queue) {
        if (before.queue.count(seq))
            continue;
        if (e.comment == "POSTGATE Status")
            reports.push_back(e.dest);
        else
            got.insert(mail_key(e.dest, e.comment));
    }
    if (got != p.mail)
        c.fault("new mail in the queue:" + listing(got) + "\n    the dry run's lines name:" + listing(p.mail));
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

// try_office - office SEED made, dry run, run and check; "" when the run
// did what the dry run said, else the differences and both outputs
std::string try_office(unsigned seed)
{
    testkit::Scratch scratch;
    std::string dir = scratch.path("office");
    mkdir(dir.c_str(), 0700);
    random_office::RandomOffice office = random_office::make_random_office(seed, dir);
    std::vector<std::string> env = random_office::office_env(dir, office, testkit::bin(""));
    std::vector<std::string> dry_args = {"dry-run"};
    dry_args.insert(dry_args.end(), office.options.begin(), office.options.end());

    OfficeState before = read_office(dir);
    testkit::Run dry = testkit::run(testkit::bin("gatectl"), dry_args, dir, env);
    testkit::LogSocket log(scratch.path("log"));
    env.push_back(std::string(LOG_SOCKET_VARIABLE) + "=" + scratch.path("log"));
    testkit::Run run = testkit::run(testkit::bin("postgate"), office.options, dir, env);
    OfficeState after = read_office(dir);

    Check c;
    if (dry.status != 0)
        c.fault("gatectl dry-run ended with " + std::to_string(dry.status));
    Prediction p = read_prediction(dry.out, before);
    check_record(p, log.lines(), run.status, c);
    check_marks(p, before, after, c);
    check_new_records(p, before, after, c);
    check_queue(p, before, after, c);
    check_mail(p, before, after, c);
    if (c.faults.empty())
        return "";
    std::string text = "seed " + std::to_string(seed) + " (" + random_office::kind_name(office.kind) +
                       (office.note.empty() ? "" : ": " + office.note) + "), options: " + joined(office.options) + "\n";
    for (const std::string& f : c.faults)
        text += "  " + f + "\n";
    text += "  gatectl dry-run " + joined(office.options) + ":\n" + indented(dry.out + dry.err);
    text += "  postgate " + joined(office.options) + " ended with " + std::to_string(run.status) + ":\n" +
            indented(run.out + run.err);
    return text;
}

class DryRunMatchesRun : public ::testing::TestWithParam<int> {};

TEST_P(DryRunMatchesRun, OnRandomOffices)
{
    const int shard = GetParam();
    const int offices = env_number("PG_DRY_RUN_OFFICES", DEFAULT_OFFICES);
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
            failure = try_office(seed);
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

INSTANTIATE_TEST_SUITE_P(Shards, DryRunMatchesRun, ::testing::Range(0, SHARDS));

}  // namespace
