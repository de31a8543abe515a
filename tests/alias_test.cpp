// lookup_alias: the alias file lookup. Lines are read in text mode in pieces
// of at most 127 characters; each piece's first field is copied into the
// caller's buffer (cut to fit it) before the whole piece is searched, and
// the first piece that holds the name wins.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "alias.h"
#include "settings.h"
#include "testkit.h"

namespace {

const char* const before = "(as before)";

TEST(LookupAlias, Lookups)
{
    // A line of 200 characters: its first piece holds 127 of them, and the
    // second piece starts with blanks and the name "second".
    std::string long_line = "first " + std::string(121, 'x') + "   second remote" + std::string(57, 'y');
    ASSERT_EQ(long_line.size(), 200u);

    struct Row {
        const char* label;
        std::string file;   // the alias file as stored on disk
        bool missing;       // no alias file at all
        const char* s_name;
        size_t u1_size;
        int want;
        std::string want_name;
    };
    const Row rows[] = {
        {"first of several matching lines wins", "ann ANN\r\nbob BOB\r\ncal CAL\r\nbo2 BOB\r\nbo3 BOB\r\n", false,
         "bob", 32, 1, "bob"},
        {"a match inside a longer word on an earlier line", "rob BOBBY\r\nbob BOB\r\n", false, "bob", 32, 1, "rob"},
        {"the name in the network name field", "sysop_kim KIM\r\nboss SYSOP\r\n", false, "SYSOP", 64, 1,
         "sysop_kim"},
        {"a miss leaves the last line's first field", "kim KIM\r\n  lee\tLEE\r\n", false, "zed", 32, 0, "lee"},
        {"a name alone on its line keeps the line feed", "kim\r\nlee LEE\r\n", false, "KIM", 32, 1, "kim\n"},
        {"a name at the very end of a last line without line end", "kim KIM LANE", false, "lane", 32, 1, "kim"},
        {"a first field of 40 characters is cut to 31", std::string(40, 'n') + " KIM\r\n", false, "kim", 32, 1,
         std::string(31, 'n')},
        {"a 200-character line is read as two pieces", long_line + "\r\n", false, "remote", 32, 1, "second"},
        {"a name across the cut is not found", long_line + "\r\n", false, "xxxxxxx   sec", 32, 0, "second"},
        {"an empty name matches the first line", "kim KIM\r\nlee LEE\r\n", false, "", 32, 1, "kim"},
        {"an empty file leaves the buffer", "", false, "kim", 32, 0, before},
        {"a file that can't be opened leaves the buffer", "", true, "kim", 32, 0, before},
    };
    for (const Row& r : rows) {
        testkit::Scratch s;
        Settings set;
        set.alias_file = s.path("alias.dat");
        if (!r.missing)
            testkit::write_file(set.alias_file, r.file);
        char u1[64];
        std::snprintf(u1, sizeof u1, "%s", before);
        int got = lookup_alias(set, r.s_name, u1, r.u1_size) == AliasLookup::found ? 1 : 0;
        EXPECT_EQ(got, r.want) << r.label << ": got " << got << ", want " << r.want;
        EXPECT_EQ(std::string(u1), r.want_name)
            << r.label << ": got name \"" << testkit::visible(u1) << "\", want \"" << testkit::visible(r.want_name)
            << "\"";
        // Without a buffer, the answer alone.
        EXPECT_EQ(lookup_alias(set, r.s_name, nullptr, 0) == AliasLookup::found ? 1 : 0, r.want)
            << r.label << " (no buffer)";
    }
}

}  // namespace
