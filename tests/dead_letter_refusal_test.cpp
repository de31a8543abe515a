// Remote messages the aliases don't forward: one with no alias goes to the
// dead-letter account, one whose alias is "NOFWD" (any letter case) is
// refused; both are logged in the status report, answered with a receipt
// and marked. Under no forwarding (-u1) everything is marked and nothing
// started, and the pass, run in-process, still counts what it would have
// sent.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote_to_net.h"
#include "remote_to_net_office.h"
#include "lan_transport.h"
#include "run_context.h"
#include "testkit.h"

using namespace remote_to_net_office;
using Result = testkit::Run;
using testkit::Office;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

namespace {

// The store of the dead letter and refusal tests: two refusals (the alias
// "NOFWD" in lower and in mixed case), a dead letter and an ordinary message.
const char refusing_aliases[] = "nofwd BOB BAKER\r\nNoFwd CAROL\r\nkim KIM\r\nboss SYSOP\r\n";
const Msg to_bob{1, 0x00, "BOB BAKER", "AL ONE", "First", "one\r"};
const Msg to_zed{2, 0x01, "ZED", "BEA TWO", "Second", "two\r"};
const Msg to_carol{3, 0x00, "CAROL", "CY THREE", "Third", "three\r"};
const Msg to_kim{4, 0x00, "KIM", "DI FOUR", "Fourth", "four\r"};

// InDir - the test process works in DIR while it lives
struct InDir {
    std::string old;
    explicit InDir(const std::string& dir)
    {
        char buf[4096];
        old = getcwd(buf, sizeof buf) ? buf : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDir() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

}  // namespace

TEST(RemoteToNet, DeadLetterAndRefusalAreLoggedAnsweredAndMarked)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), refusing_aliases);
    std::vector<Msg> msgs = {to_bob, to_zed, to_carol, to_kim};
    Store s = make_store(o, msgs);

    Result got = o.postgate({"-q", "-r"}, testkit::Options().at(frozen));

    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "");
    std::vector<std::string> want_calls = {mail_to("deadletter", "To Procomm User: ZED"),
                                           mail_to("kim", "To Procomm User: KIM"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    EXPECT_EQ(visible(o.net_file(1)), visible(heading(to_zed) + "two\r\n"));
    EXPECT_EQ(visible(o.net_file(3)), visible(refusal_entry(to_bob) + dead_entry(to_zed) + refusal_entry(to_carol) +
                                              closing_entry(2, 1)));

    const char* u_names[] = {nullptr, "deadletter", nullptr, "kim"};
    std::vector<uint8_t> marked = {0x80, 0x81, 0x80, 0x80};
    std::string receipts, receipt_text;
    size_t offset = s.txt.size();
    for (size_t i = 0; i < msgs.size(); ++i) {
        testkit::HeaderRecord answered = s.records[i];
        answered.status = marked[i];
        Receipt r = receipt_for(msgs[i], answered, static_cast<int16_t>(5 + i), offset, u_names[i]);
        receipts += r.record;
        receipt_text += r.text;
        offset += r.text.size();
    }
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, marked) + receipts);
    EXPECT_EQ(visible(read_file(o.path("pcplus.msg"))), visible(s.txt + receipt_text));
}

TEST(RemoteToNet, NoForwardingMarksEverythingAndStartsNothing)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), refusing_aliases);
    std::vector<Msg> msgs = {to_bob, to_zed, to_kim};
    Store s = make_store(o, msgs);

    Result got = o.postgate({"-q", "-r", "-u1"}, testkit::Options().at(frozen));

    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(o.net_log(), "") << "no net started, not even for the report";
    testkit::HeaderRecord marked = s.records[0];
    marked.status = 0x80;
    Receipt refusal = receipt_for(to_bob, marked, 5, s.txt.size(), nullptr);
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, {0x80, 0x81, 0x80}) + refusal.record);
    EXPECT_EQ(visible(read_file(o.path("pcplus.msg"))), visible(s.txt + refusal.text));
    EXPECT_EQ(testkit::list_dir(o.dir), office_files);
}

TEST(RemoteToNet, NoForwardingCountsTheMessagesItWouldHaveSent)
{
    Office o;
    write_file(o.path("alias.dat"), refusing_aliases);
    make_store(o, {to_bob, to_zed, to_kim});
    InDir in(o.dir);
    RunContext run;
    LanTransport lan(run.set, run.report);
    run.net = &lan;
    ASSERT_TRUE(run.disk.hdrs.open("pcplus.hdr", "r+b"));
    ASSERT_TRUE(run.disk.msgs.open("pcplus.msg", "rb"));
    ASSERT_EQ(0, run.disk.lock.acquire_on(run.disk.hdrs, "pcplus.hdr", "r+b", LockMode::exclusive, 0));
    ASSERT_TRUE(run.report.file.open("report.txt", "w+"));
    run.set.options = OPT_NO_FORWARDING;
    run.set.scrn_on = false;

    remote_to_net_mail(run);

    EXPECT_EQ(run.counts.transactions, 2);
    EXPECT_TRUE(run.report.file.close());
    EXPECT_EQ(visible(read_file(o.path("report.txt"))),
              visible(refusal_entry(to_bob) + dead_entry(to_zed) + closing_entry(2, 1)));
}

namespace {

TEST(RemoteToNet, NoForwardingMarksEvenANameNetCantTake)
{
    // Under no forwarding nothing reaches net, so a network name it could
    // not take as one word fails nothing: the message is marked and counted.
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "k\"im KIM\r\n");
    Store s = make_store(o, {to_kim});

    Result got = o.postgate({"-q", "-u1"}, testkit::Options().at(frozen));

    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(o.net_log(), "");
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, {0x80}));
}

}  // namespace
