// The user list that names the remote users network mail may go to: its
// lines cut into fields at runs of ";", and a control line's name matched
// against them last name first, as the built postgate does when it
// delivers a mail or bounces it.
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

// Checks the user list at two levels: cut_fields alone on single lines, then the whole gateway run
// against a list file and a two-slot queue. In the second test each row gets its own office, so no
// slot, spool file or store record carries over. A match shows as emptied slots and stored
// records, a miss as kept slots whose spool text is marked.
TEST(NetToRemote, UserListFieldsAreCutAtRunsOfSemicolon)
{
    struct Row {
        const char* label;
        const char* line;
        std::vector<std::string> want;
    };
    const std::vector<Row> rows = {
        {"three fields", "LANE;KIM;x\r\n", {"LANE", "KIM", "x\r\n"}},
        {"line end stays in the last field", "LANE;KIM\r\n", {"LANE", "KIM\r\n"}},
        {"leading and repeated separators", ";;LANE;;;KIM;x", {"LANE", "KIM", "x"}},
        {"trailing separator", "LANE;", {"LANE"}},
        {"blanks belong to the field", " LANE ; KIM", {" LANE ", " KIM"}},
        {"nothing but separators", ";;;", {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(cut_fields(row.line, ';'), row.want) << row.label;
}

TEST(NetToRemote, UserListMatchesLastThenFirstName)
{
    struct Row {
        const char* label;
        const char* list;   // nullptr: no user list
        std::string name;
        bool found;
    };
    // The name's second word is compared with field one and its first word with field two, so "Kim
    // Q Lane" looks for Q;KIM. "LANE;KIM\r\n" fails because its second field is "KIM\r\n"; a
    // further field keeps the line end away from the name.
    const std::vector<Row> rows = {
        {"last;first;more", "LANE;KIM;x\r\n", "Kim Lane", true},
        {"letter case ignored", "lane;kim;x\r\n", "KIM LANE", true},
        {"second field ending the line", "LANE;KIM\r\n", "Kim Lane", false},
        {"runs of ; and a leading ;", ";;LANE;;KIM;;x\r\n", "Kim Lane", true},
        {"a later line matches", "SMITH;JO;x\r\nLANE;KIM;x\r\n", "Kim Lane", true},
        {"middle word taken as last name", "Q;KIM;x\r\n", "Kim Q Lane", true},
        {"middle word hides the last name", "LANE;KIM;x\r\n", "Kim Q Lane", false},
        {"one-word name", "LANE;KIM;x\r\nKIM;KIM;x\r\n", "Kim", false},
    };
    for (const Row& row : rows) {
        GateOffice office;
        if (row.list)
            write_file(office.path("pcplus.usr"), row.list);
        else
            std::remove(office.path("pcplus.usr").c_str());
        std::string text = "!remote!n!" + row.name + "!Hi!\nText\n";
        office.put_queue({{text}, {text, "BOB"}});
        testkit::Run r = office.gate();
        EXPECT_EQ(r.status, 0) << row.label;
        for (size_t i = 0; i < 2; ++i) {
            if (row.found) {
                EXPECT_EQ(office.slot(i), EMPTY_SLOT) << row.label << " slot " << i;
            } else {
                // A bounced mail stays queued, and its spool text differs only in the first
                // character, "#" in place of "!".
                EXPECT_NE(office.slot(i), EMPTY_SLOT) << row.label << " slot " << i;
                EXPECT_EQ(read_file(office.spool(i)), "#" + text.substr(1)) << row.label << " slot " << i;
            }
        }
        // Two delivered slots give two 128-byte header records, 256 bytes; a bounce adds none.
        EXPECT_EQ(office.store_hdr().size(), row.found ? 256u : 0u) << row.label;
    }
}
