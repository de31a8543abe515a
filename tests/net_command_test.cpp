// Tests of the `net` program, end to end on the built program in a
// scratch office: logging in and out, the queue entry and spool file that
// `net mail` writes (read back through the queue walk's own read), the command tail's
// words, the error exits, the queue listing, `type` and `account`.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lan.h"
#include "queue_entry.h"
#include "testkit.h"

using testkit::exists;
using testkit::list_dir;
using testkit::Office;
using testkit::read_file;
using testkit::Scratch;
using testkit::visible;
using testkit::write_file;

namespace {

// Mail tests pass this moment to run_at, so the packed date and time in the entry can be compared
// with fixed values.
const char when[] = "2026-12-21 14:07:09";
// DOS packed forms of that moment: (46 << 9) | (12 << 5) | 21 and
// (14 << 11) | (7 << 5) | (9 / 2).
constexpr uint16_t when_date = 0x5D95;
// The DOS time field counts seconds in steps of two, so 9 / 2 is stored as 4 and reads back as
// 14:07:08. That is why the queue listing below expects :08 and not :09.
constexpr uint16_t when_time = 0x70E4;

// Runs the built program in the office's folder with the office's environment. Whether args holds
// one string or several matters: one string is split into words by the program, while several are
// taken as they stand.
testkit::Run net(const Office& o, const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    std::vector<std::string> all = o.env();
    // The extra entries go behind the office's own, so a row can restate LANTASTIC_ROOT. The error
    // table passes "LANTASTIC_ROOT=" for an empty value and the bare name for a variable that must
    // not be set.
    all.insert(all.end(), env.begin(), env.end());
    return testkit::run(testkit::bin("net"), args, o.dir, all);
}

// The expected QE_machine text, cut to the given number of characters. It works because the test
// and the program it starts run on the same machine.
std::string host_name(size_t keep)
{
    // The buffer is zeroed and its last byte is kept from gethostname, which need not terminate a
    // name it has to cut.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return std::string(name).substr(0, keep);
}

// Tests that look at the queue in-process point LANTASTIC_ROOT at the office.
class NetCommand : public ::testing::Test {
protected:
    // Needed before any in-process queue call such as queue_read, queue_take or queue_list.
    // Programs started through net() get their root from the environment passed to them instead.
    void use_root(const Office& o) { setenv("LANTASTIC_ROOT", o.root.c_str(), 1); }
    // The variable belongs to the whole test process, so it is removed after each test. Otherwise
    // a later test could work on the folder of an office that is no longer in use.
    void TearDown() override { unsetenv("LANTASTIC_ROOT"); }

    // only_entry - the queue's one entry, read as the gateway reads it
    QE only_entry(const Office& o)
    {
        use_root(o);
        QE e;
        // EXPECT_TRUE doesn't leave the function when the read fails, so the entry is cleared
        // first and the caller then compares against a cleared entry, not indeterminate memory.
        clear_qe(e);
        uint16_t next = 0, after = 0;
        EXPECT_TRUE(queue_read("\\\\MAILSRV", 0, e, next)) << "no entry";
        QE more;
        // The second read starts at the position the first one handed back in next, so any further
        // entry behind the first makes it succeed and the check fail.
        EXPECT_FALSE(queue_read("\\\\MAILSRV", next, more, after)) << "more than one entry";
        return e;
    }
};

// LOGINS holds one line per server, the name as typed, a tab and the user. Names are matched
// without regard to case, while the server's folder is in upper case. The steps build on each
// other, so their order matters.
TEST_F(NetCommand, LoginAddsALineOnceAndLogoutRemovesIt)
{
    // A bare scratch folder is used because an Office already comes with a login in its LOGINS,
    // and this test has to see the file from its first line on.
    Scratch s;
    std::string root = s.path("lan");
    mkdir(root.c_str(), 0755);
    auto run = [&](const std::vector<std::string>& args) {
        return testkit::run(testkit::bin("net"), args, s.dir, {"LANTASTIC_ROOT=" + root});
    };
    testkit::Run r = run({"login", "\\\\mailsrv", "KIM"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("mailsrv\tKIM\n", read_file(root + "/LOGINS"));
    EXPECT_TRUE(exists(root + "/MAILSRV")) << "server folder in upper case";

    // Here the whole command is one argument, with a tab between server and user, so this also
    // covers the splitting of a command tail.
    r = run({"LOGIN \\\\Docs\tLEE"});
    EXPECT_EQ(0, r.status) << r.err;
    // The server is already in the table as "mailsrv" with KIM. The second login succeeds but
    // changes nothing: no second line appears and OTHER doesn't replace KIM.
    r = run({"login \\\\MAILSRV OTHER"});
    EXPECT_EQ(0, r.status) << "already logged in is no error: " << r.err;
    EXPECT_EQ("mailsrv\tKIM\nDocs\tLEE\n", read_file(root + "/LOGINS"));

    r = run({"logout \\\\MAILSRV"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("Docs\tLEE\n", read_file(root + "/LOGINS"));
    // The trailing blanks must be dropped before the folder is made, and the logout that follows
    // names the server without them and still has to find the login.
    r = run({"login", "\\\\PADDED   ", "KIM"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(exists(root + "/PADDED")) << "folder of a name with trailing blanks";
    EXPECT_FALSE(exists(root + "/PADDED   ")) << "folder name kept its trailing blanks";
    r = run({"logout", "\\\\PADDED"});
    EXPECT_EQ(0, r.status) << r.err;
    // MAILSRV was logged out above, so this is an error with status 1, and the line of the other
    // server must still be there afterwards.
    r = run({"logout", "\\\\MAILSRV"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("net: not logged in to \\\\MAILSRV\n", r.err);
    EXPECT_EQ("Docs\tLEE\n", read_file(root + "/LOGINS"));
}

// A table written anew would take the mode and owner of the process that writes it. The test
// therefore gives LOGINS an unusual mode and owner first and expects both to outlast the logout.
TEST_F(NetCommand, LogoutReplacesTheTableWholeKeepingItsModeAndOwner)
{
    Scratch s;
    std::string root = s.path("lan");
    mkdir(root.c_str(), 0755);
    std::string logins = root + "/LOGINS";
    write_file(logins, "MAILSRV\tKIM\nDOCS\tLEE\n");
    // Giving a file to another user normally takes root, so the test stops here when run without
    // that right. The mode is set after the owner because a chown may clear mode bits.
    ASSERT_EQ(0, chown(logins.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(logins.c_str(), 0640));
    // A leftover replacement file must neither block the logout nor let its text get into the new
    // table.
    write_file(root + "/LOGINS.NEW", "left by a logout that died\n");
    testkit::Run r = testkit::run(testkit::bin("net"), {"logout \\\\MAILSRV"}, s.dir, {"LANTASTIC_ROOT=" + root});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("DOCS\tLEE\n", read_file(logins));
    struct stat st;
    ASSERT_EQ(0, stat(logins.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(65534u, st.st_uid);
    EXPECT_EQ(65534u, st.st_gid);
    // The root holds nothing but LOGINS: the leftover is gone, and no server folder exists because
    // the table was written by hand and not by a login.
    EXPECT_EQ(testkit::list_dir(root), std::vector<std::string>{"LOGINS"}) << "no LOGINS.NEW stays";
}

// Checks one entry twice: as raw bytes, which fixes the disk layout, and through queue_read, which
// shows that the reader assigns the same bytes to the right fields.
TEST_F(NetCommand, MailWritesTheEntryAndSpoolFileExactly)
{
    Office o;
    // The sender is the user of the login on the server mailed to.
    write_file(o.root + "/LOGINS", "DOCS\tLEE\nMAILSRV\tSYSOP\n");
    // The length is given because the text holds a NUL, at which a plain literal would end. CR LF,
    // a lone LF, Ctrl-Z and NUL must all reach the spool file unchanged, and all 26 bytes count
    // towards the size.
    const std::string text("line 1\r\nline 2\n\x1a after\0end", 26);
    write_file(o.path("msg.txt"), text);
    testkit::Run r = testkit::run_at(when, testkit::bin("net"), {"mail msg.txt \\\\mailsrv kim \"Hello there\""}, o.dir, o.env());
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);

    // The expected record starts as all zeros and each field is laid over it at its offset. Bytes
    // that no put covers, such as those behind a short text, are thus required to be zero.
    std::string want(QE_SIZE, '\0');
    auto put = [&](size_t at, const std::string& v) { want.replace(at, v.size(), v); };
    size_t size = text.size();
    put(0, std::string("\x03", 1));
    // The size is four bytes, low byte first. With 26 bytes of text that is 1A 00 00 00; a text of
    // 256 bytes or more would need the second byte filled in here too.
    put(1, std::string{static_cast<char>(size), 0, 0, 0});
    // One byte each for type 1 and output control 0, two for copies 1 and four for sequence 1, low
    // byte first. The explicit 8 keeps the zero bytes in the string.
    put(5, std::string("\x01\x00\x01\x00\x01\x00\x00\x00", 8));   // type, output control, copies, sequence
    put(13, "\\MAIL\\00000001.SPL");
    put(61, "SYSOP");
    put(77, host_name(15));
    // when_date 0x5D95 and when_time 0x70E4, each with its low byte first.
    put(93, "\x95\x5D\xE4\x70");
    put(97, "kim");
    put(114, "Hello there");
    EXPECT_EQ(visible(want), visible(read_file(o.root + "/MAILSRV/QUEUE")));
    EXPECT_EQ(visible(text), visible(read_file(o.root + "/MAILSRV/MAIL/00000001.SPL")));

    QE e = only_entry(o);
    EXPECT_EQ(3, e.QE_status);
    EXPECT_EQ(size, e.QE_size);
    EXPECT_EQ(1, e.QE_type);
    EXPECT_EQ(0, e.QE_output_control);
    EXPECT_EQ(1, e.QE_copies);
    EXPECT_EQ(1u, e.QE_sequence);
    EXPECT_STREQ("\\MAIL\\00000001.SPL", e.QE_spooled_file);
    EXPECT_STREQ("SYSOP", e.QE_user);
    EXPECT_EQ(host_name(15), e.QE_machine);
    EXPECT_EQ(when_date, e.QE_date);
    EXPECT_EQ(when_time, e.QE_time);
    EXPECT_STREQ("kim", e.QE_dest);
    EXPECT_STREQ("Hello there", e.QE_comment);
}

// Each text is longer than its field and must be cut so that a closing NUL still fits: 20
// characters of user become 15, 30 of addressee 16 and 60 of comment 47.
TEST_F(NetCommand, MailCutsEachTextToItsFieldLessOneByte)
{
    Office o("MAILSRV", std::string(20, 'u'));
    write_file(o.path("msg.txt"), "x");
    testkit::Run r = net(o, {"mail", "msg.txt", "\\\\MAILSRV", std::string(30, 'd'), std::string(60, 'c')});
    ASSERT_EQ(0, r.status) << r.err;
    QE e = only_entry(o);
    EXPECT_EQ(std::string(15, 'u'), e.QE_user);
    EXPECT_EQ(std::string(16, 'd'), e.QE_dest);
    EXPECT_EQ(std::string(47, 'c'), e.QE_comment);
    // The reader could add a terminator of its own, so the last byte of each field is also looked
    // up in the file itself, for example at 61 + 15 = 76 for the user.
    std::string q = read_file(o.root + "/MAILSRV/QUEUE");
    EXPECT_EQ('\0', q[61 + 15]) << "QE_user terminated on disk";
    EXPECT_EQ('\0', q[97 + 16]) << "QE_dest terminated on disk";
    EXPECT_EQ('\0', q[114 + 47]) << "QE_comment terminated on disk";
}

// A single argument is treated like a DOS command tail: blanks, tabs, CR and LF separate words,
// and double quotes group. Quotes may open inside a word, so k"i m" becomes the one word "ki m".
// The last row passes several arguments, whose quotes stay part of the text.
TEST_F(NetCommand, CommandTailIsSplitIntoWords)
{
    struct Row {
        const char* label;
        std::vector<std::string> args;
        const char* dest;
        const char* comment;
    } rows[] = {
        {"tab, CR and LF separate", {"mail\tmsg.txt\r\n\\\\MAILSRV   kim\t\"a b\""}, "kim", "a b"},
        {"quoted stretch keeps its blanks", {"mail msg.txt \\\\MAILSRV kim \"  two  blanks \""}, "kim", "  two  blanks "},
        {"empty quotes are an empty comment", {"mail msg.txt \\\\MAILSRV kim \"\""}, "kim", ""},
        {"quotes inside a word", {"mail msg.txt \\\\MAILSRV k\"i m\" x"}, "ki m", "x"},
        {"open quote runs to the end", {"mail msg.txt \\\\MAILSRV kim \"open ended"}, "kim", "open ended"},
        {"no comment", {"mail msg.txt \\\\MAILSRV kim"}, "kim", ""},
        {"command and server in any case", {"MaIl msg.txt \\\\mailSrv kim c"}, "kim", "c"},
        {"several arguments stand as they are", {"mail", "msg.txt", "\\\\MAILSRV", "kim", "say \"hi\" now"}, "kim",
         "say \"hi\" now"},
    };
    for (const Row& row : rows) {
        // Each row gets its own office, since only_entry fails as soon as a second entry is in the
        // queue.
        Office o;
        write_file(o.path("msg.txt"), "x");
        testkit::Run r = net(o, row.args);
        ASSERT_EQ(0, r.status) << row.label << ": " << r.err;
        QE e = only_entry(o);
        EXPECT_STREQ(row.dest, e.QE_dest) << row.label;
        EXPECT_STREQ(row.comment, e.QE_comment) << row.label;
    }
}

// Each failing command must exit with 1, print nothing to standard output, and leave both the
// server's folder and the login table as they were.
TEST_F(NetCommand, ErrorsExitNonZeroWithAMessageAndQueueNothing)
{
    struct Row {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string err;   // the whole message, or its start when it ends in "..."
    } rows[] = {
        {"no arguments", {}, {}, "usage: net login \\\\SERVER USER\n..."},
        {"empty command tail", {" \t"}, {}, "usage: net login \\\\SERVER USER\n..."},
        {"unknown command", {"send msg.txt \\\\MAILSRV kim"}, {}, "net: unknown command: send\n"},
        {"too few words", {"mail msg.txt \\\\MAILSRV"}, {}, "net: usage: net mail FILE \\\\SERVER USER \"COMMENT\"\n"},
        {"too many words", {"queue \\\\MAILSRV now"}, {}, "net: usage: net queue \\\\SERVER\n"},
        {"login without user", {"login \\\\MAILSRV"}, {}, "net: usage: net login \\\\SERVER USER\n"},
        {"not logged in", {"mail msg.txt \\\\OTHER kim x"}, {}, "net: not logged in to \\\\OTHER\n"},
        {"queue of a server not logged in", {"queue \\\\OTHER"}, {}, "net: not logged in to \\\\OTHER\n"},
        {"file missing", {"mail nofile \\\\MAILSRV kim x"}, {}, "net: can't read nofile: No such file or directory\n"},
        {"file is a folder", {"mail lan \\\\MAILSRV kim x"}, {}, "net: can't read lan: ..."},
        {"no addressee", {"mail msg.txt \\\\MAILSRV \"\" x"}, {}, "net: no user to mail to\n"},
        {"server without backslashes", {"mail msg.txt MAILSRV kim x"}, {}, "net: a server name begins with two backslashes: MAILSRV\n"},
        {"server path with a folder", {"queue \\\\MAILSRV\\MAIL"}, {}, "net: not a server name: \\\\MAILSRV\\MAIL\n"},
        {"no network root", {"mail msg.txt \\\\MAILSRV kim x"}, {"LANTASTIC_ROOT"}, "net: LANTASTIC_ROOT is not set, ..."},
        {"empty network root", {"login \\\\MAILSRV kim"}, {"LANTASTIC_ROOT="}, "net: LANTASTIC_ROOT is not set, ..."},
        {"type of an unknown entry", {"type \\\\MAILSRV 5"}, {}, "net: no entry 5 in the queue of \\\\MAILSRV\n"},
        {"type of no number", {"type \\\\MAILSRV 1x"}, {}, "net: not a sequence number: 1x\n"},
        {"account name too long", {"account", "\\\\MAILSRV", std::string(128, 'a')}, {}, "net: can't add account ..."},
    };
    for (const Row& row : rows) {
        Office o;
        write_file(o.path("msg.txt"), "x");
        testkit::Run r = net(o, row.args, row.env);
        EXPECT_EQ(1, r.status) << row.label;
        EXPECT_EQ("", r.out) << row.label;
        // A message ending in "..." is compared by its start: for "net: can't read lan: ..." the
        // first 21 characters count. The size test comes first because size() - 3 is unsigned and
        // would wrap for a shorter text.
        if (row.err.size() > 3 && row.err.compare(row.err.size() - 3, 3, "...") == 0)
            EXPECT_EQ(row.err.substr(0, row.err.size() - 3), r.err.substr(0, row.err.size() - 3)) << row.label;
        else
            EXPECT_EQ(row.err, r.err) << row.label;
        // The office's server folder starts out empty, so any queue, spool or sequence file that a
        // failed command made shows up here.
        EXPECT_EQ((std::vector<std::string>{}), list_dir(o.root + "/MAILSRV")) << row.label << ": server touched";
        EXPECT_EQ("MAILSRV\tSYSOP\n", read_file(o.root + "/LOGINS")) << row.label;
    }
}

// The message file is readable and the login valid, so the failure comes at the queue itself.
// Whatever the command put down before that point has to be taken back, and the folder or
// read-only file standing in for QUEUE provokes it in two ways.
TEST_F(NetCommand, MailToAnUnwritableQueueFailsAndLeavesNoSpoolFile)
{
    for (const char* label : {"queue is a folder", "queue is read-only"}) {
        Office o;
        write_file(o.path("msg.txt"), "x");
        std::string queue = o.root + "/MAILSRV/QUEUE";
        // The label is turned into a std::string because == on two char pointers would compare
        // addresses, not text.
        if (std::string(label) == "queue is a folder") {
            mkdir(queue.c_str(), 0755);
        } else {
            write_file(queue, "");
            chmod(queue.c_str(), 0444);
        }
        testkit::Run r = net(o, {"mail msg.txt \\\\MAILSRV kim x"});
        EXPECT_EQ(1, r.status) << label;
        // find returning 0 means the message begins with this text; the reason after the colon is
        // left open because it differs between the two cases.
        EXPECT_EQ(0u, r.err.find("net: can't queue mail on \\\\MAILSRV: ")) << label << ": " << r.err;
        EXPECT_EQ((std::vector<std::string>{}), list_dir(o.root + "/MAILSRV/MAIL")) << label;
        // The sequence file must not stay behind either, so a failed mail leaves no trace of a
        // number having been given out.
        EXPECT_FALSE(exists(o.root + "/MAILSRV/SEQUENCE")) << label;
    }
}

// A listing line starts with the slot, counted from 0, and the sequence number, and ends with a
// mark drawn from the spool file: "-" for ordinary mail, "bounced" or "unreadable".
TEST_F(NetCommand, QueueListsOneLinePerEntry)
{
    Office o;
    // A queue file that doesn't exist yet counts as an empty queue: success and no output.
    testkit::Run r = net(o, {"queue \\\\MAILSRV"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out) << "a server that has no queue yet";

    write_file(o.path("msg.txt"), "!remote!!Pat Field!\n");
    for (const char* cmd : {"mail msg.txt \\\\MAILSRV kim first", "mail msg.txt \\\\MAILSRV lee second",
                            "mail msg.txt \\\\MAILSRV ann \"third one\"", "mail msg.txt \\\\MAILSRV bo fourth"})
        ASSERT_EQ(0, testkit::run_at(when, testkit::bin("net"), {cmd}, o.dir, o.env()).status) << cmd;
    use_root(o);
    QE taken;
    // The 2 is a sequence number, which sits in slot 1. Taking it leaves a gap, and the entries
    // behind it keep their slots, so the listing goes from slot 0 to slot 2.
    ASSERT_EQ(queue_take("MAILSRV", 2, nullptr, taken), Removal::removed);
    // The gateway's bounce mark, and a spool file that is gone.
    write_file(o.root + "/MAILSRV/MAIL/00000003.SPL", "#remote!!Pat Field!\n");
    // Without its spool file the entry must still be listed, marked "unreadable", and the command
    // must still succeed.
    unlink((o.root + "/MAILSRV/MAIL/00000004.SPL").c_str());
    r = net(o, {"QUEUE \\\\mailsrv"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(visible("0\t1\t3\t1\tSYSOP\tkim\tfirst\t2026-12-21\t14:07:08\t-\n"
                      "2\t3\t3\t1\tSYSOP\tann\tthird one\t2026-12-21\t14:07:08\tbounced\n"
                      "3\t4\t3\t1\tSYSOP\tbo\tfourth\t2026-12-21\t14:07:08\tunreadable\n"),
              visible(r.out));
}

// The output must be the spool file byte for byte: no line end is translated, and neither Ctrl-Z
// nor NUL ends it.
TEST_F(NetCommand, TypePrintsTheSpoolFileBytes)
{
    Office o;
    const std::string text("one\r\ntwo\n\x1a\0three", 14);
    write_file(o.path("msg.txt"), "first");
    write_file(o.path("b.txt"), text);
    ASSERT_EQ(0, net(o, {"mail msg.txt \\\\MAILSRV kim x"}).status);
    ASSERT_EQ(0, net(o, {"mail b.txt \\\\MAILSRV kim x"}).status);
    // Two mails are queued with different texts, so asking for number 2 shows that the entry is
    // chosen by its sequence number and isn't simply the first one.
    testkit::Run r = net(o, {"type", "\\\\MAILSRV", "2"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(visible(text), visible(r.out));
}

// An account is a fixed record of 128 bytes, the name followed by zeros: 3 + 125 for KIM and 7 +
// 121 for LEE.ANN. The second call must add its record behind the first, and "mailsrv" must lead
// to the same folder as "MAILSRV".
TEST_F(NetCommand, AccountAppendsA128ByteRecord)
{
    Office o;
    ASSERT_EQ(0, net(o, {"account \\\\MAILSRV KIM"}).status);
    ASSERT_EQ(0, net(o, {"account", "\\\\mailsrv", "LEE.ANN"}).status);
    std::string want = "KIM" + std::string(125, '\0') + "LEE.ANN" + std::string(121, '\0');
    EXPECT_EQ(visible(want), visible(read_file(o.root + "/MAILSRV/LANTASTI.NET/SYSTEM.NET/ACCOUNTS")));
}

// The names go in as separate arguments, since in a single command tail the blanks and quotes
// would be used up by the splitting and never reach the name check.
TEST_F(NetCommand, LoginAndAccountRefuseNamesThatAreNotOneWord)
{
    const std::string one_word = ": a user name must be one word, without blanks, double quotes or control characters\n";
    const std::string account_word =
        ": an account name must be one word, without blanks, double quotes or control characters\n";
    // A login is stored as a line with a tab between server and user, so a tab or line end in a
    // name would change how the table reads. In messages control characters appear in caret form:
    // LF as ^J, CR as ^M, Ctrl-Z as ^Z.
    struct Row {
        const char* label;
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {"user with a blank", {"login", "\\\\DOCS", "kim lee"}, "net: can't log in to \\\\DOCS" + one_word},
        {"user in quotes", {"login", "\\\\DOCS", "\"sysop\""}, "net: can't log in to \\\\DOCS" + one_word},
        {"user with a quote inside", {"login", "\\\\DOCS", "x\"y"}, "net: can't log in to \\\\DOCS" + one_word},
        {"user with a tab", {"login", "\\\\DOCS", "kim\tlee"}, "net: can't log in to \\\\DOCS" + one_word},
        {"empty user", {"login", "\\\\DOCS", ""}, "net: can't log in to \\\\DOCS: a user name can't be empty\n"},
        {"server with a blank", {"login", "\\\\MAIL SRV", "kim"},
         "net: can't log in to \\\\MAIL SRV: a server name can't hold a blank\n"},
        {"server with a double quote", {"login", "\\\\MAIL\"SRV", "kim"},
         "net: can't log in to \\\\MAIL\"SRV: a server name must be one word, without blanks, double quotes, "
         "slashes, backslashes or control characters\n"},
        {"account with a blank", {"account", "\\\\MAILSRV", "LEE ANN"}, "net: can't add account LEE ANN" + account_word},
        {"account with a line end", {"account", "\\\\MAILSRV", "kim\nlee"}, "net: can't add account kim^Jlee" + account_word},
        {"account with a CR", {"account", "\\\\MAILSRV", "kim\r"}, "net: can't add account kim^M" + account_word},
        {"account with a Ctrl-Z", {"account", "\\\\MAILSRV", "kim\x1a"}, "net: can't add account kim^Z" + account_word},
        {"account with a quote", {"account", "\\\\MAILSRV", "\"kim\""}, "net: can't add account \"kim\"" + account_word},
        {"empty account", {"account", "\\\\MAILSRV", ""}, "net: can't add account : an account name can't be empty\n"},
        {"account of 126 characters", {"account", "\\\\MAILSRV", std::string(126, 'a')},
         "net: can't add account " + std::string(126, 'a') + ": an account name has at most 125 characters\n"},
    };
    for (const Row& r : rows) {
        Office o;
        testkit::Run run = net(o, r.args);
        EXPECT_EQ(1, run.status) << r.label;
        EXPECT_EQ(visible(r.err), visible(run.err)) << r.label;
        EXPECT_EQ("MAILSRV\tSYSOP\n", read_file(o.root + "/LOGINS")) << r.label;
        // The refusal has to come before the accounts file is created, not just before a record is
        // added.
        EXPECT_FALSE(exists(o.root + "/MAILSRV/LANTASTI.NET/SYSTEM.NET/ACCOUNTS")) << r.label;
    }
    // The other side of the limit: 125 characters are accepted where the row above refuses 126. In
    // a 128-byte record that leaves three bytes behind the name.
    Office o;
    testkit::Run run = net(o, {"account", "\\\\MAILSRV", std::string(125, 'a')});
    EXPECT_EQ(0, run.status) << "125 characters fit: " << run.err;
}

}  // namespace

namespace {

// A login may delete an entry that is to or from its own user, compared without regard to case. A
// number found in two slots is refused even though entry 4 is addressed to kim, because it isn't
// clear which one is meant.
TEST_F(NetCommand, DeleteTakesOnlyTheLoginsOwnEntry)
{
    struct Row {
        const char* label;
        const char* seq;
        int status;
        std::string err;
        std::vector<uint32_t> left;   // sequence numbers still queued
    } rows[] = {
        {"to this login's user", "1", 0, "", {2, 3, 4, 4}},
        {"from this login's user, in another case", "2", 0, "", {1, 3, 4, 4}},
        {"neither to nor from it", "3", 1,
         "net: entry 3 is neither to nor from kim, so it can't be deleted by this login\n", {1, 2, 3, 4, 4}},
        {"held by two slots", "4", 1, "net: more than one entry 4 in the queue of \\\\MAILSRV, so none is deleted\n",
         {1, 2, 3, 4, 4}},
        {"no such entry", "9", 1, "net: no entry 9 in the queue of \\\\MAILSRV\n", {1, 2, 3, 4, 4}},
        {"not a number", "x1", 1, "net: not a sequence number: x1\n", {1, 2, 3, 4, 4}},
    };
    for (const Row& r : rows) {
        Office o("MAILSRV", "kim");
        write_file(o.path("msg.txt"), "text");
        // 1: from kim to kim; 2: from KIM (another machine) to lee; 3: from
        // lee to ann; 4 twice, a damaged queue.
        ASSERT_EQ(0, net(o, {"mail msg.txt \\\\MAILSRV KIM a"}).status);
        // Writing LOGINS directly changes the sender of the next mail without a logout and login
        // in between.
        write_file(o.root + "/LOGINS", "MAILSRV\tKIM\n");
        ASSERT_EQ(0, net(o, {"mail msg.txt \\\\MAILSRV lee b"}).status);
        write_file(o.root + "/LOGINS", "MAILSRV\tlee\n");
        ASSERT_EQ(0, net(o, {"mail msg.txt \\\\MAILSRV ann c"}).status);
        ASSERT_EQ(0, net(o, {"mail msg.txt \\\\MAILSRV kim d"}).status);
        std::string q = read_file(o.root + "/MAILSRV/QUEUE");
        // The fourth record is appended once more, so slots 3 and 4 both carry sequence 4 and
        // share one spool file. That is why 4 appears twice in the expected lists.
        write_file(o.root + "/MAILSRV/QUEUE", q + q.substr(3 * QE_SIZE));
        // The user is set back to kim before the delete, as the rows judge ownership by the login
        // in force when it runs.
        write_file(o.root + "/LOGINS", "MAILSRV\tkim\n");

        testkit::Run run = net(o, {std::string("delete \\\\MAILSRV ") + r.seq});
        EXPECT_EQ(r.status, run.status) << r.label;
        EXPECT_EQ(r.err, run.err) << r.label;
        EXPECT_EQ("", run.out) << r.label;
        use_root(o);
        std::vector<std::pair<unsigned, QE>> entries;
        std::string why;
        ASSERT_TRUE(queue_list("MAILSRV", entries, why)) << why;
        std::vector<uint32_t> left;
        for (const auto& e : entries)
            left.push_back(e.second.QE_sequence);
        EXPECT_EQ(r.left, left) << r.label;
        for (uint32_t seq : {1u, 2u, 3u, 4u}) {
            char name[32];
            // Spool files are named after the sequence number as eight hexadecimal digits, so
            // entry 4 has 00000004.SPL.
            std::snprintf(name, sizeof name, "/MAILSRV/MAIL/%08X.SPL", seq);
            bool queued = std::find(left.begin(), left.end(), seq) != left.end();
            // Entry and spool file must go together: a successful delete removes both, and a
            // refused one leaves both in place.
            EXPECT_EQ(queued, exists(o.root + name)) << r.label << ": spool file of " << seq;
        }
    }
}

}  // namespace
