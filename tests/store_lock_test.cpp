// The store's lock: flock(2) on the header file. A gateway run or a
// host-mode command that can't get it in time ends with status 75, one
// line on standard error and nothing changed; one that can waits for it.
// The lock is held here by the test itself, so nothing depends on timing:
// while it is held, nothing may change, whenever one looks.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mail_office.h"
#include "testkit.h"

using mailoffice::MailOffice;
using testkit::bin;
using testkit::read_file;
using testkit::write_file;

namespace {

// Held - an flock on PATH for as long as it lives
struct Held {
    int fd;
    Held(const std::string& path, int op) : fd(::open(path.c_str(), O_RDONLY))
    {
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::flock(fd, op), 0);
    }
    ~Held() { ::close(fd); }
};

void office_with_a_message(MailOffice& o)
{
    write_file(o.path("alias.dat"), "kim KIM\r\nsysop SYSOP\r\n");
    o.leave("AL", "KIM", "Hi", "text\n");
}

}  // namespace

TEST(StoreLock, AGatewayRunThatCantGetTheLockEndsWith75AndChangesNothing)
{
    MailOffice o;
    office_with_a_message(o);
    const std::string hdr = read_file(o.path("pcplus.hdr"));
    const std::vector<std::string> files = testkit::list_dir(o.dir);
    Held lock(o.path("pcplus.hdr"), LOCK_SH);
    testkit::Run r = o.gate({"-r", "-n"}, {{"POSTGATE_LOCK_WAIT=0"}});
    EXPECT_EQ(r.status, 75);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "POSTGATE: The store pcplus.hdr is in use by another program; gave up after 0 seconds\n");
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), hdr);
    EXPECT_EQ(testkit::list_dir(o.dir), files);
    EXPECT_TRUE(o.queue().empty());
}

TEST(StoreLock, AWaitThatIsNotANumberOfSecondsStopsStartUp)
{
    MailOffice o;
    office_with_a_message(o);
    for (const char* wait : {"", "ten", "-1", "5s"}) {
        testkit::Run r = o.gate({"-q"}, {{std::string("POSTGATE_LOCK_WAIT=") + wait}});
        EXPECT_EQ(r.status, 1) << wait;
        EXPECT_EQ(r.out, "\nPOSTGATE: POSTGATE_LOCK_WAIT must be a whole number of seconds\n") << wait;
        EXPECT_TRUE(o.queue().empty()) << wait;
    }
}

TEST(StoreLock, HostmailCommandsThatCantGetTheLockEndWith75)
{
    struct Row {
        const char* label;
        std::vector<std::string> args;
        int held;   // the lock the test holds
    };
    const std::vector<Row> rows = {
        {"leave", {"leave", "AL", "KIM", "Again"}, LOCK_SH},
        {"user", {"user", "Pat", "Field"}, LOCK_SH},
        {"list", {"list"}, LOCK_EX},
        {"read", {"read", "1"}, LOCK_EX},
    };
    for (const Row& row : rows) {
        MailOffice o;
        office_with_a_message(o);
        const std::string hdr = read_file(o.path("pcplus.hdr"));
        const std::string msg = read_file(o.path("pcplus.msg"));
        Held lock(o.path("pcplus.hdr"), row.held);
        testkit::Run r = testkit::run(bin("hostmail"), row.args, o.dir, o.env_with({"POSTGATE_LOCK_WAIT=0"}), "x\n");
        EXPECT_EQ(r.status, 75) << row.label;
        EXPECT_EQ(r.out, "") << row.label;
        EXPECT_EQ(r.err, "hostmail: the store pcplus.hdr is in use by another program; gave up after 0 seconds\n")
            << row.label;
        EXPECT_EQ(read_file(o.path("pcplus.hdr")), hdr) << row.label;
        EXPECT_EQ(read_file(o.path("pcplus.msg")), msg) << row.label;
        EXPECT_FALSE(testkit::exists(o.path("pcplus.usr"))) << row.label;
    }
}

TEST(StoreLock, ALeaveWaitsForTheLockAndThenStoresItsMessage)
{
    MailOffice o;
    office_with_a_message(o);
    const std::string hdr = read_file(o.path("pcplus.hdr"));
    pid_t child;
    {
        Held lock(o.path("pcplus.hdr"), LOCK_SH);
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(lock.fd);   // the lock is the parent's alone
            testkit::Run r = testkit::run(bin("hostmail"), {"leave", "BO", "KIM", "Waited"}, o.dir,
                                          o.env_with({"POSTGATE_LOCK_WAIT=600"}), "later\n");
            ::_exit(r.status);
        }
        // However long one looks, the store stays as it was while the
        // lock is held; readers may share it.
        for (int look = 0; look < 3; ++look) {
            EXPECT_EQ(read_file(o.path("pcplus.hdr")), hdr);
            testkit::Run list = testkit::run(bin("hostmail"), {"list"}, o.dir, o.env_with({"POSTGATE_LOCK_WAIT=0"}));
            EXPECT_EQ(list.status, 0) << list.err;
            ::usleep(20 * 1000);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<mailoffice::Message> store = o.store();
    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store[1].subj, "Waited");
}

TEST(StoreLock, TheGatewayLooksUpAliasesUnderASharedLockOnTheAliasFile)
{
    // rollcall holds an exclusive lock while it updates: a lookup that
    // can't get its shared one is a failed lookup, and the message stays.
    MailOffice o;
    office_with_a_message(o);
    Held lock(o.path("alias.dat"), LOCK_EX);
    testkit::Run r = o.gate({"-q"}, {{"POSTGATE_LOCK_WAIT=0"}});
    EXPECT_EQ(r.status, 75);
    EXPECT_EQ(o.store()[0].status, 0) << "neither sent, refused nor marked";
    EXPECT_TRUE(o.queue().empty());
}

TEST(Hostmail, ALeaveWhoseLineCantBeWrittenStillEndsWith0)
{
    // The message is stored before its line is written; a status other
    // than 0 would make a retry store it a second time.
    MailOffice o;
    testkit::Run r = testkit::run("/bin/sh", {"-c", "exec \"$0\" leave AL KIM Hi > /dev/full", bin("hostmail")}, o.dir,
                                  o.env(), "text\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "hostmail: message 1 was stored, but its line could not be written: No space left on device\n");
    ASSERT_EQ(o.store().size(), 1u);
    EXPECT_EQ(o.store()[0].subj, "Hi");
}
