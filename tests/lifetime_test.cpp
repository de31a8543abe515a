// The lifetime of mail that can't move, end to end on the built programs
// with the clock frozen at a chosen day for each run: a remote message
// whose send always fails, network mail a full store refuses, and a bounce
// that can't be mailed are each given up exactly once, at the first run
// more than POSTGATE_LIFETIME days after a run first failed to move them,
// and never tried again; a lifetime of 0 never gives up; an item that gets
// through leaves no trace in the retry file; gatectl queue and dry-run
// tell the ages and the expiry before it happens.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gatectl_office.h"
#include "testkit.h"

using namespace gatectl_office;
using testkit::exists;
using testkit::Office;
using testkit::read_file;
using testkit::read_if_any;
using testkit::write_file;

namespace {

// day - the frozen clock N days after the offices were made
std::string day(int n)
{
    const int d = 21 + n;
    return (d <= 31 ? "2026-12-" + std::to_string(d) : "2027-01-" + std::to_string(d - 31)) + " 14:07:09";
}

// calls_with - how many calls of O's fake net since CALLS_BEFORE hold TEXT
int calls_with(const Office& o, size_t calls_before, const std::string& text)
{
    std::vector<std::string> calls = o.net_calls();
    return static_cast<int>(std::count_if(calls.begin() + static_cast<long>(std::min(calls_before, calls.size())),
                                          calls.end(),
                                          [&](const std::string& c) { return c.find(text) != std::string::npos; }));
}

// report_of - the status report the run mailed last: the file of the last
// call whose comment is the report's, "" when none
std::string report_of(const Office& o)
{
    std::vector<std::string> calls = o.net_calls();
    for (size_t i = calls.size(); i > 0; --i) {
        if (calls[i - 1].find("POSTGATE Status") != std::string::npos)
            return o.net_file(static_cast<int>(i));
    }
    return "";
}

// receipts - the store's messages from POSTGATE, with their texts
std::vector<std::string> receipts(const Office& o)
{
    std::string hdr = read_file(o.path("pcplus.hdr")), msg = read_file(o.path("pcplus.msg"));
    std::vector<std::string> found;
    for (const testkit::HeaderRecord& r : testkit::header_records(hdr)) {
        if (r.sender == "POSTGATE")
            found.push_back(msg.substr(r.offset, r.len));
    }
    return found;
}

std::string spool(const Office& o, int seq)
{
    char name[32];
    std::snprintf(name, sizeof name, "/MAILSRV/MAIL/%08X.SPL", seq);
    return read_if_any(o.root + name);
}

// Item - one kind of item that can't move, as a table row
struct Item {
    const char* name;
    std::function<void(const Office&)> make;   // the office, fake net installed after
    std::vector<std::string> args;             // the gateway's options
    std::vector<std::string> env;              // what makes the item fail
    const char* attempt;                       // text of a net call that tries it
    const char* notice;                        // text of a net call that gives it up, "" when none is mailed
    std::function<bool(const Office&)> given_up;   // the item as a run leaves it when given up
    const char* report_line;                   // the report's line at the expiry
};

const std::vector<Item>& items()
{
    static const std::vector<Item> table = {
        {"remote message whose send always fails",
         [](const Office& o) {
             sound_office(o);
             leave(o, "Pat Field", "Kim Lane", "Lunch");
         },
         {"-q"},   // no -r: the notice comes whatever -r says
         {"FAKE_NET_FAIL=kim"},
         " kim ",
         "",
         [](const Office& o) {
             std::vector<std::string> r = receipts(o);
             return r.size() == 1 &&
                    r[0] == "Your mail message to \"Kim Lane\" regarding \"Lunch\" was not forwarded\r"
                            "because \"Could not be forwarded for 6 days\".\r" &&
                    testkit::header_records(read_file(o.path("pcplus.hdr")))[0].status == 0x80;
         },
         "POSTGATE: Message # 1 for \"Kim Lane\" could not be forwarded for 6 days; its sender was told"},
        {"network mail refused by a full store",
         [](const Office& o) {
             sound_office(o);
             store_of(o, 32767, 10);
             network_mail(o, "!remote!n!Pat Field!Hi!\r\nHello, Pat.\r\n", "for Pat");
         },
         {"-q", "-n"},
         {},
         "",
         " SYSOP \"Mail Address Error\"",
         [](const Office& o) { return spool(o, 1) == "#remote!n!Pat Field!Hi!\r\nHello, Pat.\r\n"; },
         "POSTGATE: Mail from net user \"SYSOP\" for remote user \"Pat Field\" could not be stored for 6 days; "
         "returned to its sender"},
        {"bounce that can't be mailed",
         [](const Office& o) {
             sound_office(o);
             network_mail(o, "!remote!n!Chris Doe!Hello!\r\nAre you there?\r\n", "for Chris");
         },
         {"-q", "-n"},
         {"FAKE_NET_FAIL=SYSOP"},
         " SYSOP \"Mail Address Error\"",
         "",
         [](const Office& o) { return spool(o, 1) == "#remote!n!Chris Doe!Hello!\r\nAre you there?\r\n"; },
         "POSTGATE: The bounce of mail from net user \"SYSOP\" for remote user \"Chris Doe\" could not be mailed "
         "for 6 days; it is given up"},
    };
    return table;
}

testkit::Run run_on(const Office& o, const Item& item, int n, std::vector<std::string> more_env = {})
{
    testkit::Options opts = testkit::Options().at(day(n));
    opts.env = item.env;
    opts.env.insert(opts.env.end(), more_env.begin(), more_env.end());
    return o.postgate(item.args, opts);
}

}  // namespace

// Runs at days 0, 1, 4, 5, 6 and 7: the item is tried at each run up to
// day 5 (exactly five days is not longer than the lifetime), given up at
// day 6 with one notice, and never tried again.
TEST(Lifetime, EachKindIsGivenUpOnceAtTheFirstRunPastFiveDays)
{
    for (const Item& item : items()) {
        Office o;
        item.make(o);
        o.install_fake_net();
        for (int n : {0, 1, 4, 5, 6, 7}) {
            const std::string label = std::string(item.name) + ", day " + std::to_string(n);
            const size_t before = o.net_calls().size();
            testkit::Run r = run_on(o, item, n);
            const bool expiry = n == 6, after = n > 6;
            if (!after) {
                EXPECT_EQ(r.status, expiry ? 0 : 75) << label << "\n" << r.out << r.err;
            }
            if (*item.attempt) {
                EXPECT_EQ(calls_with(o, before, item.attempt), n < 6 ? 1 : 0) << label << "\n" << o.net_log();
            }
            if (*item.notice) {
                EXPECT_EQ(calls_with(o, before, item.notice), expiry ? 1 : 0) << label << "\n" << o.net_log();
            }
            EXPECT_EQ(item.given_up(o), n >= 6) << label;
            EXPECT_EQ(exists(o.path("POSTGATE.RTY")), n < 6) << label << "\n" << read_if_any(o.path("POSTGATE.RTY"));
            if (expiry) {
                EXPECT_NE(testkit::visible(report_of(o)).find(item.report_line), std::string::npos)
                    << label << "\n" << testkit::visible(report_of(o));
            }
        }
        EXPECT_FALSE(exists(o.path("POSTGATE.JNL"))) << item.name;
    }
}

// The mail a full store refused goes back to its sender with a text that
// says why and for how long.
TEST(Lifetime, ReturnedMailSaysWhyAndForHowLong)
{
    const Item& item = items()[1];
    Office o;
    item.make(o);
    o.install_fake_net();
    run_on(o, item, 0);
    const size_t before = o.net_calls().size();
    ASSERT_EQ(run_on(o, item, 6).status, 0);
    ASSERT_EQ(calls_with(o, before, item.notice), 1) << o.net_log();
    EXPECT_EQ(testkit::visible(o.net_file(static_cast<int>(before) + 1)),
              testkit::visible(testkit::crlf("POSTGATE: Could not forward your mail to remote user \"Pat Field\"\n"
                                             "\tbecause it could not be stored for 6 days.\n")));
}

// POSTGATE_LIFETIME=0: every run tries again, none gives up, and the
// retry file keeps the first failure.
TEST(Lifetime, ALifetimeOfZeroNeverGivesUp)
{
    for (const Item& item : items()) {
        Office o;
        item.make(o);
        o.install_fake_net();
        std::string first;
        for (int n : {0, 6, 9}) {
            const std::string label = std::string(item.name) + ", day " + std::to_string(n);
            const size_t before = o.net_calls().size();
            testkit::Run r = run_on(o, item, n, {"POSTGATE_LIFETIME=0"});
            EXPECT_EQ(r.status, 75) << label << "\n" << r.out << r.err;
            if (*item.attempt) {
                EXPECT_EQ(calls_with(o, before, item.attempt), 1) << label;
            }
            if (*item.notice) {
                EXPECT_EQ(calls_with(o, before, item.notice), 0) << label;
            }
            EXPECT_FALSE(item.given_up(o)) << label;
            if (first.empty())
                first = read_if_any(o.path("POSTGATE.RTY"));
            EXPECT_EQ(read_if_any(o.path("POSTGATE.RTY")), first) << label;
        }
        EXPECT_FALSE(first.empty()) << item.name;
    }
}

// A message that gets through on day 3 leaves the retry file, and later
// runs neither send it nor answer it.
TEST(Lifetime, AMessageThatGetsThroughLeavesNoTrace)
{
    const Item& item = items()[0];
    Office o;
    item.make(o);
    o.install_fake_net();
    run_on(o, item, 0);
    run_on(o, item, 1);
    ASSERT_TRUE(exists(o.path("POSTGATE.RTY")));
    testkit::Run through = o.postgate(item.args, testkit::Options().at(day(3)));
    EXPECT_EQ(through.status, 0) << through.out << through.err;
    EXPECT_FALSE(exists(o.path("POSTGATE.RTY")));
    const size_t before = o.net_calls().size();
    for (int n : {6, 7})
        EXPECT_EQ(run_on(o, item, n).status, 0);
    EXPECT_EQ(calls_with(o, before, "kim"), 0) << o.net_log();
    EXPECT_TRUE(receipts(o).empty());
    EXPECT_FALSE(exists(o.path("POSTGATE.RTY")));
}

// The retry file's first failure counts, not the message's own date: a
// host clock years off changes nothing. Lines that are not the file's are
// left out, and the item they were counts from its next failure.
TEST(Lifetime, AgesComeFromTheRetryFileAlone)
{
    const Item& item = items()[0];
    Office o;
    item.make(o);
    o.install_fake_net();
    // The message claims a date years back; the gateway's clock is what counts.
    std::string hdr = read_file(o.path("pcplus.hdr"));
    hdr.replace(108, 8, "01/01/90");
    write_file(o.path("pcplus.hdr"), hdr);
    run_on(o, item, 4);
    const std::string noted = read_file(o.path("POSTGATE.RTY"));
    EXPECT_EQ(noted.rfind("m0 ", 0), 0u) << noted;
    EXPECT_EQ(noted.substr(noted.size() - 3), " 1\n") << noted;
    run_on(o, item, 6);
    EXPECT_TRUE(receipts(o).empty()) << "two days since the first failure";
    // Hostile lines: a number out of bounds, a key of no kind, a line cut short.
    write_file(o.path("POSTGATE.RTY"), "m0 99999999999999999999 1\nz0 1 1\nm0 1");
    run_on(o, item, 6);
    EXPECT_TRUE(receipts(o).empty()) << "the bad lines count for nothing";
    const std::string renewed = read_file(o.path("POSTGATE.RTY"));
    EXPECT_TRUE(renewed.rfind("m0 ", 0) == 0 && renewed != noted && renewed.find('\n') == renewed.size() - 1)
        << renewed;
    run_on(o, item, 12);
    EXPECT_EQ(receipts(o).size(), 1u) << "six days after day 6";
}

// A lifetime that is not a whole number of days stops the run at start-up,
// as does a retry file that is not the gateway's own.
TEST(Lifetime, ABadSettingOrAForeignRetryFileStopsTheRun)
{
    const Item& item = items()[0];
    for (const char* value : {"", "five", "-1", "5d", "99999999999"}) {
        Office o;
        item.make(o);
        o.install_fake_net();
        testkit::Run r = run_on(o, item, 0, {std::string("POSTGATE_LIFETIME=") + value});
        EXPECT_EQ(r.status, 1) << value;
        EXPECT_EQ(r.out, "\nPOSTGATE: POSTGATE_LIFETIME must be a whole number of days\n") << value;
        EXPECT_EQ(o.net_log(), "") << value;
        testkit::Run dry = gatectl(o, {"dry-run"}, {std::string("POSTGATE_LIFETIME=") + value});
        EXPECT_TRUE(has_line_with(dry.out, "POSTGATE_LIFETIME must be a whole number of days")) << dry.out;
    }
    Office o;
    item.make(o);
    o.install_fake_net();
    write_file(o.path("elsewhere"), "m0 1 1\n");
    ASSERT_EQ(symlink("elsewhere", o.path("POSTGATE.RTY").c_str()), 0);
    testkit::Run r = run_on(o, item, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nPOSTGATE: Can't open retry file ./POSTGATE.RTY: it is a symbolic link\n");
    EXPECT_EQ(read_file(o.path("elsewhere")), "m0 1 1\n");
}

// gatectl queue shows each waiting item's age and the lifetime left, and
// the counts by age; check warns of items older than a day; dry-run
// predicts the expiry, and its record counts it.
TEST(Lifetime, GatectlTellsAgesAndPredictsTheExpiry)
{
    const Item& item = items()[0];
    Office o;
    item.make(o);
    o.install_fake_net();
    run_on(o, item, 0);
    testkit::Options at4 = testkit::Options().at("2026-12-25 17:07:09");
    at4.env = o.env();
    testkit::Run q = testkit::run(testkit::bin("gatectl"), {"queue"}, o.dir, at4);
    EXPECT_EQ(q.status, 0) << q.out << q.err;
    EXPECT_TRUE(has_line_with(q.out, "to \"Kim Lane\" from \"Pat Field\" re \"Lunch\"; waiting 4 days 3 hours since a "
                                     "run first failed to move it, given up by the first run after 21 hours 0 minutes more"))
        << q.out;
    EXPECT_TRUE(has_line_with(q.out, "by age: 0 under an hour, 0 under a day, 0 under 3 days, 1 older (lifetime 5 days)"))
        << q.out;
    testkit::Run c = testkit::run(testkit::bin("gatectl"), {"check"}, o.dir, at4);
    EXPECT_TRUE(has_line_with(c.out, "warning: message # 1 has waited 4 days 3 hours since a run first failed to move "
                                     "it; the run after 5 days gives it up"))
        << c.out;
    testkit::Options at6 = testkit::Options().at(day(6));
    at6.env = o.env();
    testkit::Run dry = testkit::run(testkit::bin("gatectl"), {"dry-run", "-q"}, o.dir, at6);
    EXPECT_TRUE(has_line_with(dry.out, "remote   #1 for \"Kim Lane\": not forwarded for 6 days, longer than the "
                                       "lifetime of 5: give up, tell its sender in a receipt, mark forwarded"))
        << dry.out;
    EXPECT_TRUE(has_line_with(dry.out, "receipt for \"Pat Field\" stored as message #2")) << dry.out;
    EXPECT_TRUE(has_line_with(dry.out, "bounced 0, expired 1, failed 0, exit status 0")) << dry.out;
    EXPECT_FALSE(receipts(o).size()) << "the dry run changes nothing";
}
