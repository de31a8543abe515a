// A remote message that could not be handed to the network stays unmarked
// and is offered again by the next run, with a line on the screen and in
// the status report: a send that net failed, a temporary file a full disk
// (a file size limit) kept from being written whole, a mark that could not
// be written after the send (the next run marks it without sending it
// again); a temporary file that can't be created at all ends the run.
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote_to_net_office.h"
#include "testkit.h"

using namespace remote_to_net_office;
using Result = testkit::Run;
using testkit::Office;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

namespace {

const uint8_t HELD = 0x02;   // a held record: never forwarded nor unmarked

}  // namespace

TEST(RemoteToNet, FailedSendIsShownLeftUnmarkedAndOfferedAgain)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "flaky FLAKY FRED\r\nkim KIM\r\nboss SYSOP\r\n");
    Msg to_flaky{1, 0x00, "FLAKY FRED", "AL ONE", "First", "one\r"};
    Msg to_kim{2, 0x00, "KIM", "BEA TWO", "Second", "two\r"};
    Msg to_nobody{3, 0x00, "ZED", "CY THREE", "Third", "three\r"};
    Store s = make_store(o, {to_flaky, to_kim, to_nobody});

    Result first = o.postgate({"-r"}, {{"FAKE_NET_FAIL=flaky deadletter"}});

    EXPECT_EQ(first.status, 75);
    EXPECT_EQ(first.out, banner + screen_lines(to_flaky) + not_forwarded(1) + screen_lines(to_kim) +
                             screen_lines(to_nobody) + not_forwarded(3) + complete);
    std::vector<std::string> want_calls = {mail_to("flaky", "To Procomm User: FLAKY FRED"),
                                           mail_to("kim", "To Procomm User: KIM"),
                                           mail_to("deadletter", "To Procomm User: ZED"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    // Only the successful send counts; the dead letter's entry is written
    // before its send fails.
    EXPECT_EQ(visible(o.net_file(4)), visible(testkit::crlf(could_not(1, "flaky")) + dead_entry(to_nobody) +
                                              testkit::crlf(could_not(3, "deadletter")) + closing_entry(1, 0)));
    std::string hdr = read_file(o.path("pcplus.hdr"));
    ASSERT_EQ(hdr.size(), 4 * testkit::HEADER_RECORD_BYTES) << "one receipt, for the message sent";
    EXPECT_EQ(hdr.substr(0, 3 * testkit::HEADER_RECORD_BYTES), with_status(s, {0x00, 0x80, 0x00}));
    EXPECT_EQ(testkit::read_header_record(hdr, 3 * testkit::HEADER_RECORD_BYTES).recip, "BEA TWO");
    EXPECT_EQ(testkit::list_dir(o.dir), waiting_files);

    remove((o.fakebin + "/net.log").c_str());
    Result second = o.postgate({"-q"});

    EXPECT_EQ(second.status, 0);
    want_calls = {mail_to("flaky", "To Procomm User: FLAKY FRED"), mail_to("deadletter", "To Procomm User: ZED"),
                  report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    EXPECT_EQ(visible(o.net_file(3)), visible(dead_entry(to_nobody) + closing_entry(2, 1)));
    EXPECT_EQ(read_file(o.path("pcplus.hdr")).substr(0, 3 * testkit::HEADER_RECORD_BYTES), with_status(s, {0x80, 0x80, 0x80}));
    EXPECT_EQ(testkit::list_dir(o.dir), office_files) << "nothing waits: no retry file";
}

TEST(RemoteToNet, FullDiskWhileWritingTheFileSendsAndMarksNothing)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIM\r\nboss SYSOP\r\n");
    // Files may grow to 1024 bytes: the two long texts can't be written
    // (one fails when the file is closed, one while it is written); the
    // short one can.
    Msg fails_at_close{1, 0x00, "ZED", "AL ONE", "Long", std::string(3000, 'x') + "\r"};
    Msg fits{2, 0x00, "KIM", "BEA TWO", "Short", "short\r"};
    Msg fails_at_write{3, 0x00, "KIM", "CY THREE", "Longer", std::string(9000, 'y') + "\r"};
    Store s = make_store(o, {fails_at_close, fits, fails_at_write});

    Result got = o.postgate({}, testkit::Options().files_up_to(1024));

    EXPECT_EQ(got.status, 75);
    EXPECT_EQ(got.out, banner + screen_lines(fails_at_close) + not_forwarded(1) + screen_lines(fits) +
                           screen_lines(fails_at_write) + not_forwarded(3) + complete);
    std::vector<std::string> want_calls = {mail_to("kim", "To Procomm User: KIM"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    // No lookup for the failed ones: no dead-letter entry for message 1.
    EXPECT_EQ(visible(o.net_file(2)), visible(testkit::crlf(not_written(1) + not_written(3)) + closing_entry(1, 0)));
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, {0x00, 0x80, 0x00}));
    EXPECT_EQ(testkit::list_dir(o.dir), waiting_files);
}

TEST(RemoteToNet, MarkThatCantBeWrittenAfterASendIsShownAndLogged)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIM\r\nboss SYSOP\r\n");
    // Eight held records put the message's record beyond the 1024 bytes
    // that files may grow to, so its mark can't be written.
    std::vector<Msg> msgs;
    for (int16_t num = 1; num <= 8; ++num)
        msgs.push_back(Msg{num, HELD, "KIM", "AL ONE", "Held", "held\r"});
    Msg beyond{9, 0x00, "KIM", "BEA TWO", "Sent", "sent\r"};
    msgs.push_back(beyond);
    Store s = make_store(o, msgs);

    Result got = o.postgate({}, testkit::Options().files_up_to(1024));

    EXPECT_EQ(got.status, 75);
    const std::string warning =
        "\nPOSTGATE: Could not mark message # 9 as forwarded; the next run marks it without sending it again\n";
    EXPECT_EQ(got.out, banner + screen_lines(beyond) + warning + complete);
    std::vector<std::string> want_calls = {mail_to("kim", "To Procomm User: KIM"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    EXPECT_EQ(visible(o.net_file(2)), visible(testkit::crlf(warning) + closing_entry(1, 0)));
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), s.hdr);

    // The next run marks it, and sends nothing again but its report.
    remove((o.fakebin + "/net.log").c_str());
    Result next = o.postgate({"-q"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(net_calls(o).empty());
    std::vector<uint8_t> marked(8, HELD);
    marked.push_back(0x80);
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, marked));
    EXPECT_EQ(testkit::list_dir(o.dir), office_files);
}

TEST(RemoteToNet, TemporaryFileThatCantBeCreatedEndsTheRun)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIM\r\n");
    Store s = make_store(o, {Msg{1, 0x00, "KIM", "AL ONE", "Hi", "one\r"}});

    // The run's current directory is gone, so no file can be made in it.
    Result got = o.postgate({"-a" + o.path("alias.dat"), "-h" + o.path("pcplus.hdr"), "-m" + o.path("pcplus.msg")},
                            testkit::Options().under({"/bin/sh", "-c", "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" \"$@\""}));

    EXPECT_EQ(got.status, 1);
    std::string first = "\n\n Processing message number 1";
    EXPECT_EQ(got.out.compare(0, banner.size() + first.size(), banner + first), 0) << visible(got.out);
    static const std::regex fatal("\nPOSTGATE: Can't create temporary file, (PG[A-Z0-9]{6}\\.TMP)?\\. Program Ending\\.$");
    EXPECT_TRUE(std::regex_search(got.out, fatal)) << visible(got.out);
    EXPECT_EQ(o.net_log(), "");
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), s.hdr);
}
