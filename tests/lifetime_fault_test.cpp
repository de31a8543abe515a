// Kills and power cuts around the lifetime's hand-offs and the retry
// file's updates: for each kind of item that can't move (a remote message
// whose send always fails, network mail a full store refuses, a bounce
// that can't be mailed), the run that first fails to move it and the run
// that gives it up are killed at their writing system calls (strace), and
// the disk states a power cut during the giving up can leave are rebuilt
// (powerloss.h); normal runs follow up to day 7. Whatever the point, the
// item is given up exactly once: one notice, never two, and nothing lost;
// the retry file and the journal are gone at the end, and no temporary
// file is left.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_sweep.h"
#include "gatectl_office.h"
#include "office_check.h"
#include "powerloss.h"
#include "testkit.h"

using namespace gatectl_office;
using testkit::exists;
using testkit::read_if_any;

namespace {

#ifdef PG_SANITIZED
constexpr size_t KILL_POINTS = 12, CUT_STATES = 8;
#else
constexpr size_t KILL_POINTS = 120, CUT_STATES = 60;
#endif

// The calls a kill is tried at: everything that writes, syncs, renames,
// removes, locks or waits for net.
const std::vector<std::string> CALLS = {"openat", "write", "pwrite64", "fsync", "fdatasync", "ftruncate",
                                        "rename", "unlink", "flock", "close", "wait4"};

std::string day(int n)
{
    return "2026-12-" + std::to_string(21 + n) + " 14:07:09";
}

// install_failing_net - a net first on PATH that fails, as net does when
// the server refuses, for the addressees named in $NET_FAIL_FOR, and runs
// the real one otherwise
void install_failing_net(const testkit::Office& o)
{
    mkdir(o.fakebin.c_str(), 0755);
    testkit::write_file(o.fakebin + "/net", "#!/bin/sh\n"
                                            "command=$1\n"
                                            "set -f\n"
                                            "set -- $1\n"
                                            "for u in $NET_FAIL_FOR; do [ \"$4\" = \"$u\" ] && exit 3; done\n"
                                            "exec " + testkit::bin("net") + " \"$command\"\n");
    chmod((o.fakebin + "/net").c_str(), 0755);
}

// Case - one kind of item, the office it waits in, and what must hold at the end
struct Case {
    const char* name;
    std::function<void(const testkit::Office&)> make;
    std::vector<std::string> args;
    const char* fail_for;
    std::function<std::string(const std::string& dir)> check;   // "" when the end state is right
};

std::string queue_listing(const std::string& dir)
{
    testkit::Run r = testkit::run(testkit::bin("net"), {"queue", "\\\\MAILSRV"}, dir, {"LANTASTIC_ROOT=" + dir + "/lan"});
    return r.out;
}

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string spool1(const std::string& dir) { return read_if_any(dir + "/lan/MAILSRV/MAIL/00000001.SPL"); }

std::string common_end(const std::string& dir)
{
    std::string fault;
    if (exists(dir + "/POSTGATE.RTY"))
        fault += "the retry file is left: " + read_if_any(dir + "/POSTGATE.RTY") + "\n";
    if (exists(dir + "/POSTGATE.JNL"))
        fault += "the journal is left: " + read_if_any(dir + "/POSTGATE.JNL") + "\n";
    if (!testkit::temp_files(dir).empty())
        fault += "temporary files are left\n";
    return fault;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"remote message",
         [](const testkit::Office& o) {
             sound_office(o);
             leave(o, "Pat Field", "Kim Lane", "Lunch");
         },
         {"-q"},
         "kim",
         [](const std::string& dir) {
             std::string hdr = read_if_any(dir + "/pcplus.hdr"), msg = read_if_any(dir + "/pcplus.msg");
             int notices = 0;
             std::vector<testkit::HeaderRecord> recs = testkit::header_records(hdr);
             for (const testkit::HeaderRecord& r : recs)
                 notices += r.sender == "POSTGATE" &&
                            msg.substr(r.offset, r.len).find("Could not be forwarded for") != std::string::npos;
             std::string fault = common_end(dir);
             if (notices != 1)
                 fault += "notices in the store: " + std::to_string(notices) + ", want 1\n";
             if (recs.size() != 2 || recs[0].status != 0x80)
                 fault += "the message is not marked, or the store holds " + std::to_string(recs.size()) +
                          " messages, want 2\n";
             return fault;
         }},
        {"network mail refused by a full store",
         [](const testkit::Office& o) {
             sound_office(o);
             store_of(o, 32767, 10);
             network_mail(o, "!remote!n!Pat Field!Hi!\r\nHello, Pat.\r\n", "for Pat");
         },
         {"-q", "-n"},
         "",
         [](const std::string& dir) {
             std::string fault = common_end(dir);
             int returned = count_of(queue_listing(dir), "\tMail Address Error\t");
             if (returned != 1)
                 fault += "returns in the queue: " + std::to_string(returned) + ", want 1\n";
             if (spool1(dir) != "#remote!n!Pat Field!Hi!\r\nHello, Pat.\r\n")
                 fault += "the mail is not marked \"#\": " + testkit::visible(spool1(dir)) + "\n";
             return fault;
         }},
        {"bounce that can't be mailed",
         [](const testkit::Office& o) {
             sound_office(o);
             network_mail(o, "!remote!n!Chris Doe!Hello!\r\nAre you there?\r\n", "for Chris");
         },
         {"-q", "-n"},
         "SYSOP",
         [](const std::string& dir) {
             std::string fault = common_end(dir);
             if (count_of(queue_listing(dir), "\tMail Address Error\t") != 0)
                 fault += "a bounce was mailed\n";
             if (spool1(dir) != "#remote!n!Chris Doe!Hello!\r\nAre you there?\r\n")
                 fault += "the bounce is not given up: " + testkit::visible(spool1(dir)) + "\n";
             return fault;
         }},
    };
    return table;
}

std::vector<std::string> env_of(const std::string& dir, const std::string& fakebin, const Case& c, int n)
{
    std::vector<std::string> env = {"LANTASTIC_ROOT=" + dir + "/lan", "PATH=" + fakebin + ":/usr/bin:/bin",
                                    "NET_FAIL_FOR=" + std::string(c.fail_for), "POSTGATE_LOCK_WAIT=600"};
    for (const std::string& e : testkit::frozen_clock_env(day(n)))
        env.push_back(e);
    return env;
}

// traced - ENV for a run under strace: no leak check there
std::vector<std::string> traced(std::vector<std::string> env)
{
    for (std::string& e : env)
        if (e.rfind("ASAN_OPTIONS=", 0) == 0)
            e += ":detect_leaks=0";
    return env;
}

testkit::Run normal_run(const std::string& dir, const Case& c, int n)
{
    return office_check::run_guarded(testkit::bin("postgate"), c.args, dir, env_of(dir, dir + "/fakebin", c, n));
}

// Point - the N-th call of KIND in the gateway process
struct Point {
    std::string kind;
    int n;
};

// points - every point of the run at day N in DIR (a copy is traced)
std::vector<Point> points(const std::string& dir, const Case& c, int n)
{
    testkit::Scratch s;
    std::string copy = s.path("office"), trace = s.path("trace");
    office_check::copy_tree(dir, copy);
    std::string calls;
    for (const std::string& k : CALLS)
        calls += (calls.empty() ? "" : ",") + k;
    std::vector<std::string> args = {"-o", trace, "-e", "trace=" + calls, testkit::bin("postgate")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    office_check::run_guarded(fault_sweep::strace_path(), args, copy, traced(env_of(copy, copy + "/fakebin", c, n)));
    std::map<std::string, int> counts;
    std::ifstream in(trace);
    std::vector<Point> found;
    for (std::string line; std::getline(in, line);) {
        size_t paren = line.find('(');
        if (paren == std::string::npos || std::find(CALLS.begin(), CALLS.end(), line.substr(0, paren)) == CALLS.end())
            continue;
        const std::string kind = line.substr(0, paren);
        found.push_back({kind, ++counts[kind]});
    }
    return found;
}

// spread - at most MOST of ALL, evenly spread, the last among them (the
// retry file's update is at the end of a run)
std::vector<Point> spread(const std::vector<Point>& all, size_t most)
{
    if (all.size() <= most)
        return all;
    std::vector<Point> picked;
    for (size_t i = 0; i < most; ++i)
        picked.push_back(all[i * (all.size() - 1) / (most - 1)]);
    return picked;
}

// killed_run - the run at day N in DIR killed at P
void killed_run(const std::string& dir, const Case& c, int n, const Point& p)
{
    std::vector<std::string> args = {"-o", "/dev/null", "-e", "trace=" + p.kind, "-e",
                                     "inject=" + p.kind + ":signal=KILL:when=" + std::to_string(p.n),
                                     testkit::bin("postgate")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    office_check::run_guarded(fault_sweep::strace_path(), args, dir, traced(env_of(dir, dir + "/fakebin", c, n)));
}

// make_template - the office of C in DIR, with runs at the days of DAYS
void make_template(const testkit::Office& o, const Case& c, const std::vector<int>& days)
{
    c.make(o);
    install_failing_net(o);
    for (int n : days)
        normal_run(o.dir, c, n);
}

// finish - normal runs from day FROM through day 7 in DIR; the fault, "" when none
std::string finish(const std::string& dir, const Case& c, const std::vector<int>& days)
{
    std::string statuses;
    for (int n : days) {
        testkit::Run r = normal_run(dir, c, n);
        statuses += " " + std::to_string(r.status);
    }
    std::string fault = c.check(dir);
    return fault.empty() ? "" : fault + "  (runs after it ended with" + statuses + ")\n";
}

}  // namespace

// Killed in the run that first fails to move the item (it writes the retry
// file) or in the run that gives it up: the item is given up once.
TEST(LifetimeFaults, AKilledRunNeverGivesUpTwiceNorLosesTheItem)
{
    if (fault_sweep::strace_path().empty())
        GTEST_SKIP() << "strace is not installed";
    office_check::become_subreaper();
    struct Stage {
        const char* name;
        std::vector<int> before;   // normal runs that make the template
        int killed;                // the day of the killed run
        std::vector<int> after;    // normal runs after it
    };
    const std::vector<Stage> stages = {
        {"the first failure", {}, 0, {1, 4, 5, 6, 7}},
        {"the giving up", {0, 1, 4, 5}, 6, {6, 7}},
    };
    for (const Case& c : cases()) {
        for (const Stage& st : stages) {
            testkit::Office templ;
            make_template(templ, c, st.before);
            std::vector<Point> all = points(templ.dir, c, st.killed);
            ASSERT_FALSE(all.empty()) << c.name;
            int tried = 0;
            for (const Point& p : spread(all, KILL_POINTS)) {
                testkit::Scratch s;
                std::string dir = s.path("office");
                office_check::copy_tree(templ.dir, dir);
                killed_run(dir, c, st.killed, p);
                std::string fault = finish(dir, c, st.after);
                EXPECT_EQ(fault, "") << c.name << ", killed in " << st.name << " at " << p.kind << " #" << p.n;
                ++tried;
            }
            std::printf("%s, %s: %d of %zu kill points tried\n", c.name, st.name, tried, all.size());
        }
    }
}

// A power cut while the item is given up: every disk state the cut can
// leave, under both models, then runs at day 6 and 7.
TEST(LifetimeFaults, APowerCutWhileGivingUpNeverGivesUpTwice)
{
    if (fault_sweep::strace_path().empty())
        GTEST_SKIP() << "strace is not installed";
    office_check::become_subreaper();
    for (const Case& c : cases()) {
        testkit::Office templ;
        make_template(templ, c, {0, 1, 4, 5});
        const powerloss::Image snapshot = powerloss::read_image(templ.dir);
        testkit::Scratch s;
        std::string dir = s.path("office"), trace = s.path("trace");
        office_check::copy_tree(templ.dir, dir);
        testkit::Options opts;
        opts.env = traced(env_of(dir, dir + "/fakebin", c, 6));
        opts.under(powerloss::strace_words(trace));
        testkit::Run r = testkit::run(testkit::bin("postgate"), c.args, dir, opts);
        office_check::reap_orphans();
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        std::vector<powerloss::Op> ops = powerloss::parse_trace(testkit::read_file(trace), dir, snapshot);
        for (powerloss::Model model : {powerloss::Model::ext4, powerloss::Model::posix}) {
            std::vector<powerloss::CrashState> states = powerloss::crash_states(snapshot, ops, model);
            size_t step = std::max<size_t>(1, states.size() / CUT_STATES);
            size_t tried = 0;
            for (size_t i = 0; i < states.size(); i += step) {
                testkit::Scratch cut;
                std::string at = cut.path("office");
                ASSERT_EQ(mkdir(at.c_str(), 0700), 0);
                powerloss::write_image(powerloss::rebuild(snapshot, ops, states[i]), at);
                std::string fault = finish(at, c, {6, 7});
                EXPECT_EQ(fault, "") << c.name << ", " << powerloss::model_name(model) << " state " << i << " of "
                                     << states.size();
                ++tried;
            }
            std::printf("%s, %s: %zu of %zu power-cut states tried\n", c.name, powerloss::model_name(model).c_str(),
                        tried, states.size());
        }
    }
}
