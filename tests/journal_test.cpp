// The journal: the representative office (office_check.h) with a run
// killed at chosen points (strace kills the gateway at its Nth call of a
// kind, or one of the net runs it starts), then a normal run; the office
// must then be as one clean run leaves it: every message, receipt and
// bounce exactly once, the store and queue consistent and nothing left
// behind. Every point of the kinds that guard or finish a hand-off is
// tried; the full sweep lives apart.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mail_office.h"
#include "office_check.h"
#include "testkit.h"

using mailoffice::MailOffice;
using testkit::bin;

namespace {

// Template - the representative office of office_check, made once, and
// its state after one clean run: what a killed run and the run after it
// must come to as well
struct Template {
    testkit::Scratch scratch;
    std::string dir = scratch.path("office");
    office_check::State after;
    Template()
    {
        if (mkdir(dir.c_str(), 0700) != 0)
            throw std::runtime_error("can't make " + dir);
        office_check::make_office(dir);
        std::string clean = scratch.path("clean");
        office_check::copy_tree(dir, clean);
        testkit::Run r = office_check::run_gateway(clean);
        if (r.status != 0)
            throw std::runtime_error("the clean run ended with " + std::to_string(r.status) + ": " + r.err);
        after = office_check::read_state(clean);
    }
};

// the_template - made once; a static, so its folder goes when the test
// program ends
const Template& the_template()
{
    static const Template templ;
    return templ;
}

// Copy - a copy of the template office in a scratch folder of its own
struct Copy {
    testkit::Scratch scratch;
    std::string dir = scratch.path("office");
    Copy() { office_check::copy_tree(the_template().dir, dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // gate - the gateway's run of these tests in the copy, as OPTS say
    // besides; PATH_FIRST is searched for net first
    testkit::Run gate(testkit::Options opts = {}, const std::string& path_first = testkit::bin("")) const
    {
        std::vector<std::string> env = office_check::office_env(dir, path_first);
        opts.env.insert(opts.env.begin(), env.begin(), env.end());
        // Leak checking can't work under strace, which some runs (and the
        // net runs they start) are made under.
        opts.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
        return testkit::run(bin("postgate"), office_check::gateway_args(), dir, opts);
    }
    // problems - what the checker finds after the runs, against a clean
    // run: every mail, receipt and bounce exactly once, a consistent store
    // and queue, no temporary file and no journal left; "" when none
    std::string problems() const
    {
        office_check::Verdict v = office_check::compare(office_check::read_state(dir), the_template().after, 0, 2);
        std::string found = office_check::describe(v, 20);
        for (const std::string& name : testkit::list_dir(dir))
            if (name.compare(0, 9, "POSTGATE.") == 0)
                found += "    left behind: " + name + "\n";
        return found;
    }
};

// strace_kill - the gateway under strace, sent SIG at its Nth SYSCALL
testkit::Options strace_kill(const std::string& syscall, int n, const std::string& sig = "KILL")
{
    return testkit::Options().under(
        {"/usr/bin/strace", "-o", "/dev/null", "-e", "inject=" + syscall + ":signal=" + sig + ":when=" + std::to_string(n)});
}

// calls - how many calls of SYSCALL a clean run of the office makes
int calls(const std::string& syscall)
{
    Copy o;
    std::string trace = o.scratch.path("calls.trace");
    testkit::Run r = o.gate(testkit::Options().under({"/usr/bin/strace", "-o", trace, "-e", "trace=" + syscall}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = testkit::read_file(trace);
    int n = 0;
    for (size_t at = text.find(syscall + "("); at != std::string::npos; at = text.find(syscall + "(", at + 1))
        ++n;
    return n;
}

// killed_then_run - kill the gateway at its Nth SYSCALL, run it again, and
// say what the checker found
std::string killed_then_run(const std::string& syscall, int n)
{
    Copy o;
    testkit::Run killed = o.gate(strace_kill(syscall, n));
    EXPECT_EQ(killed.status, 128 + 9) << syscall << " " << n << ": the run was not killed";
    testkit::Run next = o.gate();
    std::string problems = o.problems();
    if (next.status != 0)
        problems += "the run after it ended with " + std::to_string(next.status) + ": " + next.err;
    return problems;
}

// net_wrapper - a folder holding a `net` made of SCRIPT's lines, for PATH
std::string net_wrapper(const Copy& o, const std::string& script)
{
    std::string dir = o.scratch.path("wrapbin");
    ::mkdir(dir.c_str(), 0755);
    testkit::write_file(dir + "/net", script);
    ::chmod((dir + "/net").c_str(), 0755);
    return dir;
}

}  // namespace

TEST(Journal, AKilledRunIsFinishedByTheNextWithoutDoingAnythingTwice)
{
    // fdatasync: the journal's guarding records; fsync: the store's and the
    // spool's syncs; rename and unlink: the journal's rewrite, temporary files.
    for (const std::string syscall : {"fdatasync", "fsync", "rename", "unlink", "pwrite64", "ftruncate"}) {
        int points = calls(syscall);
        for (int n = 1; n <= points; ++n)
            EXPECT_EQ(killed_then_run(syscall, n), "") << "killed at " << syscall << " " << n;
    }
}

TEST(Journal, WritesOfAKilledRunAreFinishedByTheNext)
{
    // Every third write: records of the journal, the store, the report.
    int points = calls("write");
    for (int n = 1; n <= points; n += 3)
        EXPECT_EQ(killed_then_run("write", n), "") << "killed at write " << n;
}

TEST(Journal, ANetRunKilledMidwayIsSettledByTheQueue)
{
    // A wrapper kills the Nth net run at its Kth call of a kind, while the
    // gateway runs unharmed: the mail may or may not be queued, and the
    // gateway (this run or the next) must find out which.
    const std::vector<std::pair<std::string, int>> points = {{"write", 1}, {"fsync", 1}, {"rename", 1},
                                                             {"pwrite64", 1}, {"fsync", 3}};
    for (int nth = 1; nth <= 6; ++nth) {
        for (const auto& p : points) {
            Copy o;
            std::string dir = net_wrapper(
                o, "#!/bin/sh\n"
                   "c=$(cat \"$0.count\" 2>/dev/null || echo 0); c=$((c+1)); echo $c > \"$0.count\"\n"
                   "if [ $c -eq " + std::to_string(nth) + " ]; then exec /usr/bin/strace -o /dev/null -e "
                   "inject=" + p.first + ":signal=KILL:when=" + std::to_string(p.second) + " " +
                   bin("net") + " \"$@\"; fi\n"
                   "exec " + bin("net") + " \"$@\"\n");
            o.gate({}, dir);
            testkit::Run next = o.gate();
            EXPECT_EQ(next.status, 0) << next.err;
            EXPECT_EQ(o.problems(), "")
                << "net run " << nth << " killed at " << p.first << " " << p.second;
        }
    }
}

TEST(Journal, ASignalEndsTheRunAsACrashWithItsTemporaryFileRemoved)
{
    // The net that runs kills the gateway with SIGTERM after queueing the
    // first message: the mail is out, the mark is not. The next run finds
    // it in the queue and marks it without sending it again.
    for (const char* sig : {"TERM", "INT", "HUP"}) {
        Copy o;
        std::string dir = net_wrapper(o, "#!/bin/sh\n" + bin("net") + " \"$@\"; s=$?\nkill -" + sig + " $PPID\nexit $s\n");
        testkit::Run killed = o.gate({}, dir);
        EXPECT_GT(killed.status, 128) << sig;
        EXPECT_EQ(testkit::temp_files(o.dir), std::vector<std::string>{}) << sig << ": its temporary files are removed";
        testkit::Run next = o.gate();
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(o.problems(), "") << sig;
    }
}

TEST(Journal, AMessageLeftAfterAKilledRunIsNeverCutAwayNorTakenForTheRunsOwn)
{
    // A run dies while it stores a network mail; before the next run, a
    // remote user leaves a message, which lands where the dead append
    // began. The next run must keep that message and store the mail once.
    for (const std::string syscall : {"fdatasync", "fsync"}) {
        for (int n = 1; n <= 4; ++n) {
            MailOffice o;
            one_mail_for_a_remote_user(o);
            testkit::Run killed =
                o.gate({"-q", "-n", "-u4"},
                       testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-e",
                                                 "inject=" + syscall + ":signal=KILL:when=" + std::to_string(n)}));
            o.leave("PAT R", "KIM LANE", "left between", "between\n");
            testkit::Run next = o.gate({"-q", "-n", "-u4"});
            EXPECT_EQ(next.status, 0) << next.err;
            int left = 0, stored = 0;
            for (const mailoffice::Message& m : o.store()) {
                if (m.subj == "left between") {
                    ++left;
                    EXPECT_EQ(m.text, "between\r") << syscall << " " << n;
                }
                if (m.subj == "net one") {
                    ++stored;
                    EXPECT_EQ(m.text, "hello\r") << syscall << " " << n;
                }
            }
            EXPECT_EQ(left, 1) << syscall << " " << n << " (killed: " << killed.status << ")";
            EXPECT_EQ(stored, 1) << syscall << " " << n << " (killed: " << killed.status << ")";
            for (const mailoffice::Entry& e : o.queue())
                EXPECT_NE(e.comment, "x") << syscall << " " << n << ": the network mail is still queued";
        }
    }
}

TEST(Journal, AWRecordCutShortOfItsNumberStillFinishesTheRemoval)
{
    // A mail is stored but its queue entry can't be removed (the queue is
    // read-only), which leaves its T and W records open. A damaged journal
    // whose W record lacks the message number still says the store has the
    // mail: the next run removes the entry and stores nothing again.
    MailOffice o;
    one_mail_for_a_remote_user(o);
    const std::string queue = o.root + "/MAILSRV/QUEUE";
    ASSERT_EQ(::chmod(queue.c_str(), 0444), 0);
    testkit::Run kept = o.gate({"-q", "-n", "-u4"});
    ASSERT_EQ(::chmod(queue.c_str(), 0644), 0);
    ASSERT_EQ(kept.status, 75) << kept.err;
    std::string journal = testkit::read_file(o.path("POSTGATE.JNL"));
    size_t w = journal.find("\nW ");
    ASSERT_NE(w, std::string::npos) << "no W record in\n" << journal;
    size_t cut = journal.find(' ', w + 3);
    ASSERT_NE(cut, std::string::npos) << journal;
    testkit::write_file(o.path("POSTGATE.JNL"), journal.substr(0, cut) + "\n");

    testkit::Run next = o.gate({"-q", "-n", "-u4"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(o.queue().empty()) << "the stored mail's entry is still queued";
    std::vector<mailoffice::Message> store = o.store();
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].text, "hello\r");
    EXPECT_TRUE(o.leftovers().empty()) << o.leftovers().front();
}

TEST(Journal, TemporaryFilesOfADeadRunAreRemovedAndThoseInUseKept)
{
    MailOffice o;
    testkit::write_file(o.path("alias.dat"), "kim KIM\r\n");
    o.leave("AL", "KIM", "Hi", "text\n");
    // Left by a run that died, held by a run still going (its lock), and
    // names of other forms: only the first goes.
    testkit::write_file(o.path("PGDEAD01.TMP"), "old");
    testkit::write_file(o.path("PGBUSY01.TMP"), "in use");
    testkit::write_file(o.path("PGdead02.TMP"), "not ours");
    testkit::write_file(o.path("PGDEAD3.TMP"), "not ours");
    int busy = ::open(o.path("PGBUSY01.TMP").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);
    testkit::Run r = o.gate({"-q"});
    ::close(busy);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(testkit::exists(o.path("PGDEAD01.TMP")));
    EXPECT_TRUE(testkit::exists(o.path("PGBUSY01.TMP")));
    EXPECT_TRUE(testkit::exists(o.path("PGdead02.TMP")));
    EXPECT_TRUE(testkit::exists(o.path("PGDEAD3.TMP")));
}

TEST(Journal, SIGTERMAtAnyOpenLeavesNoTemporaryFileBehind)
{
    // SIGTERM at each open of a clean run, the temporary files' creations
    // among them: the run dies of it with its temporary files removed, and
    // the next run finishes its work.
    int points = calls("openat");
    for (int n = 1; n <= points; ++n) {
        Copy o;
        testkit::Run killed = o.gate(strace_kill("openat", n, "TERM"));
        EXPECT_EQ(killed.status, 128 + 15) << "openat " << n;
        for (const std::string& name : testkit::temp_files(o.dir))
            ADD_FAILURE() << "openat " << n << ": " << name << " left";
        testkit::Run next = o.gate();
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(o.problems(), "") << "openat " << n;
    }
}
