// Both passes and close-down over an in-process network (the test kit's
// FakeTransport), in process: the gateway's rules hold whatever carries
// the mail, and the seam is all the passes know of a network. Messages go
// to their aliases with their comment and the temporary file's bytes, a
// name the network can't take and a refused send stay unmarked and are
// counted with their cause, network mail is stored and taken out, mail
// for an unknown remote user is bounced and marked, and the report goes
// to the operator.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clock.h"
#include "fake_transport.h"
#include "net_to_remote.h"
#include "recovery.h"
#include "remote_to_net.h"
#include "run_context.h"
#include "status_report.h"
#include "testkit.h"

using testkit::HeaderRecord;
using testkit::header_record;
using testkit::read_file;
using testkit::write_file;

namespace {

// A run made in process in a scratch office over the fake network.
struct FakeOffice : testkit::Scratch {
    testkit::FakeTransport net;
    FakeOffice()
    {
        write_file(path("alias.dat"), "kim KIM\r\nk\"im QUOTE\r\nlee LEE\r\nboss SYSOP\r\n");
        write_file(path("pcplus.usr"), "LANE;PAT;x\r\n");
        std::string hdr, msg;
        const char* recips[] = {"KIM", "QUOTE", "LEE", "NOBODY"};
        for (int i = 0; i < 4; ++i) {
            hdr += header_record({i + 1, static_cast<unsigned>(msg.size()), 3, 0, recips[i], "AL", "Hi", "12/21/26",
                                  "14:07:09"});
            msg += "hi\r";
        }
        write_file(path("pcplus.hdr"), hdr);
        write_file(path("pcplus.msg"), msg);
    }
    // run - one run into R as main runs it, the network pass when OUTBOUND
    RunContext& run(RunContext& r, bool outbound)
    {
        testkit::InFolder here(dir, {});
        r.net = &net;
        r.set.server_name = "FAKE";
        r.set.scrn_on = false;
        r.set.outbound = outbound;
        EXPECT_TRUE(r.disk.hdrs.open("pcplus.hdr", "r+b") && r.disk.msgs.open("pcplus.msg", "rb"));
        EXPECT_EQ(0, r.disk.lock.acquire_on(r.disk.hdrs, "pcplus.hdr", "r+b", LockMode::exclusive, 0));
        EXPECT_TRUE(r.journal.open(path("pcplus.hdr"), why)) << why;
        LocalTime t{2026, 12, 21, 14, 7, 9};
        set_fixed_clock(&t);
        create_status_report(r);
        finish_last_run(r);
        remote_to_net_mail(r);
        if (outbound)
            net_to_remote_mail(r);
        cleanup(r);
        set_fixed_clock(nullptr);
        return r;
    }
    std::string why;
};

// comments - the comment of each mail sent, in order
std::vector<std::string> comments(const testkit::FakeTransport& net)
{
    std::vector<std::string> got;
    for (const OutgoingMail& m : net.sent)
        got.push_back(m.user + ": " + m.comment);
    return got;
}

TEST(FakeNetwork, ThePassesRunOverAnyNetwork)
{
    FakeOffice o;
    o.net.fail_for = {"lee"};
    o.net.incoming("7", "ann", "!remote!p!Pat Lane!Hello!\nHi Pat.\n");
    o.net.incoming("8", "bob", "!remote!n!Nobody Here!Lost!\nAnyone?\n");
    RunContext r;
    o.run(r, true);

    EXPECT_EQ(comments(o.net),
              (std::vector<std::string>{"kim: To Procomm User: KIM", "deadletter: To Procomm User: NOBODY",
                                        "bob: Mail Address Error", "boss: POSTGATE Status"}));
    ASSERT_FALSE(o.net.sent.empty());
    EXPECT_NE(o.net.sent[0].bytes.find("\r\n To: KIM\r\n Fr: AL\r\n Re: Hi\r\n"), std::string::npos)
        << testkit::visible(o.net.sent[0].bytes);
    EXPECT_EQ(o.net.sent[0].where, "FAKE");

    std::vector<HeaderRecord> recs = testkit::header_records(read_file(o.path("pcplus.hdr")));
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[0].status, 0x80u) << "sent: marked";
    EXPECT_EQ(recs[1].status, 0x00u) << "a name the network can't take: unmarked";
    EXPECT_EQ(recs[2].status, 0x00u) << "a refused send: unmarked";
    EXPECT_EQ(recs[3].status, 0x80u) << "a dead letter: marked";
    EXPECT_EQ(recs[4].recip, "PAT LANE");
    EXPECT_EQ(recs[4].sender, "ann");
    EXPECT_EQ(recs[4].status, 0x81u) << "stored private, with the gateway's mark";

    ASSERT_EQ(o.net.waiting.size(), 2u);
    EXPECT_TRUE(o.net.waiting[0].removed) << "stored, then taken out";
    EXPECT_FALSE(o.net.waiting[1].removed);
    EXPECT_TRUE(o.net.waiting[1].bounced);
    EXPECT_EQ(read_file(o.net.waiting[1].mail.place)[0], '#');

    EXPECT_EQ(r.counts.forwarded, 2);
    EXPECT_EQ(r.counts.dead, 1);
    EXPECT_EQ(r.counts.delivered, 1);
    EXPECT_EQ(r.counts.bounced, 1);
    EXPECT_EQ(r.counts.failed, 2);
    EXPECT_EQ(r.counts.first_cause, "network user name unusable");
    EXPECT_EQ(run_status(r), EXIT_INCOMPLETE);
    EXPECT_EQ(r.last_cause, "fake send to lee refused");
    EXPECT_FALSE(testkit::exists(o.path("POSTGATE.JNL"))) << "nothing is left open";
}

TEST(FakeNetwork, ARunAfterTheFailuresSendsOnlyWhatWasLeft)
{
    FakeOffice o;
    o.net.fail_for = {"lee"};
    RunContext first;
    o.run(first, false);
    o.net.sent.clear();
    o.net.fail_for.clear();
    RunContext second;
    o.run(second, false);
    EXPECT_EQ(comments(o.net), (std::vector<std::string>{"lee: To Procomm User: LEE", "boss: POSTGATE Status"}));
    EXPECT_EQ(second.counts.failed, 1) << "the quoted name fails again";
}

}  // namespace
