// instring: the case-insensitive substring test that both programs match
// alias lines with. Letters a-z fold to A-Z and nothing else folds; every
// start position is tried, the one that ends the token at the end of the
// text included.
#include <gtest/gtest.h>

#include "instring.h"

namespace {

TEST(Instring, MatchingRule)
{
    struct Row {
        const char* label;
        const char* token;
        const char* search;
        bool want;
    };
    const Row rows[] = {
        {"lower-case token in capitals", "kim", "KIM LANE\n", true},
        {"capital token in lower case", "LANE", "kim lane\n", true},
        {"substring inside a longer word", "im", "KIMBERLY\n", true},
        {"a partial match before the real one", "aab", "aaab\n", true},
        {"a name not in the text", "bob", "kim lane\n", false},
        {"byte above 127 equal to itself", "caf\xe9", "CAF\xe9 ", true},
        {"byte above 127 not folded", "\xc9", "\xe9x", false},
        {"only a-z fold, not [ and {", "[", "{x", false},
        {"token equal to the whole text", "SYSOP", "sysop", true},
        {"token as the last characters", "lane", "kim lane", true},
        {"token longer than the text", "kimberly", "kim", false},
        {"empty token in a text", "", "x", true},
        {"empty token in the empty text", "", "", true},
        {"token in the empty text", "a", "", false},
    };
    for (const Row& r : rows) {
        bool got = instring(r.token, r.search);
        EXPECT_EQ(got, r.want) << r.label << ": got " << got << ", want " << r.want;
    }
}

}  // namespace
