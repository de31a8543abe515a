// The alias list builder against the algorithm it replaced: for random
// alias files and accounts files (odd bytes, long lines, names inside
// longer words and inside names appended earlier in the run, Ctrl-Z,
// missing line ends), the built rollcall and a quadratic oracle that
// rescans the whole alias file for every account must leave the same alias
// file and print the same text. A second run must then write nothing.
//
// The oracle is the former update pass, kept here only: it searches every
// line with instring for every record, from the first line on, and writes
// through the same DOS text stream; the rules added since (a name that
// could not be found again is skipped, text after a Ctrl-Z is refused) are
// applied as their own steps.
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos_file.h"
#include "instring.h"
#include "testkit.h"

using testkit::read_file;
using testkit::visible;
using testkit::write_file;

namespace {

const std::string banner =
    "\n\nROLL-CALL Ver. 1.00 - alias list builder"
    "\nCopyright (c) 2026 the postgate project. All rights reserved.";
const std::string done = "\n\nROLL-CALL: Mailing list update complete.\n";

struct Outcome {
    int status = 0;
    std::string out;
};

// shown - a name as rollcall prints it, control bytes as ^X
std::string shown(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            out += '^';
            out += static_cast<char>(c ^ 0x40);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The former update pass on the alias file at PATH, with the records of
// ACCOUNTS: every record's name looked for in every line, from the start.
class Oracle {
public:
    Oracle(const std::string& path, const std::string& accounts) : path_(path), accounts_(accounts) {}

    Outcome run()
    {
        Outcome o;
        o.out = banner;
        if (!alias_.open(path_.c_str(), "r+") && !alias_.open(path_.c_str(), "a+")) {
            o.status = 1;
            o.out += "\nROLL-CALL: Can't get name alias file: " + path_ + "\n";
            return o;
        }
        std::string bytes = read_file(path_);
        size_t z = bytes.find('\x1A');
        if (z != std::string::npos && bytes.find_first_not_of('\x1A', z) != std::string::npos) {
            o.status = 1;
            o.out += "\nROLL-CALL: Name alias file " + path_ +
                     " has text after a Ctrl-Z, which no reader sees; remove the Ctrl-Z and run again\n";
            return o;
        }
        std::set<std::string> reported;
        for (size_t at = 0; at + 128 <= accounts_.size(); at += 128) {
            std::string record = accounts_.substr(at, 128);
            std::string name = record.substr(0, record.find('\0'));
            if (name.empty())
                continue;
            if (!findable(name)) {
                if (reported.insert(name).second)
                    o.out += skip_line(name);
                continue;
            }
            if (!holds(name.c_str()))
                append(name.c_str());
        }
        alias_.close();
        o.out += done;
        return o;
    }

private:
    static bool findable(const std::string& name)
    {
        for (unsigned char c : name) {
            if (c < 0x20)
                return false;
        }
        return name.size() <= 125;
    }

    static std::string skip_line(const std::string& name)
    {
        bool control = false;
        for (unsigned char c : name)
            control = control || c < 0x20;
        return "\nROLL-CALL: Account name \"" + shown(name) +
               (control ? "\" holds a control byte; no line is written for it\n"
                        : "\" is longer than 125 characters; no line is written for it\n");
    }

    bool holds(const char* name)
    {
        char buff[129];
        bool found = false;
        alias_.rewind();
        while (!found && alias_.gets(buff, 128))
            found = instring(name, buff);
        return found;
    }

    void append(const char* name)
    {
        if (!appended_) {
            std::string bytes = read_file(path_);
            size_t z = bytes.find('\x1A');
            if (z != std::string::npos) {
                alias_.truncate(static_cast<long>(z));
                bytes.resize(z);
            }
            alias_.seek(0, SEEK_END);
            if (!bytes.empty() && bytes.back() != '\n')
                alias_.puts("\n");
            appended_ = true;
        }
        alias_.seek(0, SEEK_END);
        alias_.printf("%s \n", name);
    }

    std::string path_;
    std::string accounts_;
    DosFile alias_;
    bool appended_ = false;
};

// Random office files from a fixed seed: fragments that recur in the alias
// file and in account names, in both letter cases, bytes above 127 in both
// "cases" (which must not fold), and the bytes that readers treat apart.
class Maker {
public:
    explicit Maker(uint32_t seed) : rng_(seed) {}

    unsigned pick(unsigned n) { return n ? static_cast<unsigned>(rng_() % n) : 0; }
    bool chance(unsigned percent) { return pick(100) < percent; }

    std::string fragment()
    {
        static const char* const fragments[] = {
            "kim", "KIM", "Kimberly", "lee", "LEE", "ab", "AB", "aba", "b", "x", "Z",
            "\xE9t\xE9", "\xC9T\xC9", "\xFF", "sysop", "NOFWD", "dead", "deadletter", "o'neil", "Q\"Q",
        };
        return fragments[pick(sizeof fragments / sizeof fragments[0])];
    }

    char odd_byte()
    {
        static const char odd[] = {' ', '\t', '\r', '\0', '\x01', '\x7F', '\x80', '\xE9', '\xC9', '\x1F', 'a', 'A'};
        return odd[pick(sizeof odd)];
    }

    std::string alias_line()
    {
        std::string line;
        unsigned words = pick(8);
        if (chance(10))
            words = 20 + pick(60);   // long enough to be read in two or three pieces
        for (unsigned w = 0; w < words; ++w) {
            if (w)
                line += chance(80) ? " " : "\t";
            line += chance(70) ? fragment() : std::string(1, odd_byte());
            if (chance(5))
                line += std::string(90 + pick(80), static_cast<char>('a' + pick(26)));
        }
        return line;
    }

    std::string alias_file()
    {
        std::string file;
        unsigned lines = pick(12);
        for (unsigned i = 0; i < lines; ++i) {
            file += alias_line();
            unsigned end = pick(20);
            if (i + 1 == lines && end < 4)
                break;   // the last line without its line end
            file += end == 4 ? "\n" : end == 5 ? "\r" : "\r\n";
        }
        if (chance(15)) {
            file += std::string(1 + pick(3), '\x1A');
            if (chance(25))
                file += alias_line() + "\r\n";   // text behind the Ctrl-Z
        }
        return file;
    }

    std::string name(const std::vector<std::string>& earlier, const std::string& alias)
    {
        unsigned kind = pick(100);
        std::string n;
        if (kind < 25) {
            n = fragment();
        } else if (kind < 40) {
            n = fragment() + fragment();   // holds other names, or is held by them
        } else if (kind < 55 && !earlier.empty()) {
            const std::string& e = earlier[pick(static_cast<unsigned>(earlier.size()))];
            size_t from = pick(static_cast<unsigned>(e.size()));
            n = e.substr(from, 1 + pick(static_cast<unsigned>(e.size() - from)));   // inside an earlier name
            if (chance(50))
                n = flip_case(n);
        } else if (kind < 70 && !alias.empty()) {
            size_t from = pick(static_cast<unsigned>(alias.size()));
            n = alias.substr(from, 1 + pick(12));   // a stretch of the alias file, maybe across a cut
        } else if (kind < 80) {
            for (unsigned i = 1 + pick(10); i > 0; --i)
                n += odd_byte();
        } else if (kind < 85) {
            n = std::string(120 + pick(9), static_cast<char>('A' + pick(3)));   // near the longest
        } else if (kind < 88) {
            n = "";
        } else if (kind < 92) {
            n = fragment() + std::string(1, "\n\r\x1A\t"[pick(4)]) + fragment();
        } else {
            n = flip_case(fragment());
        }
        return n.substr(0, n.find('\0')).substr(0, 128);
    }

    std::string accounts_file(const std::string& alias)
    {
        std::string file;
        std::vector<std::string> names;
        unsigned records = pick(15);
        for (unsigned i = 0; i < records; ++i) {
            std::string n = name(names, alias);
            names.push_back(n);
            std::string record = n;
            if (record.size() < 128) {
                record += '\0';
                while (record.size() < 128)
                    record += static_cast<char>(pick(256));   // bytes behind the NUL are not read
            }
            file += record;
        }
        if (chance(10))
            file += std::string(1 + pick(127), 'Q');   // a short last piece, no record
        return file;
    }

private:
    static std::string flip_case(std::string s)
    {
        for (char& c : s) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return s;
    }

    std::mt19937 rng_;
};

TEST(Differential, RollcallLeavesWhatTheRescanningPassLeft)
{
    const std::string rollcall = testkit::bin("rollcall");
    int compared = 0, refused = 0, appended = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        Maker make(seed);
        std::string alias = make.alias_file();
        std::string accounts = make.accounts_file(alias);
        bool missing = make.chance(5);

        testkit::Scratch s;
        if (!missing) {
            write_file(s.path("alias.dat"), alias);
            write_file(s.path("oracle.dat"), alias);
        }
        write_file(s.path("acc"), accounts);
        Outcome want = Oracle(s.path("oracle.dat"), accounts).run();
        testkit::Run got = testkit::run(rollcall, {s.path("alias.dat"), "acc"}, s.dir);
        // The oracle names its own file; the run names alias.dat.
        std::string want_out = want.out;
        for (size_t at; (at = want_out.find(s.path("oracle.dat"))) != std::string::npos;)
            want_out.replace(at, s.path("oracle.dat").size(), s.path("alias.dat"));

        std::string after = read_file(s.path("alias.dat"));
        std::string want_after = read_file(s.path("oracle.dat"));
        EXPECT_EQ(got.status, want.status) << "seed " << seed;
        EXPECT_EQ(visible(got.out), visible(want_out)) << "seed " << seed;
        EXPECT_EQ(visible(after), visible(want_after)) << "seed " << seed << "\nalias file " << visible(alias)
                                                       << "\naccounts " << visible(accounts);
        ++compared;
        refused += want.status != 0;
        appended += after != alias;

        if (got.status == 0) {
            testkit::Run again = testkit::run(rollcall, {s.path("alias.dat"), "acc"}, s.dir);
            EXPECT_EQ(again.status, 0) << "seed " << seed;
            EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible(after))
                << "seed " << seed << ": a second run wrote";
        }
    }
    // The seeds must exercise both outcomes, and appending most of the time.
    EXPECT_EQ(compared, 400);
    EXPECT_GT(refused, 3);
    EXPECT_GT(appended, 150);
}

}  // namespace
