// gatectl check, end to end on the built programs in a scratch office with
// the real `net` stand-in: a sound office has no problems, and each
// configuration mistake is found with a line saying what to do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gatectl_office.h"
#include "instring.h"
#include "testkit.h"

using namespace gatectl_office;
using testkit::bin;
using testkit::Office;
using testkit::read_file;
using testkit::write_file;

TEST(GatectlCheck, SoundOfficeHasNoProblems)
{
    // The whole output is compared, not just the exit status, so any warning or additional line in
    // a sound office fails the test too.
    Office o;
    sound_office(o);
    testkit::Run r = gatectl(o, {"check", "-n"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "gatectl: no problems found\n");
}

TEST(GatectlCheck, ALineOf126CharactersIsWholeAndOf127IsNot)
{
    // The two lengths sit on either side of the limit. "kim " takes 4 characters, so length 126 is
    // made with 122 x's and length 127 with 123; the CR LF at the end is not counted. A limit that
    // counted the line end, or was off by one, would fail one of the two rounds.
    for (size_t length : {126u, 127u}) {
        SCOPED_TRACE(length);
        Office o;
        sound_office(o);
        write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim " + std::string(length - 4, 'x') + "\r\n");
        testkit::Run r = gatectl(o, {"check"});
        bool flagged = has_line_with(r.out, "alias.dat line 2 is longer than 126 characters");
        // The line must be flagged at 127 and must not be at 126. The exit status follows the same
        // condition, so the long name may cause no other problem at 126.
        EXPECT_EQ(flagged, length > 126) << r.out;
        EXPECT_EQ(r.status, length > 126 ? 1 : 0) << r.out;
    }
}

TEST(GatectlCheck, FindsEachMistakeWithWhatToDo)
{
    // One mistake per row, made in an office that is sound otherwise. The rows whose make is null
    // need an environment setting, a held lock or an option instead of a changed file.
    struct Row {
        // This is the trace label and also a key: the loop below compares it with fixed strings to
        // choose the environment and the lock, so a row that is renamed here must be renamed there
        // as well.
        const char* mistake;
        std::function<void(const Office&)> make;
        std::vector<std::string> args;
        std::string want;   // the start of the problem's line
    };
    const std::string alias_ok = "sysop SYSOP\r\nkim Kim Lane\r\nlee Lee Ray\r\nNOFWD Junk Mailer\r\n";
    const std::vector<Row> rows = {
        {"alias typo names no account",
         [&](const Office& o) { write_file(o.path("alias.dat"), "sysop SYSOP\r\nkin Kim Lane\r\n"); }, {},
         "alias.dat line 2: network user \"kin\" has no account on \\\\MAILSRV"},
        {"no SYSOP line", [&](const Office& o) { write_file(o.path("alias.dat"), "kim Kim Lane\r\n"); }, {},
         "alias.dat has no line that holds SYSOP"},
        {"line over 126 characters",
         [&](const Office& o) {
             // The added line is 4 + 130 = 134 characters long.
             write_file(o.path("alias.dat"), alias_ok + "kim " + std::string(130, 'x') + "\r\n");
         },
         {},
         "alias.dat line 5 is longer than 126 characters"},
        {"name caught by an earlier line",
         [&](const Office& o) { write_file(o.path("alias.dat"), "sysop SYSOP\r\nlee Kimberly\r\nkim Kim\r\n"); }, {},
         "alias.dat line 3: remote name \"Kim\" is found first on line 2, so it goes to \"lee\""},
        {"NOFWD name caught by an earlier line",
         [&](const Office& o) {
             write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim Junk Mailer\r\nNOFWD Junk\r\n");
         },
         {},
         "alias.dat line 3: remote name \"Junk\" is found first on line 2, so it goes to \"kim\", not refused"},
        {"NOFWD without a blank",
         [&](const Office& o) { write_file(o.path("alias.dat"), alias_ok + "NOFWD\r\n"); }, {},
         "alias.dat line 5: the NOFWD line names no remote name"},
        {"NOFWD line without names",
         [&](const Office& o) { write_file(o.path("alias.dat"), alias_ok + "NOFWD \r\n"); }, {},
         "alias.dat line 5: the NOFWD line names no remote name"},
        {"network name net can't take",
         [&](const Office& o) { write_file(o.path("alias.dat"), alias_ok + "ki\"m Kim\r\n"); }, {},
         "alias.dat line 5: network user \"ki\"m\" holds a double quote or a control character"},
        {"journal with a send of unknown outcome",
         [&](const Office& o) { write_file(o.path("POSTGATE.JNL"), "S 0 1 0 4d41494c535256 6b696d\n"); }, {},
         "journal ./POSTGATE.JNL: send of unknown outcome: message # 1 to network user \"kim\" on \\\\MAILSRV"},
        {"unreadable journal", [&](const Office& o) { mkdir(o.path("POSTGATE.JNL").c_str(), 0755); }, {},
         "the journal ./POSTGATE.JNL can't be read"},
        {"bad lock wait", nullptr, {}, "POSTGATE_LOCK_WAIT is not a whole number of seconds"},
        {"store locked", nullptr, {}, "the store's lock on pcplus.hdr was held by another program for 0 seconds"},
        {"read-only alias file", [&](const Office& o) { chmod(o.path("alias.dat").c_str(), 0444); }, {},
         "name alias file alias.dat can't be opened for update (Permission denied)"},
        {"missing alias file", [&](const Office& o) { unlink(o.path("alias.dat").c_str()); }, {},
         "name alias file alias.dat can't be opened for update (No such file or directory)"},
        {"no deadletter account",
         [&](const Office& o) {
             // Emptying the file removes every account, so the three that the alias lines need are
             // added again through net. Without that, the missing deadletter account would not be
             // the only mistake in the office.
             write_file(o.root + "/MAILSRV/LANTASTI.NET/SYSTEM.NET/ACCOUNTS", "");
             for (const char* name : {"sysop", "kim", "lee"})
                 must(o, "net", {"account", "\\\\MAILSRV", name});
         },
         {}, "dead letters: network user \"deadletter\" has no account on \\\\MAILSRV"},
        {"user list line without a third field",
         [&](const Office& o) { write_file(o.path("pcplus.usr"), "FIELD;PAT;-\r\nLANE;KIM\r\n"); }, {},
         "pcplus.usr line 2: \"LANE;KIM\" has no third field"},
        {"user list name with a blank",
         [&](const Office& o) { write_file(o.path("pcplus.usr"), "FIELD;MARY ANN;-\r\n"); }, {},
         "pcplus.usr line 1: \"MARY ANN\" holds a blank"},
        {"missing user list under -n", [&](const Office& o) { unlink(o.path("pcplus.usr").c_str()); }, {"-n"},
         "user list pcplus.usr can't be read (No such file or directory)"},
        {"header file not whole records",
         [&](const Office& o) { write_file(o.path("pcplus.hdr"), std::string(130, '\0')); }, {},
         "pcplus.hdr is 130 bytes long, not a whole number of 128-byte records"},
        {"missing store", [&](const Office& o) { unlink(o.path("pcplus.hdr").c_str()); }, {},
         "procomm message header file pcplus.hdr can't be opened for update"},
        {"duplicate message numbers",
         [&](const Office& o) {
             // One message gives one header record. Writing that record twice makes record 2 carry
             // the number 1 again, where check wants each number to come after the one before it.
             leave(o, "Pat Field", "Kim Lane", "One");
             std::string rec = read_file(o.path("pcplus.hdr"));
             write_file(o.path("pcplus.hdr"), rec + rec);
             write_file(o.path("pcplus.msg"), read_file(o.path("pcplus.msg")));
         },
         {}, "pcplus.hdr record 2 (message # 1) does not come after message # 1"},
        {"texts that overlap",
         [&](const Office& o) {
             leave(o, "Pat Field", "Kim Lane", "One");
             leave(o, "Pat Field", "Kim Lane", "Two");
             std::string hdr = read_file(o.path("pcplus.hdr"));
             // Records are 128 bytes long, so index 128 + 2 is byte 2 of the second record, where
             // its text's start is kept. Both texts are 14 bytes long: the first covers bytes 0 to
             // 13, and the second, now starting at 5, covers 5 to 5 + 13 = 18.
             hdr[128 + 2] = 5;   // the second text starts inside the first
             write_file(o.path("pcplus.hdr"), hdr);
         },
         {}, "pcplus.hdr record 2 (message # 2): its text (bytes 5 to 18) overlaps the text of pcplus.hdr record 1 "
             "(message # 1) (bytes 0 to 13)"},
        {"text past the end of the message file",
         [&](const Office& o) {
             // The header still describes a text at bytes 0 to 13, but the message file now holds
             // only 3 bytes.
             leave(o, "Pat Field", "Kim Lane", "One");
             write_file(o.path("pcplus.msg"), "Hel");
         },
         {}, "pcplus.hdr record 1 (message # 1): its text (bytes 0 to 13) runs past the end of pcplus.msg (3 bytes)"},
        {"net not on PATH", nullptr, {}, "no program net in the folders of PATH"},
        {"net only in the current folder",
         [&](const Office& o) {
             // The file is a working, executable program, so only its place can be the reason that
             // check does not accept it. The PATH for this row is set in the loop below.
             write_file(o.path("net"), "#!/bin/sh\nexit 0\n");
             chmod(o.path("net").c_str(), 0755);
         },
         {}, "no program net in the folders of PATH"},
        {"server not logged in", nullptr, {"-sOTHER"}, "this machine is not logged in to \\\\OTHER"},
        {"read-only queue",
         [&](const Office& o) {
             // The expected text for this row stops after "the queue ", so the rest of the line is
             // not pinned here beyond the advice that each problem line must carry.
             write_file(o.root + "/MAILSRV/QUEUE", "");
             chmod((o.root + "/MAILSRV/QUEUE").c_str(), 0444);
         },
         {}, "the queue " },
        {"no login", [&](const Office& o) { write_file(o.root + "/LOGINS", ""); }, {},
         "this machine is logged in to no network server"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mistake);
        // Each row gets an office of its own, so no mistake carries over into the next row.
        Office o;
        sound_office(o);
        if (row.make)
            row.make(o);
        std::vector<std::string> args{"check"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        std::vector<std::string> env;
        // A std::string makes the comparisons below go by content; == between two const char
        // pointers would compare addresses.
        std::string mistake = row.mistake;
        if (mistake == "net not on PATH")
            env.push_back("PATH=/usr/bin:/bin");
        // The empty entry before the first colon and the "." both mean the current folder, where
        // this row has put its net, and "bin" is relative to it. The row expects that none of them
        // counts as a folder where net is found.
        if (mistake == "net only in the current folder")
            env.push_back("PATH=:.:bin:/usr/bin:/bin");
        if (mistake == "bad lock wait")
            env.push_back("POSTGATE_LOCK_WAIT=soon");
        // -1 means that no lock is held, so the close below is passed over in the other rows.
        int holder = -1;
        if (mistake == "store locked") {
            // With a wait of 0 seconds check gives up at once; otherwise this row would last as
            // long as the wait.
            env.push_back("POSTGATE_LOCK_WAIT=0");
            holder = open(o.path("pcplus.hdr").c_str(), O_RDONLY);
            // flock needs no write access, so a descriptor opened for reading can take the
            // exclusive lock. The lock belongs to this opening of the file, so gatectl, which
            // opens the file itself, meets it as another program's. The descriptor must stay open
            // until gatectl has ended.
            flock(holder, LOCK_EX);
        }
        testkit::Run r = gatectl(o, args, env);
        if (holder >= 0)
            close(holder);
        EXPECT_EQ(r.status, 1) << r.out;
        bool found = false;
        for (const std::string& line : lines_of(r.out)) {
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test. Text that merely turns up later in a line does not count.
            if (line.rfind(row.want, 0) == 0) {
                found = true;
                // Every line that matches must go on past a "; ", the mark between what is wrong
                // and what to do about it.
                EXPECT_NE(line.find("; "), std::string::npos) << "no advice in: " << line;
            }
        }
        EXPECT_TRUE(found) << "want a line starting \"" << row.want << "\", got:\n" << r.out;
        EXPECT_TRUE(has_line_with(r.out, "problem")) << r.out;
    }
}

namespace {

// These endings are joined to the start of a warning in the rows below, so each begins where that
// start stops. For example "x" + no_option + put_dash reads "x is not an option and is passed
// over; leave it out, or put - and an option letter before it".
const std::string near_limit =
    ", so the store is near its limit; start a new store soon, once the remote users have read their mail";
const std::string no_option = " is not an option and is passed over; ";
const std::string put_dash = "leave it out, or put - and an option letter before it";

}  // namespace

// Warnings come first, one line each, and change nothing else: a sound
// office with options that don't do what they seem still has no problem,
// and a store at its limit is a problem, not a warning.
TEST(GatectlCheck, WarnsOfOptionsThatDoNotDoWhatTheySeemAndOfAStoreNearItsLimits)
{
    // A row gives an office, the arguments after "check", the warnings in the order they must
    // come, and the exit status. Warnings alone leave the status at 0; it is 1 in the rows where
    // the office also has a problem.
    struct Row {
        const char* label;
        std::function<void(const Office&)> make;
        std::vector<std::string> args;
        std::vector<std::string> want;   // the warnings, without "warning: "
        int status;
    };
    // The inner function is kept in the table and called after this one has returned, so it takes
    // its numbers by copy; references to the parameters would dangle. The same holds for the names
    // in the next helper.
    auto store = [](int last_number, size_t msg_bytes) {
        return [=](const Office& o) { store_of(o, last_number, msg_bytes); };
    };
    auto without = [](std::vector<std::string> names) {
        return [=](const Office& o) {
            for (const std::string& name : names)
                unlink(o.path(name).c_str());
        };
    };
    // The warnings begin above nine tenths of the limit. For the last number that is 32767 * 9 /
    // 10 = 29490.3, so 29490 is quiet and 29491 warns. The message file's limit is 65536 bytes,
    // one more than the 65535 it can hold: 65536 * 9 / 10 = 58982.4, so 58982 is quiet and 58983
    // warns. At 32767 or 65536 itself the warning gives way to a problem and status 1.
    const std::vector<Row> rows = {
        {"plain options", nullptr, {"-q", "-r", "-n", "-u4"}, {}, 0},
        {"options with their values", nullptr,
         {"-aalias.dat", "-hpcplus.hdr", "-mpcplus.msg", "-npcplus.usr", "-sMAILSRV", "-u1"}, {}, 0},
        {"letters after the first", nullptr, {"-qrn"}, {"-qrn acts as -q alone; write -q -r -n"}, 0},
        {"a letter after the first that takes a value", nullptr, {"-rnpcplus.usr"},
         {"-rnpcplus.usr acts as -r alone; write -r -npcplus.usr"}, 0},
        {"options with a blank between them", nullptr, {"-q -r"}, {"-q -r acts as -q alone; write -q -r"}, 0},
        {"a value apart from its letter", nullptr, {"-n", "pcplus.usr"},
         {"pcplus.usr" + no_option + "write -npcplus.usr, the value joined to its letter"}, 0},
        {"a letter without its dash", nullptr, {"-q", "r"}, {"r" + no_option + put_dash}, 0},
        {"an empty argument", nullptr, {""}, {"an empty argument" + no_option + put_dash}, 0},
        {"each argument its own warning", nullptr, {"-qr", "x", "-u1"},
         {"-qr acts as -q alone; write -q -r", "x" + no_option + put_dash}, 0},
        {"last number below a tenth of the limit", store(29490, 10), {}, {}, 0},
        {"last number within a tenth of the limit", store(29491, 10), {},
         {"pcplus.hdr: the last message number is 29491 of 32767" + near_limit}, 0},
        {"last number one below the limit", store(32766, 10), {},
         {"pcplus.hdr: the last message number is 32766 of 32767" + near_limit}, 0},
        {"last number at the limit", store(32767, 10), {}, {}, 1},
        {"message file below a tenth of the limit", store(2, 58982), {}, {}, 0},
        {"message file within a tenth of the limit", store(2, 58983), {},
         {"pcplus.msg holds 58983 of 65535 bytes" + near_limit}, 0},
        {"message file as long as it can be", store(2, 65535), {}, {"pcplus.msg holds 65535 of 65535 bytes" + near_limit},
         0},
        {"message file at the limit", store(2, 65536), {}, {}, 1},
        {"both near their limits", store(30000, 60000), {},
         {"pcplus.hdr: the last message number is 30000 of 32767" + near_limit,
          "pcplus.msg holds 60000 of 65535 bytes" + near_limit},
         0},
        {"none of the office's files", without({"alias.dat", "pcplus.hdr", "pcplus.msg", "pcplus.usr"}), {},
         {"none of the office's files exists (alias.dat, pcplus.hdr, pcplus.msg, pcplus.usr), so this is perhaps "
          "not the office's folder; run gatectl where postgate runs, or name the files with -a, -h, -m and -n"},
         1},
        {"only the user list", without({"alias.dat", "pcplus.hdr", "pcplus.msg"}), {}, {}, 1},
        {"none of the files the options name", nullptr, {"-aoffice.dat", "-hoffice.hdr", "-moffice.msg", "-noffice.usr"},
         {"none of the office's files exists (office.dat, office.hdr, office.msg, office.usr), so this is perhaps "
          "not the office's folder; run gatectl where postgate runs, or name the files with -a, -h, -m and -n"},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Office o;
        sound_office(o);
        if (row.make)
            row.make(o);
        std::vector<std::string> args{"check"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        testkit::Run r = gatectl(o, args);
        std::vector<std::string> want;
        // check puts one blank after "warning:", while dry-run puts two.
        for (const std::string& w : row.want)
            want.push_back("warning: " + w);
        std::vector<std::string> lines = lines_of(r.out);
        // Only as many lines are kept as there are warnings to come. Taking the smaller size
        // matters when the output is shorter than that: resize would otherwise pad it with empty
        // lines and blur the failure message.
        lines.resize(std::min(lines.size(), want.size()));
        EXPECT_EQ(lines, want) << "the first lines of:\n" << r.out;
        // The comparison above sees only the first lines; this count also catches a surplus
        // warning further down.
        EXPECT_EQ(lines_starting(r.out, "warning: ").size(), want.size()) << r.out;
        EXPECT_EQ(r.status, row.status) << r.out;
        if (row.status == 0) {
            // Even after warnings the last line must be the verdict that a sound office gets.
            EXPECT_EQ(lines_of(r.out).back(), "gatectl: no problems found") << r.out;
        }
    }
}

namespace {

// folded - TEXT with a to z as A to Z, as names are compared
std::string folded(std::string text)
{
    // Only the ASCII letters change, whatever the locale; digits and other bytes stay, so "user7"
    // becomes "USER7".
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// caught_lines - the starts of the lines check must give for the remote
// names of LINES (network name, a blank, the names) that an earlier line
// holds, found the plain way: each name tried on every line before it
std::vector<std::string> caught_lines(const std::vector<std::vector<std::string>>& lines)
{
    std::vector<std::string> want;
    std::vector<std::string> texts;
    for (const auto& words : lines) {
        // The text starts with the network name, so a remote name can also be caught there: "im"
        // is found in a line that begins with "kim".
        std::string text = words[0];
        for (size_t w = 1; w < words.size(); ++w)
            text += " " + words[w];
        texts.push_back(text + "\n");
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        for (size_t w = 1; w < lines[i].size(); ++w) {
            size_t first = 0;
            // This loop needs no bound: line i holds its own names, so the search stops at i at
            // the latest.
            while (!instring(lines[i][w].c_str(), texts[first].c_str()))
                ++first;
            // A name first found on its own line is fine. One found earlier is a mistake only if
            // that line leads to another network user; two lines for "kim" deliver to the same
            // place. The line numbers in the text count from 1, hence the + 1 on both.
            if (first < i && folded(lines[first][0]) != folded(lines[i][0]))
                want.push_back("alias.dat line " + std::to_string(i + 1) + ": remote name \"" + lines[i][w] +
                               "\" is found first on line " + std::to_string(first + 1) + ", so ");
        }
    }
    return want;
}

}  // namespace

TEST(GatectlCheck, NamesCaughtByAnEarlierLineAreThoseThatTryingEveryLineFinds)
{
    // Names made of a few short pieces in either letter case, so that many
    // are parts of others, as of whole names on other lines, and some
    // lines lead to the same network user; the seed is fixed.
    const char* pieces[] = {"an", "kim", "ann", "lee", "na", "ki", "ee", "a", "Ber", "ly", "n", "im"};
    // The standard fixes the numbers that mt19937 gives for a seed, and they are reduced with %
    // rather than by a distribution, whose results may differ between libraries.
    std::mt19937 random(19);
    // The first line holds SYSOP, which check demands of an alias file.
    std::vector<std::vector<std::string>> lines = {{"sysop", "SYSOP"}};
    for (int i = 0; i < 400; ++i) {
        // About a third of the lines go to kim and the others to one of user0 to user39, so with
        // 400 lines many share a network user.
        std::vector<std::string> words = {random() % 3 == 0 ? "kim" : "user" + std::to_string(random() % 40)};
        // One to three names of one to four pieces each. The longest line is "user39" and three
        // names of 12 letters, 6 + 3 * 13 = 45 characters, far below the 126 at which a line would
        // be too long.
        for (unsigned w = 0, n = 1 + random() % 3; w < n; ++w) {
            std::string name;
            for (unsigned p = 0, k = 1 + random() % 4; p < k; ++p)
                name += pieces[random() % (sizeof pieces / sizeof pieces[0])];
            // About half the names are put in capitals, so a search that minds letter case would
            // miss many of the catches.
            if (random() % 2)
                name = folded(name);
            words.push_back(name);
        }
        lines.push_back(words);
    }
    Office o;
    sound_office(o);
    std::string alias;
    for (const auto& words : lines) {
        for (size_t w = 0; w < words.size(); ++w)
            alias += (w ? " " : "") + words[w];
        alias += "\r\n";
    }
    write_file(o.path("alias.dat"), alias);

    testkit::Run r = gatectl(o, {"check"});

    std::vector<std::string> got;
    for (const std::string& line : lines_of(r.out)) {
        // Everything after ", so " is cut off, 5 being its length, because caught_lines foretells
        // only the part before it. Lines about other problems, such as missing accounts, are left
        // aside.
        size_t so = line.find(", so ");
        if (line.find(": remote name \"") != std::string::npos && so != std::string::npos)
            got.push_back(line.substr(0, so + 5));
    }
    std::vector<std::string> want = caught_lines(lines);
    // If the names hardly ever caught each other, two nearly empty lists would agree and prove
    // nothing.
    ASSERT_GT(want.size(), 100u) << "the office catches too few names to show anything";
    // The lists are compared in order and with repeats, so check must report by line and then by
    // name, once for each catch.
    EXPECT_EQ(got, want);
}
