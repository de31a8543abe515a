// Network mail for a remote user the user list does not name: marked with
// "#" in its spool file and bounced once to its sender with "Mail Address
// Error", the temporary file of the bounce removed whatever happened, and a
// bounce that could not be made or mailed left for the next run. Where the
// report could not be mailed (nothing transferred), the pass runs in a
// child process of the test with the report on a pipe.
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net_to_remote_office.h"
#include "testkit.h"

using namespace net_to_remote_office;
using testkit::exists;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

TEST(NetToRemote, UnknownRemoteUserIsMarkedAndBouncedOnce)
{
    GateOffice office;
    std::remove(office.path("pcplus.usr").c_str());
    write_file(office.path("users.lst"), "LANE;KIM;x\r\n");
    std::string bounced = "!remote!p!Nobody Here!Hi!\r\nText\r\n";
    office.put_queue({{bounced, "BOB"}, {"!remote!p!Kim Lane!Hi!\nText\n"}});
    std::string slot = office.slot(0);
    testkit::Run r = office.gate({"-nusers.lst"});
    EXPECT_EQ(r.status, 0);

    EXPECT_EQ(visible(read_file(office.spool(0))), visible("#" + bounced.substr(1)));
    EXPECT_EQ(office.slot(0), slot);
    std::string log = office.net_log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(^mail (PG\w{6}\.TMP) \\\\MAILSRV BOB "Mail Address Error"\n)")))
        << log;
    EXPECT_EQ(visible(office.net_file(1)),
              visible("POSTGATE: Could not forward your mail to remote user \"Nobody Here\"\r\n"
                      "\tbecause that user name is not a valid remote user.\r\n"));
    EXPECT_TRUE(testkit::temp_files(office.dir).empty());
    EXPECT_EQ(visible(office.report()),
              visible(HEADING + not_in_list("BOB", "Nobody Here", "users.lst") + forwarded("ALICE", "KIM LANE")));

    // The "#" keeps the next run from bouncing it again.
    std::string log_before = office.net_log();
    office.gate({"-nusers.lst"});
    EXPECT_EQ(office.net_log(), log_before);
    EXPECT_EQ(office.slot(0), slot);
}

TEST(NetToRemote, FailedBounceMailingStillRemovesTheTempFile)
{
    GateOffice office;
    office.put_queue({{"!remote!p!Nobody!Hi!\n", "BOB"}});
    testkit::Run r = office.gate({"-n"}, {{"FAKE_NET_STATUS=1"}});
    EXPECT_EQ(r.status, 75);
    EXPECT_NE(office.net_log().find("\"Mail Address Error\""), std::string::npos);
    EXPECT_TRUE(testkit::temp_files(office.dir).empty());
    // The bounce did not go out, so the mail keeps its "!" for the next run.
    EXPECT_EQ(read_file(office.spool(0)), "!remote!p!Nobody!Hi!\n");
}

TEST(NetToRemote, BounceThatCantBeWrittenLeavesTheMailForTheNextRun)
{
    GateOffice office;
    std::string text = "!remote!p!Nobody!Hi!\nText\n";
    office.put_queue({{text, "BOB"}});
    std::string report = run_pass(office, [](RunContext&) { ASSERT_TRUE(testkit::limit_file_size(0)); });
    EXPECT_EQ(visible(report),
              visible(HEADING + not_in_list("BOB", "Nobody") +
                      "\tCould not write tmp file " + "PG" + report.substr(report.find("tmp file PG") + 11, 10) +
                      ", so no bounce was sent\r\n" +
                      "Could not mail the bounce to net user \"BOB\"; it will be sent next run\r\n"));
    EXPECT_EQ(read_file(office.spool(0)), text);
    EXPECT_EQ(office.net_log(), "");

    // Without the limit, the next run marks and bounces it.
    office.gate();
    EXPECT_EQ(read_file(office.spool(0)), "#" + text.substr(1));
    EXPECT_NE(office.net_log().find("BOB \"Mail Address Error\""), std::string::npos);
}
