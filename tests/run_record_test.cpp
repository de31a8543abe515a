// Tests of the record of every run: one line per postgate run in the
// system log format (facility mail, ident postgate), sent to a datagram
// socket of the test's own that POSTGATE_LOG_SOCKET names, also under -q
// and after a start-up failure, with the counts and the exit status.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_record.h"
#include "testkit.h"

using testkit::bin;
using testkit::LogSocket;
using testkit::Office;
using testkit::write_file;

namespace {

// Every program the tests start runs at this moment, so the time in a log line can be compared as
// fixed text. The expected "Dec 21 14:07:09" is the same moment in the log's form, without the
// year, and has to change along with it.
const char* const when = "2026-12-21 14:07:09";


// The alias for SYSOP is what start-up needs: without alias.dat the run ends with status 1. The
// message store exists but is empty, so a plain run counts nothing.
void empty_office(const Office& o)
{
    write_file(o.path("alias.dat"), "sysop SYSOP\r\n");
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
}

// The variable's name comes from the program's own constant, so the tests follow if it is renamed.
testkit::Run postgate(const Office& o, const LogSocket& log, const std::vector<std::string>& args)
{
    return o.postgate(args, testkit::Options().at(when).plus_env({std::string(LOG_SOCKET_VARIABLE) + "=" + log.path}));
}

}  // namespace

TEST(RunRecord, OneLinePerRunWithCountsAndStatus)
{
    // The wanted priorities work out as 2 * 8 + 6 = 22 (informational) for a run that ends with 0,
    // and 2 * 8 + 3 = 19 (error) for a start-up failure.
    struct Row {
        const char* label;
        std::vector<std::string> args;
        bool remove_alias;
        int status;
        std::string want;   // the line after "postgate[PID]: "
        int priority;       // facility mail (2) * 8 + severity
    } rows[] = {
        {"quiet run", {"-q"}, false, 0,
         "forwarded 0, dead letters 0, refused 0, delivered 0, bounced 0, failed 0, exit status 0", 22},
        {"run with the screen on", {"-r", "-n"}, false, 0,
         "forwarded 0, dead letters 0, refused 0, delivered 0, bounced 0, failed 0, exit status 0", 22},
        {"start-up failure", {"-q"}, true, 1,
         "forwarded 0, dead letters 0, refused 0, delivered 0, bounced 0, failed 0, exit status 1", 19},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A fresh office for each row keeps the removed alias file and the earlier log lines out
        // of the next row.
        Office o;
        empty_office(o);
        if (row.remove_alias)
            unlink(o.path("alias.dat").c_str());
        // The socket has to exist before the run starts, since a datagram sent to a path nobody
        // has bound is lost.
        LogSocket log(o.path("log"));
        testkit::Run r = postgate(o, log, row.args);
        ASSERT_EQ(r.status, row.status) << r.out << r.err;
        std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        std::smatch m;
        // The process number differs from run to run, so it only has to be digits. Group 1 is the
        // priority and group 3 the text after the prefix.
        const std::regex form(R"re(^<(\d+)>Dec 21 14:07:09 postgate\[(\d+)\]: (.*)$)re");
        ASSERT_TRUE(std::regex_match(lines[0], m, form)) << lines[0];
        EXPECT_EQ(std::stoi(m[1].str()), row.priority);
        EXPECT_EQ(m[3].str(), row.want);
    }
}

// must - run PROGRAM in the office and insist that it worked
void must(const Office& o, const std::string& program, const std::vector<std::string>& args,
          const std::string& input = "")
{
    // A failed ASSERT leaves only this function, so the calling test carries on after the failure
    // is recorded.
    testkit::Run r = testkit::run_at(when, bin(program), args, o.dir, o.env(), input);
    ASSERT_EQ(r.status, 0) << program << ": " << r.out << r.err;
}

TEST(RunRecord, CountsWhatTheRunDid)
{
    Office o;
    write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim Kim Lane\r\nNOFWD Junk Mailer\r\n");
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
    must(o, "hostmail", {"user", "Pat", "Field"});
    // Of these four messages the two for Kim Lane have an alias, Jo Nobody has none and becomes
    // the dead letter, and Junk Mailer is refused through NOFWD. The wanted "forwarded 3"
    // therefore includes the dead letter: 2 + 1 forwarded and 1 refused make 4.
    for (const char* to : {"Kim Lane", "Jo Nobody", "Junk Mailer", "Kim Lane"})
        must(o, "hostmail", {"leave", "Pat Field", to, "Hello"}, "Hello.\n");
    // Pat Field was set up as a user above, so this mail is delivered; Chris Doe in the next file
    // was not, so that one bounces.
    write_file(o.path("a.txt"), "!remote!n!Pat Field!Hi!\r\nHi.\r\n");
    write_file(o.path("b.txt"), "!remote!n!Chris Doe!Hi!\r\nHi.\r\n");
    must(o, "net", {"mail", "a.txt", "\\\\MAILSRV", "kim", "one"});
    must(o, "net", {"mail", "b.txt", "\\\\MAILSRV", "kim", "two"});
    LogSocket log(o.path("log"));
    testkit::Run r = postgate(o, log, {"-q", "-r", "-n"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The process number is copied from the line itself, so everything but that number is
    // compared. A line without brackets yields a wrong text and fails the comparison, and substr
    // doesn't throw.
    const std::string want =
        "postgate[" + lines[0].substr(lines[0].find('[') + 1, lines[0].find(']') - lines[0].find('[') - 1) +
        "]: forwarded 3, dead letters 1, refused 1, delivered 1, bounced 1, failed 0, exit status 0";
    // Dead letters, refusals and bounces are not failures: the priority stays 22 and the status 0.
    EXPECT_EQ(lines[0], "<22>Dec 21 14:07:09 " + want);
}

TEST(RunRecord, AFailedSendIsAWarningWithStatus75)
{
    Office o;
    empty_office(o);
    // The message is left before the fake net is installed, and its addressee has an alias, so the
    // run has exactly one send to attempt.
    must(o, "hostmail", {"leave", "Pat Field", "SYSOP", "Hello"}, "Hello.\n");
    o.install_fake_net();
    LogSocket log(o.path("log"));
    std::vector<std::string> env = o.env();
    env.push_back(std::string(LOG_SOCKET_VARIABLE) + "=" + log.path);
    env.push_back("FAKE_NET_STATUS=3");
    testkit::Run r = testkit::run_at(when, bin("postgate"), {"-q"}, o.dir, env);
    ASSERT_EQ(r.status, 75) << r.out << r.err;
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // 2 * 8 + 4 = 20, a warning: it ranks between the 22 of a complete run and the 19 of a failed
    // start-up.
    EXPECT_EQ(lines[0].substr(0, 4), "<20>");
    EXPECT_NE(lines[0].find("]: forwarded 0, dead letters 0, refused 0, delivered 0, bounced 0, failed 1, "
                            "exit status 75"),
              std::string::npos)
        << lines[0];
}

TEST(RunRecord, NoLineForHelpAndNoHarmWithoutALog)
{
    Office o;
    empty_office(o);
    LogSocket log(o.path("log"));
    EXPECT_EQ(postgate(o, log, {"--version"}).status, 0);
    EXPECT_EQ(postgate(o, log, {"--help"}).status, 0);
    EXPECT_TRUE(log.lines().empty());

    // A log that nobody listens on costs the run nothing.
    std::vector<std::string> env = o.env();
    // No socket is bound to this path, so sending the record fails; the run must still end with 0
    // and print nothing, even on standard error.
    env.push_back(std::string(LOG_SOCKET_VARIABLE) + "=" + o.path("nobody-listens"));
    testkit::Run r = testkit::run_at(when, bin("postgate"), {"-q"}, o.dir, env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
}

TEST(RunRecord, SummaryText)
{
    // Each count has a different value, so two counts swapped in the text would show.
    RunCounts c;
    c.forwarded = 3;
    c.dead = 1;
    c.refused = 2;
    c.delivered = 4;
    c.bounced = 5;
    c.expired = 7;
    c.failed = 6;
    EXPECT_EQ(run_summary(c, 75),
              "forwarded 3, dead letters 1, refused 2, delivered 4, bounced 5, expired 7, failed 6, exit status 75");
    // A run that gave nothing up writes the record it always wrote.
    c.expired = 0;
    // Only the expired count is left out when it is zero; the others are written even as 0, as the
    // quiet run's line shows. The status is printed as passed in, not worked out from the counts:
    // here it is 0 although failed is 6.
    EXPECT_EQ(run_summary(c, 0), "forwarded 3, dead letters 1, refused 2, delivered 4, bounced 5, failed 6, exit status 0");
}
