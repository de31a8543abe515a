// The operator's status report, end to end on the built postgate: made at
// start-up only when the alias file names "SYSOP" and -u4 is not given,
// mailed at close-down to the operator's network name with the comment
// "POSTGATE Status" only when something was transferred, and deleted in
// every case. The office's `net` is the kit's fake, which logs each
// command, how many temporary files stand in the working folder while it
// runs, and a copy of the file it was given.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::Office;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

namespace {

const std::string complete = "\n\nPOSTGATE: Mail forwarding complete.\n";

// record - message NUM of the store, six bytes of text, to RECIP
std::string record(int num, const char* recip)
{
    return testkit::header_record({num, static_cast<unsigned>((num - 1) * 6), 6, 0, recip, "BOB REMOTE", "Hello",
                                   "12/20/26", "09:30:00"});
}

const std::string with_sysop = "kim KIM LANE\r\nboss SYSOP\r\n";
const std::string without_sysop = "kim KIM LANE\r\nlee LEE\r\n";

// An office whose store holds a message for KIM and one for ZED, who has
// no alias and becomes a dead letter.
struct ReportOffice : Office {
    explicit ReportOffice(const std::string& alias, bool messages = true)
    {
        install_fake_net();
        write_file(path("alias.dat"), alias);
        write_file(path("pcplus.hdr"), messages ? record(1, "KIM") + record(2, "ZED") : "");
        write_file(path("pcplus.msg"), messages ? std::string("Hi.\r\r\rYo.\r\r\r") : "");
    }
    // users - the addressee of each net call, in order
    std::vector<std::string> users() const
    {
        std::vector<std::string> out;
        for (const std::string& cmd : net_calls()) {
            size_t a = cmd.find(' ', cmd.find(' ', cmd.find(' ') + 1) + 1) + 1;
            out.push_back(cmd.substr(a, cmd.find(' ', a) - a));
        }
        return out;
    }
};

using Names = std::vector<std::string>;

TEST(StatusReport, MailedToTheOperatorWithItsExactContent)
{
    ReportOffice o(with_sysop);
    testkit::Run r = o.postgate({});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(o.users(), (Names{"kim", "deadletter", "boss"}));
    // Both message mailings saw the report standing beside their own file.
    EXPECT_EQ(o.temp_counts(), (Names{"2", "2", "1"}));

    const std::string cmd = o.net_calls()[2];
    const std::string report_name = cmd.substr(5, 12);
    EXPECT_EQ(cmd, "mail " + report_name + " \\\\MAILSRV boss \"POSTGATE Status\"");
    EXPECT_EQ(report_name.compare(0, 2, "PG"), 0) << report_name;
    const std::string want =
        "\r\nPOSTGATE: "
        "\r\n\t Message for \"ZED\" sent to \"DEADLETTER\""
        "\r\n\t Message was received on 12/20/26 at 09:30:00\r\n\r\n"
        "\r\nPOSTGATE: "
        "\r\n\t 2 messages forwarded."
        "\r\n\t 1 dead letters mailed to user \"DEADLETTER\"";
    EXPECT_EQ(o.net_file(3), want) << "got " << visible(o.net_file(3)) << "\nwant " << visible(want);
    EXPECT_EQ(testkit::temp_files(o.dir), Names{});
    EXPECT_FALSE(testkit::exists(o.path(report_name)));
    EXPECT_EQ(r.out.substr(r.out.size() - complete.size()), complete);
}

TEST(StatusReport, WhenItIsMadeMailedAndDeleted)
{
    struct Row {
        const char* label;
        std::string alias;
        bool messages;
        std::vector<std::string> args;
        std::vector<std::string> env;
        Names want_users;      // addressee of each net call
        Names want_temp_seen;  // temporary files standing during each call
        bool want_complete;    // the closing screen line
        int want_status = 0;   // 75: a send or the report's mailing failed
    };
    const Row rows[] = {
        {"no SYSOP line: no report", without_sysop, true, {}, {}, {"kim", "deadletter"}, {"1", "1"}, true},
        {"-u4: no report", with_sysop, true, {"-u4"}, {}, {"kim", "deadletter"}, {"1", "1"}, true},
        {"nothing transferred: written, not mailed", with_sysop, true, {}, {"FAKE_NET_STATUS=1"},
         {"kim", "deadletter"}, {"2", "2"}, true, 75},
        {"an empty store: not mailed", with_sysop, false, {}, {}, {}, {}, true},
        {"-q: mailed all the same, no closing line", with_sysop, true, {"-q"}, {}, {"kim", "deadletter", "boss"},
         {"2", "2", "1"}, false},
        {"the report's mailing fails: deleted all the same", with_sysop, true, {}, {"FAKE_REPORT_STATUS=1"},
         {"kim", "deadletter", "boss"}, {"2", "2", "1"}, true, 75},
        {"-u1: nothing is sent, the report neither", with_sysop, true, {"-u1"}, {}, {}, {}, true},
        {"SYSOP line removed during the run: deleted unmailed", with_sysop, true, {}, {"FAKE_NET_NEW_ALIASES=kim KIM LANE\r\n"},
         {"kim", "deadletter"}, {"2", "2"}, true},
    };
    for (const Row& r : rows) {
        ReportOffice o(r.alias, r.messages);
        testkit::Run run = o.postgate(r.args, {r.env});
        EXPECT_EQ(run.status, r.want_status) << r.label << ": " << run.out;
        EXPECT_EQ(o.users(), r.want_users) << r.label;
        EXPECT_EQ(o.temp_counts(), r.want_temp_seen) << r.label;
        EXPECT_EQ(testkit::temp_files(o.dir), Names{}) << r.label << ": a temporary file is left";
        bool ends_complete = run.out.size() >= complete.size() &&
                             run.out.compare(run.out.size() - complete.size(), complete.size(), complete) == 0;
        EXPECT_EQ(ends_complete, r.want_complete) << r.label << ": got output " << visible(run.out);
        EXPECT_EQ(run.out.find("POSTGATE Status"), std::string::npos) << r.label;
    }
}

}  // namespace
