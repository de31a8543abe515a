// gatectl queue, end to end on the built programs: what waits in both
// directions with its dates (remote messages not yet forwarded, network
// mail for remote users, bounces) and the hand-offs open in the journal.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gatectl_office.h"
#include "testkit.h"

using namespace gatectl_office;
using testkit::bin;
using testkit::Office;
using testkit::read_file;
using testkit::write_file;

TEST(GatectlQueue, ListsWhatWaitsBothWaysWithDates)
{
    Office o;
    busy_office(o);
    // Kim's mail for Chris was bounced by an earlier run.
    must(o, "postgate", {"-q", "-n", "-u1"});
    leave(o, "Pat Field", "Lee Ray", "Later");
    network_mail(o, "!remote!n!Pat Field!Again!\r\nAnd again.\r\n", "again");
    write_file(o.path("POSTGATE.JNL"), "S 0 1 0 4d41494c535256 6b696d\n"
                                       "T 9 5c4d41494c5c30303030303030392e53504c 4b494d 23958 28898 0 0 4d41494c535256\n"
                                       "W 9 12\n");
    testkit::Run r = gatectl(o, {"queue"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> want = {
        "remote   #6     12/21/26 14:07:09  to \"Lee Ray\" from \"Pat Field\" re \"Later\"",
        "1 remote message not yet forwarded in pcplus.hdr",
        "bounced  2      12/21/26 14:07:08  from \"SYSOP\" to remote user \"Chris Doe\" re \"Hello\"",
        "network  4      12/21/26 14:07:08  from \"SYSOP\" to remote user \"Pat Field\" re \"Again\"",
        "1 network mail for remote users and 1 bounced in the queue of \\\\MAILSRV",
        "journal  send of unknown outcome: message # 1 to network user \"kim\" on \\\\MAILSRV: the next run looks "
        "for it in that queue",
        "journal  network mail 9 (queued 12/22/26 14:07:04) from \"KIM\": stored as message # 12 but not yet "
        "taken out of the queue",
        "2 hand-offs open in the journal ./POSTGATE.JNL",
    };
    for (const std::string& line : want)
        EXPECT_TRUE(has_line_with(r.out, line)) << "want \"" << line << "\" in:\n" << r.out;
    EXPECT_FALSE(has_line_with(r.out, "Just a note")) << r.out;
}
