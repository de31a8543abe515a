// The fault sweep on the office's mail system: the office of the fake
// sendmail and a Maildir, run once for each of a sample of the writing
// system calls of a clean run, with that call of postgate (not of
// sendmail) killed, or failing with EIO or ENOSPC; then a normal run and
// a checker. Nothing may be lost (every remote message handed to sendmail
// for its address, every Maildir mail stored once or bounced, the Maildir
// empty, the messages marked), a copy sent again must carry the same
// Message-ID, and a faulted run that ends with 0 must have done its work.
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mail_system_office.h"
#include "testkit.h"

using mailsystem::mail_for;
using mailsystem::MailSystemOffice;
using testkit::write_file;

namespace {

const char* const KINDS[] = {"openat", "write",  "fsync",  "fdatasync", "ftruncate", "rename", "renameat",
                             "renameat2", "unlink", "unlinkat", "flock", "close", "clone", "clone3",
                             "vfork", "wait4"};
#ifdef PG_SANITIZED
constexpr size_t BUDGET = 20;   // each run is several times slower
#else
constexpr size_t BUDGET = 150;
#endif

const std::vector<std::string> GATE_ARGS = {"-q", "-r", "-n"};

// office - two remote messages (one forwarded, one a dead letter) and two
// Maildir mails (one stored, one bounced)
void office(MailSystemOffice& o)
{
    write_file(o.path("alias.dat"), "operator sysop\r\nkim@office.example KIM\r\n");
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
    write_file(o.path("pcplus.usr"), "LANE;KIM;-\r\n");
    o.leave("Sam Smith", "KIM", "one", "for kim\r");
    o.leave("Sam Smith", "ZED", "two", "for nobody\r");
    o.deliver("1.M1P1.host", mail_for("Kim.Lane", "Ann <ann@elsewhere.example>", "for kim", "hello kim\n"));
    o.deliver("2.M1P1.host", mail_for("Nobody", "Bob <bob@elsewhere.example>", "who", "text\n", "",
                                      "bounces@elsewhere.example"));
}

std::string message_id(const std::string& message)
{
    size_t at = message.find("\nMessage-ID: ");
    return at == std::string::npos ? "" : message.substr(at + 13, message.find('\n', at + 1) - at - 13);
}

// Verdict - what the checker found in an office
struct Verdict {
    std::vector<std::string> lost, doubled, wrong;
    bool complete() const { return lost.empty(); }
};

// handed_once - the mails handed for RECIPIENT whose text holds NEEDLE:
// none is lost; copies must share their Message-ID
void handed_once(const MailSystemOffice& o, const std::string& recipient, const std::string& needle,
                 const std::string& what, Verdict& v)
{
    std::set<std::string> ids;
    int copies = 0;
    for (const mailsystem::Handed& h : o.handed()) {
        if (!h.argv.empty() && h.argv.back() == recipient && h.message.find(needle) != std::string::npos) {
            ++copies;
            ids.insert(message_id(h.message));
        }
    }
    if (copies == 0)
        v.lost.push_back(what + " never handed to sendmail");
    if (ids.size() > 1)
        v.wrong.push_back(what + " sent again with another Message-ID");
}

Verdict check(const MailSystemOffice& o)
{
    Verdict v;
    handed_once(o, "kim@office.example", "Subject: one", "the message for kim", v);
    handed_once(o, "deadletter", "Subject: two", "the dead letter", v);
    handed_once(o, "bounces@elsewhere.example", "Mail Address Error", "the bounce", v);
    int stored = 0;
    std::vector<mailoffice::Message> s = o.store();
    for (const mailoffice::Message& m : s) {
        if (m.subj == "for kim")
            ++stored;
    }
    if (stored == 0)
        v.lost.push_back("the Maildir mail for Kim Lane not stored");
    if (stored > 1)
        v.doubled.push_back("the Maildir mail for Kim Lane stored " + std::to_string(stored) + " times");
    for (size_t i = 0; i < 2 && i < s.size(); ++i) {
        if ((s[i].status & 0x80) == 0)
            v.lost.push_back("remote message " + std::to_string(i + 1) + " not marked forwarded");
    }
    if (!o.waiting().empty())
        v.lost.push_back(std::to_string(o.waiting().size()) + " mails left in the Maildir");
    return v;
}

std::string strace() { return testkit::exists("/usr/bin/strace") ? "/usr/bin/strace" : ""; }

std::string kinds_list()
{
    std::string s;
    for (const char* k : KINDS)
        s += (s.empty() ? "" : ",") + std::string(k);
    return s;
}

// points - (kind, N) for every call of a clean run of postgate alone
// (ERRORS: those an error is tried at)
std::vector<std::pair<std::string, int>> points(bool errors)
{
    MailSystemOffice o;
    office(o);
    // pipe2 is traced too: it begins a sanitizer's probe of memory.
    testkit::Run r = o.run_gate(GATE_ARGS, {}, testkit::Options().under({strace(), "-o", o.path("trace"), "-e",
                                                                         "trace=" + kinds_list() + ",pipe2"}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::map<std::string, int> counts;
    std::istringstream in(testkit::read_file(o.path("trace")));
    std::vector<std::pair<std::string, int>> all;
    std::string probe;   // "write(FD," of the pipe a sanitizer probes memory with
    static const std::regex pipe_made(R"re(^pipe2\(\[\d+, (\d+)\])re");
    for (std::string line; std::getline(in, line);) {
        size_t paren = line.find('(');
        if (paren == std::string::npos || paren == 0)
            continue;
        const std::string name = line.substr(0, paren);
        if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
            continue;
        std::smatch m;
        if (std::regex_search(line, m, pipe_made))
            probe = "write(" + m[1].str() + ",";
        const int n = ++counts[name];
        // The sanitizers' runtime tells whether memory can be read by
        // writing it into a pipe of its own: no call of the program's.
        if (name == "pipe2" || (!probe.empty() && line.rfind(probe, 0) == 0))
            continue;
        // An error at wait4 is only a caller's own mistake, and a close
        // that strace fails keeps its descriptor and locks, which no
        // machine does: errors are tried at the other calls.
        if (!errors || (name != "wait4" && name != "close"))
            all.emplace_back(name, n);
    }
    return all;
}

// sample - at most BUDGET of ALL, evenly spread
std::vector<std::pair<std::string, int>> sample(const std::vector<std::pair<std::string, int>>& all)
{
    if (all.size() <= BUDGET)
        return all;
    std::vector<std::pair<std::string, int>> some;
    for (size_t i = 0; i < BUDGET; ++i)
        some.push_back(all[i * all.size() / BUDGET]);
    return some;
}

void sweep(const std::string& inject)
{
    ASSERT_FALSE(strace().empty()) << "strace is not installed (scripts/run-tests installs it)";
    const std::vector<std::pair<std::string, int>> all = points(inject.rfind("error", 0) == 0);
    ASSERT_FALSE(all.empty());
    int lost = 0, silent = 0, doubled = 0, wrong = 0, rerun_failed = 0, told = 0;
    std::string faults;
    for (const auto& p : sample(all)) {
        MailSystemOffice o;
        office(o);
        const std::string point = p.first + " #" + std::to_string(p.second);
        testkit::Run faulted = o.run_gate(
            GATE_ARGS, {},
            testkit::Options().under({strace(), "-o", "/dev/null", "-e", "trace=" + p.first, "-e",
                                      "inject=" + p.first + ":" + inject + ":when=" + std::to_string(p.second)}));
        Verdict mid = check(o);
        told += faulted.status != 0;
        if (faulted.status == 0 && !mid.complete()) {
            ++silent;
            faults += point + ": ended with 0 but " + mid.lost[0] + "\n";
        }
        testkit::Run normal = o.run_gate(GATE_ARGS);
        if (normal.status != 0) {
            ++rerun_failed;
            faults += point + ": the run after it ended with " + std::to_string(normal.status) + ": " + normal.out +
                      "\n";
        }
        Verdict end = check(o);
        lost += !end.lost.empty();
        doubled += !end.doubled.empty();
        wrong += !end.wrong.empty();
        for (const auto* list : {&end.lost, &end.doubled, &end.wrong}) {
            for (const std::string& line : *list)
                faults += point + ": " + line + "\n";
        }
    }
    std::printf("%s in postgate on the mail system: %zu points, %zu tried, %d faulted runs not ending with 0; "
                "lost %d, silent %d, doubled %d, wrong %d, rerun failed %d\n",
                inject.c_str(), all.size(), sample(all).size(), told, lost, silent, doubled, wrong, rerun_failed);
    // The faults bite: most faulted runs can't end well.
    EXPECT_GT(told, 0);
    EXPECT_EQ(lost + silent + doubled + wrong + rerun_failed, 0) << faults;
}

}  // namespace

TEST(MailFaultSweep, KillInPostgate) { sweep("signal=KILL"); }
TEST(MailFaultSweep, EioInPostgate) { sweep("error=EIO"); }
TEST(MailFaultSweep, EnospcInPostgate) { sweep("error=ENOSPC"); }
