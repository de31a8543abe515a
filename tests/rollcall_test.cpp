// End-to-end tests of the alias list builder: the built rollcall runs in a
// scratch folder on accounts files and alias files made here, and its
// output and the alias file are compared byte for byte.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::exists;
using testkit::list_dir;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

namespace {

const std::string banner =
    "\n\nROLL-CALL Ver. 1.00 - alias list builder"
    "\nCopyright (c) 2026 the postgate project. All rights reserved.";

const std::string usage =
    "\n******************************************************************\n"
    "ROLL-CALL must be invoked with 2 arguments.....\n"
    "  1 - name of the user name alias file (usually alias.dat)\n"
    "  2 - name of the lantastic user accounts file...\n"
    "      (usually lantasti.net\\system.net\\accounts)\n"
    "\nIf the user accounts or alias file(s) are not located on a disk which\n"
    "is local to the machine running ROLL-CALL then you must login and attach\n"
    "to the proper server machine prior to running ROLL-CALL.\n"
    "\n******************************************************************\n";

const std::string done = "\n\nROLL-CALL: Mailing list update complete.\n";

// record - one 128-byte account record: NAME, then NUL bytes to the end
// (a name of 128 bytes leaves no room for a NUL)
std::string record(const std::string& name)
{
    std::string r = name.substr(0, 128);
    r.resize(128, '\0');
    return r;
}

std::string accounts(const std::vector<std::string>& names)
{
    std::string file;
    for (const std::string& name : names)
        file += record(name);
    return file;
}

testkit::Run rollcall(const std::string& cwd, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {})
{
    return testkit::run(testkit::bin("rollcall"), args, cwd, env);
}

TEST(Usage, FewerThanTwoArgumentsPrintTheUsageTextAndTouchNoFile)
{
    struct Row {
        const char* label;
        std::vector<std::string> args;
    } rows[] = {
        {"no argument", {}},
        {"only the alias file", {"alias.dat"}},
    };
    for (const Row& r : rows) {
        testkit::Scratch s;
        testkit::Run got = rollcall(s.dir, r.args);
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(visible(got.out), visible(banner + usage)) << r.label;
        EXPECT_TRUE(list_dir(s.dir).empty()) << r.label << ": a file was created";
    }
}

TEST(Usage, AThirdArgumentIsIgnored)
{
    testkit::Scratch s;
    write_file(s.path("acc"), accounts({"BOB"}));
    testkit::Run got = rollcall(s.dir, {"alias.dat", "acc", "extra"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(visible(got.out), visible(banner + done));
    EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible("BOB \r\n"));
    EXPECT_FALSE(exists(s.path("extra")));
}

TEST(Errors, AnAliasFileThatCanNotBeOpenedIsFatal)
{
    struct Row {
        const char* label;
        const char* alias;
    } rows[] = {
        {"alias file is a folder", "folder"},
        {"alias file in a missing folder", "nowhere/alias.dat"},
    };
    for (const Row& r : rows) {
        testkit::Scratch s;
        mkdir(s.path("folder").c_str(), 0755);
        write_file(s.path("acc"), accounts({"BOB"}));
        testkit::Run got = rollcall(s.dir, {r.alias, "acc"});
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(visible(got.out),
                  visible(banner + "\nROLL-CALL: Can't get name alias file: " + r.alias + "\n"))
            << r.label;
    }
}

TEST(Errors, AMissingAccountsFileIsFatalAndLeavesTheAliasFileEmpty)
{
    struct Row {
        const char* label;
        bool alias_exists;
        std::string alias;
    } rows[] = {
        {"missing alias file is created empty", false, ""},
        {"existing alias file is left as it was", true, "ANN x\r\nend"},
    };
    for (const Row& r : rows) {
        testkit::Scratch s;
        if (r.alias_exists)
            write_file(s.path("alias.dat"), r.alias);
        testkit::Run got = rollcall(s.dir, {"alias.dat", "no-accounts"});
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(visible(got.out),
                  visible(banner + "\nROLL-CALL: Can't open network accounts file: no-accounts\n"))
            << r.label;
        ASSERT_TRUE(exists(s.path("alias.dat"))) << r.label;
        EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible(r.alias)) << r.label;
    }
}

// A write that fails must not be reported as a complete update. Here no
// file may grow while rollcall runs; its output goes through a pipe, which
// the limit doesn't touch, and the "x" keeps the output's last line ends.
TEST(Errors, AFailedWriteOfTheAliasFileIsFatal)
{
    testkit::Scratch s;
    write_file(s.path("alias.dat"), "ANN x\r\n");
    write_file(s.path("acc"), accounts({"ANN", "BOB"}));
    const char* script =
        "out=$( (ulimit -f 0; trap '' XFSZ; \"$0\" alias.dat acc; status=$?; echo x; exit $status) )\n"
        "status=$?\n"
        "printf '%s' \"${out%x}\"\n"
        "exit $status\n";
    testkit::Run got = testkit::run("/bin/sh", {"-c", script, testkit::bin("rollcall")}, s.dir);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(visible(got.out), visible(banner + "\nROLL-CALL: Can't write name alias file: alias.dat\n"));
    EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible("ANN x\r\n"));
}

TEST(UpdatePass, AppendsALineForEveryAccountNameTheAliasFileLacks)
{
    const std::string long_name(128, 'X');
    struct Row {
        const char* label;
        bool alias_exists;
        std::string before;
        std::vector<std::string> names;
        std::string after;
    } rows[] = {
        {"absent from an empty file", true, "", {"BOB"}, "BOB \r\n"},
        {"absent, after the operator's lines", true, "ANN ann annie\r\n", {"BOB"},
         "ANN ann annie\r\nBOB \r\n"},
        {"present in another case", true, "bob robert\r\n", {"BOB"}, "bob robert\r\n"},
        {"present as a remote name", true, "ANN bob\r\n", {"Bob"}, "ANN bob\r\n"},
        {"present inside a longer word", true, "JIMBOBBY x\r\n", {"BOB"}, "JIMBOBBY x\r\n"},
        {"present at the very end of an unterminated last line", true, "ANN x\r\nSAM bob", {"BOB"},
         "ANN x\r\nSAM bob"},
        {"unterminated last line gets its line end first", true, "ANN x\r\nSAM sam", {"BOB", "CY"},
         "ANN x\r\nSAM sam\r\nBOB \r\nCY \r\n"},
        {"repeated in the accounts file", true, "", {"BOB", "ann", "BOB", "ANN"}, "BOB \r\nann \r\n"},
        {"empty name writes no line", true, "", {"", "BOB", ""}, "BOB \r\n"},
        {"128 bytes without a NUL", true, "", {long_name}, long_name + " \r\n"},
        {"missing alias file is created, each name once", false, "", {"BOB", "ann", "BOB", ""},
         "BOB \r\nann \r\n"},
        {"text behind a Ctrl-Z is never written over", true, "ANN x\r\n\x1A" "BOB\r\n", {"BOB"},
         "ANN x\r\n\x1A" "BOB\r\nBOB \r\n"},
        {"a closing Ctrl-Z gives way, so the new line is found", true, "ANN x\r\n\x1A", {"BOB", "BOB"},
         "ANN x\r\nBOB \r\n"},
        {"closing Ctrl-Zs after an unterminated line", true, "ANN x\x1A\x1A", {"BOB"}, "ANN x\r\nBOB \r\n"},
        {"a closing Ctrl-Z with no line to add stays", true, "ANN bob\r\n\x1A", {"BOB"}, "ANN bob\r\n\x1A"},
    };
    for (const Row& r : rows) {
        testkit::Scratch s;
        if (r.alias_exists)
            write_file(s.path("alias.dat"), r.before);
        write_file(s.path("acc"), accounts(r.names));
        testkit::Run got = rollcall(s.dir, {"alias.dat", "acc"});
        EXPECT_EQ(got.status, 0) << r.label;
        EXPECT_EQ(visible(got.out), visible(banner + done)) << r.label;
        std::string after = read_file(s.path("alias.dat"));
        EXPECT_EQ(visible(after), visible(r.after)) << r.label << ": got " << visible(after)
                                                    << ", want " << visible(r.after);
    }
}

TEST(UpdatePass, AShortLastPieceOfTheAccountsFileIsNoRecord)
{
    testkit::Scratch s;
    std::string file = accounts({"ANN", "BOB"}) + std::string("CARL\0", 5) + std::string(39, '\0');
    ASSERT_EQ(file.size(), 300u);
    write_file(s.path("acc"), file);
    testkit::Run got = rollcall(s.dir, {"alias.dat", "acc"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible("ANN \r\nBOB \r\n"));
}

// The run an operator makes: the accounts file named by its server path,
// an alias file already edited by hand, then the same run once more.
TEST(UpdatePass, KeepsTheOperatorsTextAndASecondRunWritesNothing)
{
    testkit::Office office;
    std::string dir = office.root + "/MAILSRV/LANTASTI.NET";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/SYSTEM.NET").c_str(), 0755);
    write_file(dir + "/SYSTEM.NET/ACCOUNTS", accounts({"SYSOP", "ANN", "BOB", "deadletter", "CY"}));
    const std::string before = "SYSOP sysop\r\n\r\nann Annie Ann_Smith\r\nJIM bobby";
    write_file(office.path("alias.dat"), before);
    const std::vector<std::string> args = {"alias.dat", "\\\\MAILSRV\\LANTASTI.NET\\SYSTEM.NET\\ACCOUNTS"};

    testkit::Run first = rollcall(office.dir, args, office.env());
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(visible(first.out), visible(banner + done));
    std::string after = read_file(office.path("alias.dat"));
    EXPECT_EQ(visible(after), visible(before + "\r\ndeadletter \r\nCY \r\n"));
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the operator's text was changed";

    testkit::Run second = rollcall(office.dir, args, office.env());
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(visible(second.out), visible(banner + done));
    EXPECT_EQ(visible(read_file(office.path("alias.dat"))), visible(after));
}

}  // namespace
