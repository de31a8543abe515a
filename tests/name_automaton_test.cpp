// The alias list builder's multi-name search against the matching routine
// it stands for: every name must be held exactly when instring finds it in
// one of the texts scanned so far.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instring.h"
#include "name_automaton.h"

namespace {

// Each row gets a fresh automaton, which is built from all its names, fed its texts in order and
// asked only after the last one. The answers in want are written by hand and pair with names by
// index.
TEST(NameAutomaton, HoldsANameExactlyWhenInstringFindsIt)
{
    struct Row {
        const char* label;
        std::vector<std::string> names;
        std::vector<std::string> texts;
        std::vector<bool> want;
    } rows[] = {
        {"letters fold both ways", {"kim", "LEE"}, {"xKIMx", "lee"}, {true, true}},
        {"bytes above 127 equal only themselves", {"\xE9t\xE9", "\xC9T\xC9"}, {"\xE9T\xE9\n"}, {true, false}},
        {"at the very end of a text", {"bob"}, {"SAM bob"}, {true}},
        {"longer than the text", {"bobby"}, {"bob"}, {false}},
        {"inside a longer name, and the reverse", {"ab", "xaby"}, {"zzabzz"}, {true, false}},
        {"never across two texts", {"abcd"}, {"ab", "cd"}, {false}},
        {"only up to a NUL", {"cd"}, {std::string("ab\0cd", 5)}, {false}},
        {"a suffix found through the failure links", {"abcx", "bcy", "c"}, {"abcy"}, {false, true, true}},
        {"names sharing one end", {"she", "he", "hers", "e"}, {"ushers"}, {true, true, true, true}},
        {"nothing scanned", {"a"}, {}, {false}},
        {"the same name twice, in two cases", {"ab", "AB", "abc"}, {"xAb"}, {true, true, false}},
        {"an empty name is left out", {"", "b"}, {"b"}, {false, true}},
    };
    for (const Row& r : rows) {
        NameAutomaton a;
        std::string joined;
        // Every name ends in its own NUL, so the list for "" and "b" is the three bytes NUL, b,
        // NUL. The size has to be passed because the list holds NULs itself.
        for (const std::string& n : r.names)
            joined += n + '\0';
        a.build(joined.data(), joined.size());
        // Only a pointer is passed, so the text "ab\0cd" ends for the scan after "ab".
        for (const std::string& t : r.texts)
            a.scan(t.c_str());
        for (size_t i = 0; i < r.names.size(); ++i)
            EXPECT_EQ(a.holds(r.names[i].c_str()), r.want[i]) << r.label << ": " << r.names[i];
    }
}

// Names and texts over a small alphabet, so that names overlap, nest and
// share prefixes and suffixes in every way; checked after every text.
TEST(NameAutomaton, AgreesWithInstringOnRandomNamesAndTexts)
{
    // A char array rather than a string literal, since a literal would add a NUL to sizeof and so
    // to the letters drawn.
    static const char alphabet[] = {'a', 'A', 'b', 'B', 'c', '\xE9', '\xC9', ' ', '\x7F'};
    int checks = 0, held = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        auto word = [&](unsigned longest) {
            std::string w;
            // The start value is drawn once and gives a length from 1 to longest, so no word is
            // empty.
            for (unsigned n = 1 + rng() % longest; n > 0; --n)
                w += alphabet[rng() % sizeof alphabet];
            return w;
        };
        std::vector<std::string> names;
        for (unsigned n = 1 + rng() % 30; n > 0; --n)
            names.push_back(word(7));
        NameAutomaton a;
        std::string joined;
        for (const std::string& n : names)
            joined += n + '\0';
        a.build(joined.data(), joined.size());
        std::vector<std::string> texts;
        for (unsigned t = rng() % 8; t > 0; --t) {
            texts.push_back(word(40));
            a.scan(texts.back().c_str());
            for (const std::string& n : names) {
                // A hit stays held through later texts, so the expected value is an OR over the
                // texts scanned so far.
                bool want = false;
                for (const std::string& text : texts)
                    want = want || instring(n.c_str(), text.c_str());
                ASSERT_EQ(a.holds(n.c_str()), want) << "seed " << seed << ", name \"" << n << "\"";
                ++checks;
                held += want;
            }
        }
    }
    // At least a tenth of the answers must be yes and a tenth no; otherwise a holds that returned
    // one fixed value could nearly pass.
    EXPECT_GT(held, checks / 10);
    EXPECT_LT(held, checks - checks / 10);
}

}  // namespace
