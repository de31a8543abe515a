// End-to-end tests of the alias list builder: the built rollcall runs in a
// scratch folder on accounts files and alias files made here, and its
// output and the alias file are compared byte for byte.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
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
        {"missing alias file is created, each name once", false, "", {"BOB", "ann", "BOB", ""},
         "BOB \r\nann \r\n"},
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

// A name that the next run could not find again gets no line, and the
// screen says so once; every other name of the same run is written as
// usual, and a second run writes nothing.
TEST(OddNames, ANameThatCouldNotBeFoundAgainIsSkippedAndASecondRunWritesNothing)
{
    const std::string x125(125, 'X'), x126(126, 'X'), x127(127, 'X'), x128(128, 'X');
    auto control = [](const std::string& shown) {
        return "\nROLL-CALL: Account name \"" + shown + "\" holds a control byte; no line is written for it\n";
    };
    auto too_long = [](const std::string& shown) {
        return "\nROLL-CALL: Account name \"" + shown + "\" is longer than 125 characters; no line is written for it\n";
    };
    struct Row {
        const char* label;
        std::string name;
        std::string screen;   // between the banner and the completion message
        std::string line;     // what is appended for it
    } rows[] = {
        {"line feed", "KIM\nLEE", control("KIM^JLEE"), ""},
        {"carriage return", "KIM\r", control("KIM^M"), ""},
        {"Ctrl-Z", "KIM\x1A", control("KIM^Z"), ""},
        {"tab", "A\tB", control("A^IB"), ""},
        {"byte 0x01 alone", "\x01", control("^A"), ""},
        {"byte 0x1F", "Z\x1F", control("Z^_"), ""},
        {"126 characters", x126, too_long(x126), ""},
        {"127 characters", x127, too_long(x127), ""},
        {"128 bytes without a NUL", x128, too_long(x128), ""},
        {"125 characters fit", x125, "", x125 + " \r\n"},
        {"bytes above 127", "\xE9t\xE9", "", "\xE9t\xE9 \r\n"},
        {"DEL", "A\x7F", "", "A\x7F \r\n"},
        {"blanks and quotes", "kim \"o'lee\"", "", "kim \"o'lee\" \r\n"},
    };
    const std::string befores[] = {"", "ANN x\r\nSAM sam", "ANN x\r\n\x1A\x1A"};
    for (const Row& r : rows) {
        for (const std::string& before : befores) {
            testkit::Scratch s;
            write_file(s.path("alias.dat"), before);
            // Twice in the accounts file, and between two ordinary names.
            write_file(s.path("acc"), accounts({"BOB", r.name, r.name, "CY"}));
            std::string base = before.substr(0, before.find('\x1A'));
            if (!base.empty() && base.back() != '\n')
                base += "\r\n";
            std::string want = base + "BOB \r\n" + r.line + "CY \r\n";

            testkit::Run first = rollcall(s.dir, {"alias.dat", "acc"});
            EXPECT_EQ(first.status, 0) << r.label;
            EXPECT_EQ(visible(first.out), visible(banner + r.screen + done)) << r.label;
            EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible(want)) << r.label;

            testkit::Run second = rollcall(s.dir, {"alias.dat", "acc"});
            EXPECT_EQ(second.status, 0) << r.label;
            EXPECT_EQ(visible(second.out), visible(banner + r.screen + done)) << r.label;
            EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible(want)) << r.label << ": the second run wrote";
        }
    }
}

TEST(Errors, TextAfterACtrlZIsRefusedAndNothingChanges)
{
    struct Row {
        const char* label;
        std::string alias;
    } rows[] = {
        {"a line behind the Ctrl-Z", "ANN x\r\n\x1A" "BOB\r\n"},
        {"one byte behind Ctrl-Zs", "ANN x\r\n\x1A\x1A" "\r"},
        {"Ctrl-Z in the middle of a line", "ANN \x1Ax\r\n"},
        {"Ctrl-Z at the start", "\x1A" "ANN x\r\n"},
    };
    for (const Row& r : rows) {
        testkit::Scratch s;
        write_file(s.path("alias.dat"), r.alias);
        write_file(s.path("acc"), accounts({"BOB", "CY"}));
        testkit::Run got = rollcall(s.dir, {"alias.dat", "acc"});
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(visible(got.out), visible(banner + "\nROLL-CALL: Name alias file alias.dat has text after a Ctrl-Z, "
                                                     "which no reader sees; remove the Ctrl-Z and run again\n"))
            << r.label;
        EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible(r.alias)) << r.label;
    }
}

// Leak checking of a sanitizer build can't work under a tracer and would
// end the traced program early; every run under strace turns it off.
const std::vector<std::string> traced = {"ASAN_OPTIONS=detect_leaks=0"};

// strace_calls - the numbers (from 1, among all calls of SYSCALL that the
// program makes) of the calls of SYSCALL on FILE in a clean run of rollcall
// with ARGS in the scratch folder, as strace shows them with their paths
std::vector<int> strace_calls(const testkit::Scratch& s, const std::string& syscall, const std::string& file,
                              const std::vector<std::string>& args)
{
    std::vector<std::string> strace_args = {"-y", "-o", s.path("trace.log"), "-e", "trace=" + syscall,
                                            testkit::bin("rollcall")};
    strace_args.insert(strace_args.end(), args.begin(), args.end());
    testkit::run("/usr/bin/strace", strace_args, s.dir, traced);
    std::istringstream log(read_file(s.path("trace.log")));
    unlink(s.path("trace.log").c_str());
    std::vector<int> calls;
    int n = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.compare(0, syscall.size() + 1, syscall + "(") != 0)
            continue;
        ++n;
        if (line.find("/" + file + ">") != std::string::npos)
            calls.push_back(n);
    }
    return calls;
}

// Every read, write and cut of the alias file is made to fail in turn: the
// run must end with status 1 and its message, and leave the alias file as
// it was, byte for byte, even when part of the new lines had been written.
TEST(Faults, AnIOErrorOnTheAliasFileEndsTheRunWithTheFileAsItWas)
{
    std::vector<std::string> names;
    for (int i = 0; i < 700; ++i)
        names.push_back("USER" + std::to_string(i));   // more than one buffer of new lines
    const std::string acc = accounts(names);
    struct Row {
        const char* label;
        std::string alias;
    } alias_rows[] = {
        {"closing Ctrl-Z", "ANN x\r\nUSER7 y\r\n\x1A"},
        {"open last line", "ANN x\r\nUSER7 y"},
        {"plain", "ANN x\r\n"},
    };
    struct Fault {
        const char* syscall;
        const char* error;
        const char* message;
    } faults[] = {
        {"read", "EIO", "\nROLL-CALL: Can't read name alias file: alias.dat\n"},
        {"write", "EIO", "\nROLL-CALL: Can't write name alias file: alias.dat\n"},
        {"write", "ENOSPC", "\nROLL-CALL: Can't write name alias file: alias.dat\n"},
        {"ftruncate", "EIO", "\nROLL-CALL: Can't write name alias file: alias.dat\n"},
    };
    int injected = 0;
    for (const Row& a : alias_rows) {
        for (const Fault& f : faults) {
            testkit::Scratch probe;
            write_file(probe.path("alias.dat"), a.alias);
            write_file(probe.path("acc"), acc);
            std::vector<int> calls = strace_calls(probe, f.syscall, "alias.dat", {"alias.dat", "acc"});
            if (std::string(f.syscall) != "ftruncate" || a.alias.find('\x1A') != std::string::npos) {
                EXPECT_FALSE(calls.empty()) << a.label << ": no " << f.syscall << " on the alias file";
            }
            const std::string clean = read_file(probe.path("alias.dat"));
            for (int n : calls) {
                testkit::Scratch s;
                write_file(s.path("alias.dat"), a.alias);
                write_file(s.path("acc"), acc);
                std::string inject = std::string(f.syscall) + ":error=" + f.error + ":when=" + std::to_string(n);
                testkit::Run got = testkit::run(
                    "/usr/bin/strace", {"-o", "/dev/null", "-e", std::string("trace=") + f.syscall, "-e",
                                        "inject=" + inject, testkit::bin("rollcall"), "alias.dat", "acc"},
                    s.dir, traced);
                // A call whose failure changes nothing (a read that the C
                // library makes ahead while seeking) may pass unnoticed;
                // every other failure must be reported.
                std::string where = std::string(a.label) + ", " + inject;
                std::string after = read_file(s.path("alias.dat"));
                if (got.status == 0) {
                    EXPECT_EQ(visible(got.out), visible(banner + done)) << where;
                    EXPECT_TRUE(after == clean) << where << ": a silent failure changed the result";
                    continue;
                }
                EXPECT_EQ(got.status, 1) << where;
                EXPECT_EQ(visible(got.out), visible(banner + f.message)) << where;
                EXPECT_TRUE(after == a.alias) << where << ": left " << after.size() << " bytes, "
                                              << visible(after.substr(0, 80));
                ++injected;
            }
        }
    }
    EXPECT_GT(injected, 20);
}

// Every read of the accounts file is made to fail in turn, the last one
// that finds its end too: names behind the error are unknown, so the run
// ends with status 1 and its message (the file named as it was given)
// before it writes anything, and the alias file stays as it was.
TEST(Faults, AReadErrorOnTheAccountsFileIsFatalBeforeAnythingIsWritten)
{
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i)
        names.push_back("USER" + std::to_string(i));   // several buffers of records
    const std::string acc = accounts(names), alias = "ANN x\r\nUSER7 y\r\n\x1A";
    const std::vector<std::string> args = {"alias.dat", "lan/acc"};
    auto office = [&](const testkit::Scratch& s) {
        ASSERT_EQ(mkdir(s.path("lan").c_str(), 0755), 0);
        write_file(s.path("alias.dat"), alias);
        write_file(s.path("lan/acc"), acc);
    };
    testkit::Scratch probe;
    office(probe);
    std::vector<int> calls = strace_calls(probe, "read", "acc", args);
    EXPECT_GE(calls.size(), 3u) << "the accounts file is read in several pieces, then to its end";
    for (int n : calls) {
        testkit::Scratch s;
        office(s);
        std::string inject = "read:error=EIO:when=" + std::to_string(n);
        std::vector<std::string> strace_args = {"-o", "/dev/null", "-e", "trace=read", "-e", "inject=" + inject,
                                                testkit::bin("rollcall")};
        strace_args.insert(strace_args.end(), args.begin(), args.end());
        testkit::Run got = testkit::run("/usr/bin/strace", strace_args, s.dir, traced);
        EXPECT_EQ(got.status, 1) << inject;
        EXPECT_EQ(visible(got.out),
                  visible(banner + "\nROLL-CALL: Couldn't read accounts file lan/acc; nothing was changed\n"))
            << inject;
        EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible(alias)) << inject;
    }
}

// A file size limit lets the new lines be written only in part; what was
// written is cut off again, and the closing Ctrl-Z is put back.
TEST(Faults, ALineWrittenInPartIsCutOffAgain)
{
    const std::string before = "ANN x\r\n\x1A";
    for (int limit = 8; limit < 7 + 6 + 5; ++limit) {   // the file's 8 bytes up to "BOB \r\n" and "CY \r\n"
        testkit::Scratch s;
        write_file(s.path("alias.dat"), before);
        write_file(s.path("acc"), accounts({"BOB", "CY"}));
        testkit::Run got = testkit::run(testkit::bin("rollcall"), {"alias.dat", "acc"}, s.dir,
                                        testkit::Options().files_up_to(limit));
        EXPECT_EQ(got.status, 1) << "limit " << limit;
        EXPECT_EQ(visible(got.out), visible(banner + "\nROLL-CALL: Can't write name alias file: alias.dat\n"))
            << "limit " << limit;
        EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible(before)) << "limit " << limit;
    }
}

// Lock - the test holds a lock on the alias file through a descriptor of
// its own, as the gateway's lookups and a second rollcall do
struct Lock {
    int fd;
    Lock(const std::string& path, int how) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_GE(fd, 0);
        EXPECT_EQ(flock(fd, how), 0);
    }
    ~Lock() { release(); }
    void release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

TEST(Lock, AnAliasFileInUseIsLeftAsItWasWhenTheWaitRunsOut)
{
    struct Row {
        const char* label;
        int how;
    } rows[] = {
        {"a gateway's lookup holds it shared", LOCK_SH},
        {"another rollcall holds it", LOCK_EX},
    };
    for (const Row& r : rows) {
        testkit::Scratch s;
        write_file(s.path("alias.dat"), "ANN x\r\n\x1A");
        write_file(s.path("acc"), accounts({"BOB"}));
        Lock held(s.path("alias.dat"), r.how);
        testkit::Run got = rollcall(s.dir, {"alias.dat", "acc"}, {"POSTGATE_LOCK_WAIT=0"});
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(visible(got.out),
                  visible(banner + "\nROLL-CALL: Name alias file alias.dat is in use; gave up after 0 seconds\n"))
            << r.label;
        EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible("ANN x\r\n\x1A")) << r.label;
    }
}

// The one lock-wait rule of every program: a setting that is no whole
// number of seconds ends the run before the alias file is touched.
TEST(Lock, ALockWaitThatIsNoWholeNumberEndsTheRunAndChangesNothing)
{
    for (const char* value : {"soon", "", "-1", "100000001"}) {
        testkit::Scratch s;
        write_file(s.path("alias.dat"), "ANN x\r\n");
        write_file(s.path("acc"), accounts({"BOB"}));
        testkit::Run got = rollcall(s.dir, {"alias.dat", "acc"}, {std::string("POSTGATE_LOCK_WAIT=") + value});
        EXPECT_EQ(got.status, 1) << value;
        EXPECT_EQ(visible(got.out),
                  visible(banner + "\nROLL-CALL: POSTGATE_LOCK_WAIT must be a whole number of seconds\n"))
            << value;
        EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible("ANN x\r\n")) << value;
    }
}

// The lock is taken on the descriptor that updates the file, before the
// file is read or written at all.
TEST(Lock, IsHeldBeforeTheAliasFileIsReadOrWritten)
{
    testkit::Scratch s;
    write_file(s.path("alias.dat"), "ANN x\r\n\x1A");
    write_file(s.path("acc"), accounts({"BOB"}));
    testkit::Run got = testkit::run("/usr/bin/strace", {"-y", "-o", s.path("trace.log"), "-e",
                                                        "trace=flock,read,write,ftruncate,pwrite64",
                                                        testkit::bin("rollcall"), "alias.dat", "acc"},
                                    s.dir, traced);
    EXPECT_EQ(got.status, 0);
    std::istringstream log(read_file(s.path("trace.log")));
    std::string first;
    for (std::string line; std::getline(log, line);) {
        if (line.find("/alias.dat>") != std::string::npos) {
            first = line;
            break;
        }
    }
    EXPECT_EQ(first.compare(0, 6, "flock("), 0) << "first call on the alias file: " << first;
    EXPECT_NE(first.find("LOCK_EX"), std::string::npos) << first;
    EXPECT_NE(first.find(") = 0"), std::string::npos) << first;
    EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible("ANN x\r\nBOB \r\n"));
}

// A rollcall started while the lock is held waits for it, then does its
// work. The test lets the lock go only once the trace shows rollcall's
// first try refused, so nothing depends on how fast either side is.
TEST(Lock, ARunWaitsForTheLockThenUpdates)
{
    testkit::Scratch s;
    write_file(s.path("alias.dat"), "ANN x\r\n");
    write_file(s.path("acc"), accounts({"BOB"}));
    Lock held(s.path("alias.dat"), LOCK_SH);
    testkit::Run got;
    std::atomic<bool> ended(false);
    std::thread run([&] {
        got = testkit::run("/usr/bin/strace", {"-o", s.path("trace.log"), "-e", "trace=flock",
                                               testkit::bin("rollcall"), "alias.dat", "acc"},
                           s.dir, {"POSTGATE_LOCK_WAIT=600", traced[0]});
        ended = true;
    });
    // Looked at until the refusal shows or the run has ended without it,
    // however long that takes.
    bool refused = false;
    while (!refused) {
        bool over = ended;
        if (testkit::exists(s.path("trace.log")))
            refused = read_file(s.path("trace.log")).find("EAGAIN") != std::string::npos;
        if (refused || over)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(refused) << "rollcall never tried the lock";
    held.release();
    run.join();
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(visible(got.out), visible(banner + done));
    EXPECT_EQ(visible(read_file(s.path("alias.dat"))), visible("ANN x\r\nBOB \r\n"));
}

}  // namespace
