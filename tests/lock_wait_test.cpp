// Bounded lock waits: a network user who can only read QUEUE, LOGINS or
// ACCOUNTS holds an exclusive flock on it, and every program that needs
// that lock gives up after POSTGATE_LOCK_WAIT seconds with its status and
// one line naming the file, having changed nothing. The holder is a child
// process running as uid 65534 on a descriptor opened for reading only;
// the checks are on statuses, lines and files, never on the clock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net_to_remote_office.h"
#include "testkit.h"

using net_to_remote_office::GateOffice;
using net_to_remote_office::Mail;
using testkit::bin;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

namespace {

constexpr uid_t NETWORK_USER = 65534;

// HeldByNetworkUser - an exclusive flock on PATH, taken by a child running
// as the network user on a read-only descriptor, held until this goes away
class HeldByNetworkUser {
public:
    explicit HeldByNetworkUser(const std::string& path)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            throw std::runtime_error("pipe failed");
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            hold(path, ready[1], release[0]);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char got = 0;
        held_ = child_ > 0 && ::read(ready[0], &got, 1) == 1 && got == 'y';
        ::close(ready[0]);
    }
    ~HeldByNetworkUser()
    {
        ::close(release_);
        int status = 0;
        if (child_ > 0)
            ::waitpid(child_, &status, 0);
    }
    HeldByNetworkUser(const HeldByNetworkUser&) = delete;
    HeldByNetworkUser& operator=(const HeldByNetworkUser&) = delete;
    bool held() const { return held_; }

private:
    // hold - in the child: open, become the network user, lock, say so on
    // READY and wait for RELEASE to close
    [[noreturn]] static void hold(const std::string& path, int ready, int release)
    {
        int fd = ::open(path.c_str(), O_RDONLY);
        bool ok = fd >= 0 && ::setgid(NETWORK_USER) == 0 && ::setuid(NETWORK_USER) == 0 && ::flock(fd, LOCK_EX) == 0;
        char c = ok ? 'y' : 'n';
        (void)!::write(ready, &c, 1);
        (void)!::read(release, &c, 1);
        ::_exit(0);
    }
    pid_t child_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// snapshot - every file below DIR with its bytes, by path
void snapshot_into(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& files)
{
    for (const std::string& name : testkit::list_dir(dir)) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            snapshot_into(path, prefix + name + "/", files);
        else
            files[prefix + name] = S_ISREG(st.st_mode) ? read_file(path) : "(not a file)";
    }
}

std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> files;
    snapshot_into(dir, "", files);
    return files;
}

// replaced - TEXT with every "ROOT" made the office's network root
std::string replaced(std::string text, const std::string& root)
{
    for (size_t at = text.find("ROOT"); at != std::string::npos; at = text.find("ROOT", at + root.size()))
        text.replace(at, 4, root);
    return text;
}

// LockOffice - the network-to-remote office with one mail waiting from
// SYSOP for a remote user, an account, and SEQUENCE, so that each file
// whose lock is tried exists
struct LockOffice : GateOffice {
    LockOffice()
    {
        put_queue({Mail("!remote!KIM!Hi\r\ntext\r\n", "SYSOP")});
        write_file(server() + "/SEQUENCE", "42\n");
        write_file(path("msg.txt"), "hello\r\n");
        testkit::Run r = net({"account", "\\\\MAILSRV", "KIM"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    testkit::Run net(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const
    {
        std::vector<std::string> all = this->env();
        all.insert(all.end(), env.begin(), env.end());
        return testkit::run(bin("net"), args, dir, all);
    }
    testkit::Run program(const std::string& name, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) const
    {
        if (name == "net")
            return net(args, env);
        if (name == "postgate")
            return gate(args, testkit::Options().plus_env(env));
        std::vector<std::string> all = this->env();
        all.insert(all.end(), env.begin(), env.end());
        return testkit::run(bin(name), args, dir, all);
    }
};

const std::string QUEUE_NET = "ROOT/MAILSRV/QUEUE is in use by another program; gave up after 1 seconds\n";
const std::string QUEUE_GATE = "The queue \\\\MAILSRV\\QUEUE is in use by another program; gave up after 1 seconds\n";

TEST(LockWait, EachHeldLockEndsTheOperationWithItsStatusAndLineAndChangesNothing)
{
    struct Row {
        const char* label;
        const char* held;             // below the network root
        const char* program;
        std::vector<std::string> args;
        int status;
        std::string err;              // exact; ROOT is the network root
    } rows[] = {
        {"net mail, QUEUE held", "MAILSRV/QUEUE", "net", {"mail msg.txt \\\\MAILSRV KIM \"c\""}, 75,
         "net: can't queue mail on \\\\MAILSRV: " + QUEUE_NET},
        {"net queue, QUEUE held", "MAILSRV/QUEUE", "net", {"queue \\\\MAILSRV"}, 1,
         "net: can't read the queue of \\\\MAILSRV: " + QUEUE_NET},
        {"net type, QUEUE held", "MAILSRV/QUEUE", "net", {"type \\\\MAILSRV 42"}, 1,
         "net: can't read the queue of \\\\MAILSRV: " + QUEUE_NET},
        {"net delete, QUEUE held", "MAILSRV/QUEUE", "net", {"delete \\\\MAILSRV 42"}, 1,
         "net: can't delete entry 42 from the queue of \\\\MAILSRV: " + QUEUE_NET},
        {"net login, LOGINS held", "LOGINS", "net", {"login \\\\DOCS KIM"}, 1,
         "net: can't log in to \\\\DOCS: ROOT/LOGINS is in use by another program; gave up after 1 seconds\n"},
        {"net logout, LOGINS held", "LOGINS", "net", {"logout \\\\MAILSRV"}, 1,
         "net: can't log out of \\\\MAILSRV: ROOT/LOGINS is in use by another program; gave up after 1 seconds\n"},
        {"net account, ACCOUNTS held", "MAILSRV/LANTASTI.NET/SYSTEM.NET/ACCOUNTS", "net",
         {"account \\\\MAILSRV LEE"}, 1,
         "net: can't add account LEE: ROOT/MAILSRV/LANTASTI.NET/SYSTEM.NET/ACCOUNTS is in use by another program; "
         "gave up after 1 seconds\n"},
        {"gatectl queue, QUEUE held", "MAILSRV/QUEUE", "gatectl", {"queue"}, 1, "gatectl: " + QUEUE_GATE},
        {"gatectl dry-run, QUEUE held", "MAILSRV/QUEUE", "gatectl", {"dry-run", "-n"}, 0, "gatectl: " + QUEUE_GATE},
    };
    for (const Row& r : rows) {
        LockOffice o;
        auto before = snapshot(o.dir);
        HeldByNetworkUser lock(o.root + "/" + r.held);
        ASSERT_TRUE(lock.held()) << r.label;
        testkit::Run got = o.program(r.program, r.args, {"POSTGATE_LOCK_WAIT=1"});
        EXPECT_EQ(got.status, r.status) << r.label << ": " << got.err;
        EXPECT_EQ(visible(got.err), visible(replaced(r.err, o.root))) << r.label;
        EXPECT_EQ(snapshot(o.dir), before) << r.label << ": something changed";
    }
}

TEST(LockWait, AGatewayRunWithTheQueueHeldNamesItOnceInTheReportAndEnds75)
{
    LockOffice o;
    // Three remote messages to forward (the fake net takes them), so that
    // the run mails its report: the walk's wait is told once, and the
    // network mail stays in the queue.
    write_file(o.path("pcplus.hdr"), testkit::header_record({1, 0, 5, 0, "KIM", "AL", "Hi", "12/21/26", "14:07:09"}) +
                                         testkit::header_record({2, 5, 5, 0, "KIM", "AL", "Hi", "12/21/26", "14:07:10"}) +
                                         testkit::header_record({3, 10, 5, 0, "KIM", "AL", "Hi", "12/21/26", "14:07:11"}));
    write_file(o.path("pcplus.msg"), "text\rtext\rtext\r");
    const std::string msg = o.store_msg(), queue = read_file(o.queue_file());
    HeldByNetworkUser lock(o.queue_file());
    ASSERT_TRUE(lock.held());
    testkit::Run got = o.gate({"-q", "-n"}, testkit::Options().plus_env({"POSTGATE_LOCK_WAIT=1"}));
    EXPECT_EQ(got.status, 75);
    EXPECT_EQ(visible(got.err), visible("POSTGATE: " + QUEUE_GATE +
                                        "POSTGATE: Run incomplete: 1 hand-off failed and will be tried again next run; first "
                                        "failure: queue of \\\\MAILSRV in use\n"));
    std::string line = "\r\nPOSTGATE: " + QUEUE_GATE.substr(0, QUEUE_GATE.size() - 1) + "\r\n";
    EXPECT_NE(o.report().find(line), std::string::npos) << visible(o.report());
    EXPECT_EQ(o.report().find(line), o.report().rfind(line)) << visible(o.report());
    EXPECT_EQ(o.store_msg(), msg) << "nothing was delivered";
    EXPECT_EQ(read_file(o.queue_file()), queue);
    EXPECT_TRUE(testkit::exists(o.spool(0)));
}

TEST(LockWait, LocksNoOneTakesStallNothing)
{
    // SEQUENCE is changed only under the queue's lock and LOGINS is read
    // without one, so a lock held on either changes nothing for a run.
    LockOffice o;
    HeldByNetworkUser sequence(o.server() + "/SEQUENCE");
    HeldByNetworkUser logins(o.root + "/LOGINS");
    ASSERT_TRUE(sequence.held() && logins.held());
    testkit::Run got = o.net({"mail msg.txt \\\\MAILSRV KIM \"c\""}, {"POSTGATE_LOCK_WAIT=0"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(read_file(o.server() + "/SEQUENCE"), "43\n");
    got = o.gate({"-q", "-n"}, testkit::Options().plus_env({"POSTGATE_LOCK_WAIT=0"}));
    EXPECT_EQ(got.status, 0) << got.err;
}

TEST(LockWait, AWaitThatIsNoNumberOfSecondsIsRefused)
{
    LockOffice o;
    auto before = snapshot(o.dir);
    for (const char* value : {"x", "-1", "1.5", ""}) {
        testkit::Run got = o.net({"mail msg.txt \\\\MAILSRV KIM \"c\""}, {std::string("POSTGATE_LOCK_WAIT=") + value});
        EXPECT_EQ(got.status, 1) << value;
        EXPECT_EQ(got.err, "net: POSTGATE_LOCK_WAIT must be a whole number of seconds\n") << value;
    }
    EXPECT_EQ(snapshot(o.dir), before);
}

}  // namespace

TEST(LockWait, AHeldQueueCostsTheForwardingPassOneSendNotOneAMessage)
{
    // The real net, so that every `net mail` waits for the held queue too:
    // the first message's send waits and ends 75, and the other two are
    // not sent at all. Each net that waited says so on standard error.
    testkit::Office o;
    write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim KIM\r\n");
    write_file(o.path("pcplus.usr"), "");
    std::string records;
    for (int n = 1; n <= 3; ++n)
        records += testkit::header_record({n, static_cast<unsigned>(5 * (n - 1)), 5, 0, "KIM", "AL", "Hi", "12/21/26",
                                           "14:07:0" + std::to_string(n)});
    write_file(o.path("pcplus.hdr"), records);
    write_file(o.path("pcplus.msg"), "text\rtext\rtext\r");
    write_file(o.root + "/MAILSRV/QUEUE", "");
    HeldByNetworkUser lock(o.root + "/MAILSRV/QUEUE");
    ASSERT_TRUE(lock.held());
    testkit::Run got = o.postgate({"-q"}, testkit::Options().plus_env({"POSTGATE_LOCK_WAIT=1"}));
    EXPECT_EQ(got.status, 75) << got.err;
    auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = got.err.find(what); at != std::string::npos; at = got.err.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("net: can't queue mail on \\\\MAILSRV: "), 1) << visible(got.err);
    EXPECT_EQ(count("POSTGATE: " + QUEUE_GATE), 1) << visible(got.err);
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), records) << "no message is marked";
    EXPECT_EQ(read_file(o.root + "/MAILSRV/QUEUE"), "");
}
