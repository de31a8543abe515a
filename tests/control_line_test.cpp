// The "!remote!" control line that opens a network mail for a remote user:
// one table, each row a spool file's first line with both what the parse
// finds in it (keyword, privacy, remote user, subject, cut at runs of "!")
// and what the built postgate then does with the mail in the queue:
// delivers it to the store, marks it with "#" and bounces it, or leaves it
// alone. The user list knows KIM LANE and a 30-character KIM LANExxx...
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net_to_remote.h"
#include "net_to_remote_office.h"
#include "testkit.h"

using namespace net_to_remote_office;
using testkit::exists;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

TEST(NetToRemote, ControlLineParseAndWhatBecomesOfTheMail)
{
    enum Outcome { DELIVERED, BOUNCED, UNTOUCHED };
    struct Row {
        const char* label;
        std::string first;    // the spool file's first line
        bool control;         // the parse: a control line
        int privacy;          // the parse's fields, when it is one
        std::string user;
        std::string topic;
        Outcome outcome;      // what the run does with the mail
        unsigned status;      // of a delivered message
        std::string recip;
        std::string subj;
    };
    const std::string long_name = "Kim Lane" + std::string(32, 'x');   // 40 characters
    const std::vector<Row> rows = {
        {"complete private line", "!remote!P!Kim Lane!Lunch!\n", true, 1, "Kim Lane", "Lunch", DELIVERED, 0x81,
         "KIM LANE", "Lunch"},
        {"keyword in any case, not private", "!REMOTE!n!kim lane!Hi!\n", true, 0, "kim lane", "Hi", DELIVERED, 0x80,
         "KIM LANE", "Hi"},
        {"runs of ! are one separator", "!!remote!!p!Kim Lane!Hi!\n", true, 1, "Kim Lane", "Hi", DELIVERED, 0x81,
         "KIM LANE", "Hi"},
        {"empty privacy field does not count: the fields shift", "!remote!!Kim Lane!Hi!\n", true, 0, "Hi", "",
         BOUNCED, 0, "", ""},
        {"keyword is the first word", "!remote Public!x!Kim Lane!Hi!\n", true, 0, "Kim Lane", "Hi", DELIVERED, 0x80,
         "KIM LANE", "Hi"},
        {"white space before the keyword", "! \tremote!  p!Kim!Hi!\n", true, 1, "Kim", "Hi", BOUNCED, 0, "", ""},
        {"blank privacy field", "!remote! !Kim!Hi!\n", true, 0, "Kim", "Hi", BOUNCED, 0, "", ""},
        {"longer word is no keyword", "!remotes!P!Kim Lane!Hi!\n", false, 0, "", "", UNTOUCHED, 0, "", ""},
        {"# is no control line", "#remote!P!Kim Lane!Hi!\n", false, 0, "", "", UNTOUCHED, 0, "", ""},
        {"blank before the !", " !remote!P!Kim Lane!Hi!\n", false, 0, "", "", UNTOUCHED, 0, "", ""},
        {"lone !", "!\n", false, 0, "", "", UNTOUCHED, 0, "", ""},
        {"line end closing the subject is dropped", "!remote!p!Kim Lane!Hi\n", true, 1, "Kim Lane", "Hi", DELIVERED,
         0x81, "KIM LANE", "Hi"},
        {"line end closing the name is dropped", "!remote!p!Kim Lane\n", true, 1, "Kim Lane", "", DELIVERED, 0x81,
         "KIM LANE", ""},
        {"line end dropped before the cut", "!remote!p!" + std::string(29, 'k') + "\n", true, 1,
         std::string(29, 'k'), "", BOUNCED, 0, "", ""},
        {"blanks kept, name cut to 30", "!remote!p!  Kim Lane" + std::string(30, 'e') + "!Hi!\n", true, 1,
         "  Kim Lane" + std::string(20, 'e'), "Hi", BOUNCED, 0, "", ""},
        {"40-character name cut to 30", "!remote!p!" + long_name + "!Hi!\n", true, 1, long_name.substr(0, 30), "Hi",
         DELIVERED, 0x81, "KIM LANE" + std::string(22, 'X'), "Hi"},
        {"keyword alone", "!remote\n", true, 0, "", "", BOUNCED, 0, "", ""},
        {"fields after the subject ignored", "!remote!p!Kim!Hi!more!\n", true, 1, "Kim", "Hi", BOUNCED, 0, "", ""},
        {"empty spool file", "", false, 0, "", "", UNTOUCHED, 0, "", ""},
    };
    for (const Row& row : rows) {
        control_line got{};
        bool control = parse_control_line(row.first.c_str(), got);
        EXPECT_EQ(control, row.control) << row.label;
        if (control && row.control) {
            EXPECT_EQ(got.privacy, row.privacy) << row.label;
            EXPECT_EQ(std::string(got.remote_user), row.user) << row.label;
            EXPECT_EQ(std::string(got.msg_topic), row.topic) << row.label;
        }

        GateOffice office;
        write_file(office.path("pcplus.usr"), "LANE;KIM;x\r\nLANE" + std::string(22, 'x') + ";KIM;x\r\n");
        std::string text = row.first.empty() ? "" : row.first + "Hello\r\n";
        office.put_queue({{text}});
        std::string slot = office.slot(0);
        testkit::Run r = office.gate();
        EXPECT_EQ(r.status, 0) << row.label << "\n" << r.out;
        switch (row.outcome) {
        case DELIVERED:
            EXPECT_EQ(visible(office.store_hdr()), visible(stored(1, 0, 6, row.status, row.recip, "ALICE", row.subj)))
                << row.label;
            EXPECT_EQ(visible(office.store_msg()), "Hello\\r") << row.label;
            EXPECT_EQ(office.slot(0), EMPTY_SLOT) << row.label;
            EXPECT_FALSE(exists(office.spool(0))) << row.label;
            break;
        case BOUNCED:
            EXPECT_EQ(office.store_hdr(), "") << row.label;
            EXPECT_EQ(office.slot(0), slot) << row.label;
            EXPECT_EQ(visible(read_file(office.spool(0))), visible("#" + text.substr(1))) << row.label;
            EXPECT_NE(office.net_log().find("\"Mail Address Error\""), std::string::npos) << row.label;
            break;
        case UNTOUCHED:
            EXPECT_EQ(office.store_hdr(), "") << row.label;
            EXPECT_EQ(office.slot(0), slot) << row.label;
            EXPECT_EQ(read_file(office.spool(0)), text) << row.label;
            EXPECT_EQ(office.net_log(), "") << row.label;
            break;
        }
    }
}
