// The operator's status report, end to end on the built postgate: made at
// start-up only when the alias file names "SYSOP" and -u4 is not given,
// mailed at close-down to the operator's network name with the comment
// "POSTGATE Status" only when something was transferred, and deleted in
// every case. The office's `net` is a fake of this file's own that logs
// each command, which temporary files stand in the working folder while it
// runs, and a copy of the file it was given.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msg_header.h"
#include "testkit.h"

using testkit::Office;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

namespace {

const std::string complete = "\n\nPOSTGATE: Mail forwarding complete.\n";

// The fake net: $FAKE_NET_STATUS for messages, $FAKE_REPORT_STATUS for the
// report's mailing (both 0 when unset); with $FAKE_DROP_SYSOP set it
// rewrites the alias file without its SYSOP line, as an operator editing
// it during the run would.
const char* const fake_net =
    "#!/bin/sh\n"
    "d=$(dirname \"$0\")\n"
    "printf '%s\\n' \"$1\" >> \"$d/net.log\"\n"
    "n=$(wc -l < \"$d/net.log\")\n"
    "echo $(ls | grep -c '^PG.*\\.TMP$') >> \"$d/tmp.log\"\n"
    "cmd=$1\n"
    "if [ -n \"$FAKE_DROP_SYSOP\" ]; then printf 'kim KIM LANE\\r\\n' > alias.dat; fi\n"
    "set -f\n"
    "set -- $1\n"
    "cp \"$2\" \"$d/net-file.$n\"\n"
    "case \"$cmd\" in *'\"POSTGATE Status\"') exit ${FAKE_REPORT_STATUS:-0};; esac\n"
    "exit ${FAKE_NET_STATUS:-0}\n";

std::string record(int16_t num, const char* recip)
{
    msg_header h;
    clear_msg_header(h);
    h.msg_num = num;
    h.byte_offset = static_cast<uint16_t>((num - 1) * 6);
    h.msg_len = 6;
    set_text_field(h.recip, recip);
    set_text_field(h.sender, "BOB REMOTE");
    set_text_field(h.subj, "Hello");
    std::strcpy(h.date, "12/20/26");
    std::strcpy(h.time, "09:30:00");
    unsigned char b[MSG_HEADER_SIZE];
    encode_msg_header(h, b);
    return std::string(reinterpret_cast<char*>(b), sizeof b);
}

const std::string with_sysop = "kim KIM LANE\r\nboss SYSOP\r\n";
const std::string without_sysop = "kim KIM LANE\r\nlee LEE\r\n";

// An office whose store holds a message for KIM and one for ZED, who has
// no alias and becomes a dead letter.
struct ReportOffice : Office {
    explicit ReportOffice(const std::string& alias, bool messages = true)
    {
        install_fake_net();
        write_file(fakebin + "/net", fake_net);
        write_file(path("alias.dat"), alias);
        write_file(path("pcplus.hdr"), messages ? record(1, "KIM") + record(2, "ZED") : "");
        write_file(path("pcplus.msg"), messages ? std::string("Hi.\r\r\rYo.\r\r\r") : "");
    }
    testkit::Run postgate(const std::vector<std::string>& args, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> env = this->env();
        env.insert(env.end(), extra.begin(), extra.end());
        return testkit::run(testkit::bin("postgate"), args, dir, env);
    }
    std::vector<std::string> lines(const std::string& name) const
    {
        std::vector<std::string> out;
        if (!testkit::exists(fakebin + "/" + name))
            return out;
        std::string s = read_file(fakebin + "/" + name);
        for (size_t at = 0, nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(s.substr(at, nl - at));
        return out;
    }
    // users - the addressee of each net call, in order
    std::vector<std::string> users() const
    {
        std::vector<std::string> out;
        for (const std::string& cmd : lines("net.log")) {
            size_t a = cmd.find(' ', cmd.find(' ', cmd.find(' ') + 1) + 1) + 1;
            out.push_back(cmd.substr(a, cmd.find(' ', a) - a));
        }
        return out;
    }
    // temp_files_left - temporary files in the working folder
    std::vector<std::string> temp_files_left() const
    {
        std::vector<std::string> out;
        for (const std::string& name : testkit::list_dir(dir))
            if (name.size() == 12 && name.compare(0, 2, "PG") == 0 && name.compare(8, 4, ".TMP") == 0)
                out.push_back(name);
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
    EXPECT_EQ(o.lines("tmp.log"), (Names{"2", "2", "1"}));

    const std::string cmd = o.lines("net.log")[2];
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
    EXPECT_EQ(o.temp_files_left(), Names{});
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
        {"every send fails: mailed, as it tells the failures, and that fails too", with_sysop, true, {},
         {"FAKE_NET_STATUS=1"}, {"kim", "deadletter", "boss"}, {"2", "2", "1"}, true, 75},
        {"an empty store: not mailed", with_sysop, false, {}, {}, {}, {}, true},
        {"-q: mailed all the same, no closing line", with_sysop, true, {"-q"}, {}, {"kim", "deadletter", "boss"},
         {"2", "2", "1"}, false},
        {"the report's mailing fails: deleted all the same", with_sysop, true, {}, {"FAKE_REPORT_STATUS=1"},
         {"kim", "deadletter", "boss"}, {"2", "2", "1"}, true, 75},
        {"-u1: nothing is sent, the report neither", with_sysop, true, {"-u1"}, {}, {}, {}, true},
        {"SYSOP line removed during the run: deleted unmailed", with_sysop, true, {}, {"FAKE_DROP_SYSOP=1"},
         {"kim", "deadletter"}, {"2", "2"}, true},
    };
    for (const Row& r : rows) {
        ReportOffice o(r.alias, r.messages);
        testkit::Run run = o.postgate(r.args, r.env);
        EXPECT_EQ(run.status, r.want_status) << r.label << ": " << run.out;
        EXPECT_EQ(o.users(), r.want_users) << r.label;
        EXPECT_EQ(o.lines("tmp.log"), r.want_temp_seen) << r.label;
        EXPECT_EQ(o.temp_files_left(), Names{}) << r.label << ": a temporary file is left";
        bool ends_complete = run.out.size() >= complete.size() &&
                             run.out.compare(run.out.size() - complete.size(), complete.size(), complete) == 0;
        EXPECT_EQ(ends_complete, r.want_complete) << r.label << ": got output " << visible(run.out);
        EXPECT_EQ(run.out.find("POSTGATE Status"), std::string::npos) << r.label;
    }
}

}  // namespace
