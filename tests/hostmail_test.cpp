// Tests of hostmail, the host-mode stand-in, end to end on the built
// program: the records and texts that "leave" writes (byte for byte, under
// a frozen clock), the "list" table and the "read" view, the user list
// lines of "user", the usage errors, and a message left with hostmail
// that the gateway forwards and marks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::bin;
using testkit::header_record;
using testkit::Office;
using testkit::read_file;

using testkit::Scratch;
using testkit::visible;
using testkit::write_file;

namespace {

// The frozen time goes to run_at, and hostmail writes it into the records it stores. DATE and TIME
// below are the same moment in record form, 2026-12-21 becoming 12/21/26, so the three constants
// have to change together or the byte comparisons of stored records fail.
const char* const when = "2026-12-21 14:07:09";

// The clock of every run, as a record dates its message.
const char* const DATE = "12/21/26";
const char* const TIME = "14:07:09";

// The scratch folder is the working directory of the run, so plain names such as pcplus.hdr in
// arguments and messages mean files under s.path(). The input string becomes the program's
// standard input, which leave reads as the message text when no -f is given.
testkit::Run hostmail(const Scratch& s, const std::vector<std::string>& args, const std::string& input = "")
{
    return testkit::run_at(when, bin("hostmail"), args, s.dir, {}, input);
}

}  // namespace

// All cases append to one store, so each record's number and text offset depend on the cases
// before it. The wanted header and message files are built up alongside and compared once at the
// end.
TEST(HostmailLeave, StoresTextWithLoneCrLineEndsAndNextNumbers)
{
    struct Case {
        const char* label;
        std::string input, stored;
    };
    // The stored form ends each line with a single CR, whichever line end came in, and an
    // unfinished last line gets one too. Empty input stays empty and still makes a record, with
    // length 0.
    const std::vector<Case> cases = {
        {"LF line ends", "Hello Kim\nsee you\n", "Hello Kim\rsee you\r"},
        {"CR LF line ends, last line open", "one\r\ntwo", "one\rtwo\r"},
        {"lone CR kept", "a\rb\r", "a\rb\r"},
        {"empty lines kept", "\n\nx\n", "\r\rx\r"},
        {"no text", "", ""},
    };
    Scratch s;
    std::string want_hdr, want_msg;
    int num = 0;
    for (const Case& c : cases) {
        ++num;
        testkit::Run r = hostmail(s, {"leave", "Pat Field", "Kim Lane", c.label}, c.input);
        ASSERT_EQ(r.status, 0) << c.label << ": " << r.err;
        EXPECT_EQ(r.out, "Message " + std::to_string(num) + " left for Kim Lane.\n") << c.label;
        // The offset is the size of the wanted text so far, so this must come before the append
        // below. The first text takes 18 bytes, which puts the second record at offset 18 with
        // length 8 and the third at 26. The record holds the recipient before the sender, the
        // reverse of the command line order.
        want_hdr += header_record({num, static_cast<unsigned>(want_msg.size()), static_cast<unsigned>(c.stored.size()),
                                   0, "Kim Lane", "Pat Field", c.label, DATE, TIME});
        want_msg += c.stored;
    }
    EXPECT_EQ(visible(read_file(s.path("pcplus.msg"))), visible(want_msg));
    std::string hdr = read_file(s.path("pcplus.hdr"));
    // The size has to match before the slicing below, because substr throws when its start lies
    // past the end of the string. Five cases make 640 bytes.
    ASSERT_EQ(hdr.size(), want_hdr.size());
    // Comparing one 128-byte record at a time lets a failure name the case it belongs to.
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(visible(hdr.substr(128 * k, 128)), visible(want_hdr.substr(128 * k, 128)))
            << cases[k].label << ": got record " << k + 1 << " above, want below";
}

// File names are accepted both as a separate word after -h and joined to -m. The text comes from
// the file given with -f, and -p sets status bit 0x01. "Lunch at one?" is 13 characters, and its
// closing CR makes the recorded length 14. The default store files must not appear when others are
// named.
TEST(HostmailLeave, PrivateFromFileIntoNamedFiles)
{
    Scratch s;
    write_file(s.path("note.txt"), "Lunch at one?\n");
    testkit::Run r = hostmail(s, {"-h", "my.hdr", "-mmy.msg", "leave", "-p", "-f", "note.txt", "Pat", "SYSOP", "Lunch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(visible(read_file(s.path("my.hdr"))),
              visible(header_record({1, 0, 14, 0x01, "SYSOP", "Pat", "Lunch", DATE, TIME})));
    EXPECT_EQ(read_file(s.path("my.msg")), "Lunch at one?\r");
    EXPECT_FALSE(testkit::exists(s.path("pcplus.hdr")));
    EXPECT_FALSE(testkit::exists(s.path("pcplus.msg")));
}

// Status 0x80 shows as F, and 0x03 combines 0x01 for P with 0x02 for 2. The From and To columns
// are as wide as their longest entry, and an empty subject leaves no blanks at the end of the
// line. No message file exists here, so list has to manage with the header file alone.
TEST(HostmailList, ShowsEveryRecordWithItsFlags)
{
    Scratch s;
    write_file(s.path("pcplus.hdr"),
               header_record({7, 0, 3, 0x80, "SYSOP", "Pat Field", "Hello", "03/05/92", "09:00:00"}) +
                   header_record({8, 3, 0, 0x03, "KIM LANE", "jo", "", "03/06/92", "10:11:12"}));
    testkit::Run r = hostmail(s, {"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "No.  Flags  Date      Time      From       To        Subject\n"
              "  7  F--    03/05/92  09:00:00  Pat Field  SYSOP     Hello\n"
              "  8  -P2    03/06/92  10:11:12  jo         KIM LANE\n"
              "Flags: F forwarded, P private, 2 status bit 0x02\n");

    // A header file of zero bytes is a valid empty store and ends with status 0, unlike a missing
    // one, which is an error.
    Scratch empty;
    write_file(empty.path("pcplus.hdr"), "");
    r = hostmail(empty, {"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "pcplus.hdr holds no messages.\n");
}

// The table is read in two passes, one for the column widths and one to
// print: a piece after the last whole record is still reported once.
TEST(HostmailList, TrailingPieceIsReportedOnceAndTheWholeRecordsListed)
{
    Scratch s;
    write_file(s.path("pcplus.hdr"),
               header_record({3, 0, 1, 0x00, "SYSOP", "Robin Hill", "Hi", "03/05/92", "09:00:00"}) + "abcde");
    testkit::Run r = hostmail(s, {"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "No.  Flags  Date      Time      From        To     Subject\n"
              "  3  ---    03/05/92  09:00:00  Robin Hill  SYSOP  Hi\n"
              "Flags: F forwarded, P private, 2 status bit 0x02\n");
    // The five bytes of "abcde" are too few for a 128-byte record. They are reported on standard
    // error, while the table stays whole on standard output and the status stays 0.
    EXPECT_EQ(r.err, "hostmail: pcplus.hdr: 5 bytes after the last whole record are not a message\n");
}

// The first message puts the second text at offset 8, so reading from the start of the file would
// show "skip me" instead. Stored CRs come out as newlines, the tab is kept and byte 0x01 is shown
// as ^A.
TEST(HostmailRead, ShowsHeaderAndReadableText)
{
    Scratch s;
    ASSERT_EQ(hostmail(s, {"leave", "Pat Field", "SYSOP", "first"}, "skip me\n").status, 0);
    ASSERT_EQ(hostmail(s, {"leave", "-p", "Pat Field", "SYSOP", "Plans"}, "Line one\r\n\tindented\x01\n").status, 0);
    testkit::Run r = hostmail(s, {"read", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Number:  2\n"
              "Status:  0x01 (private)\n"
              "Date:    12/21/26 14:07:09\n"
              "From:    Pat Field\n"
              "To:      SYSOP\n"
              "Subject: Plans\n"
              "\n"
              "Line one\n"
              "\tindented^A\n");
}

TEST(HostmailRead, ReportsMissingNumberAndShortText)
{
    Scratch s;
    // The record claims 10 bytes from offset 2, but the file written next has 6 bytes in all,
    // which leaves the 4 bytes "abc" and CR. The part that exists is still printed, along with the
    // error and status 1.
    write_file(s.path("pcplus.hdr"), header_record({1, 2, 10, 0, "SYSOP", "Pat", "cut", DATE, TIME}));
    write_file(s.path("pcplus.msg"), "..abc\r");
    testkit::Run r = hostmail(s, {"read", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nabc\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "hostmail: the text of message 1 runs past the end of pcplus.msg (4 of 10 bytes there)\n");

    r = hostmail(s, {"read", "9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "hostmail: there is no message 9 in pcplus.hdr\n");
}

// A user line is LAST;FIRST;NOTE with the names in capitals, the note as typed or "-" when absent,
// and CR LF at the end. The first run names no file and the second names pcplus.usr, and both
// lines land in that file, which shows it is the default.
TEST(HostmailUser, AppendsLinesTheGatewayReads)
{
    Scratch s;
    ASSERT_EQ(hostmail(s, {"user", "Kim", "Lane"}).status, 0);
    testkit::Run r = hostmail(s, {"-u", "pcplus.usr", "user", "pat", "field", "level 2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Added PAT FIELD to pcplus.usr.\n");
    EXPECT_EQ(visible(read_file(s.path("pcplus.usr"))), visible("LANE;KIM;-\r\nFIELD;PAT;level 2\r\n"));

    // The existing line has no line end, so one must be added before the new entry or the two
    // users would run together on one line.
    write_file(s.path("open.usr"), "DOE;JO;x");
    ASSERT_EQ(hostmail(s, {"-uopen.usr", "user", "Kim", "Lane"}).status, 0);
    EXPECT_EQ(visible(read_file(s.path("open.usr"))), visible("DOE;JO;x\r\nLANE;KIM;-\r\n"));
}

TEST(HostmailCommandLine, RefusesWhatItCannotDo)
{
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string err;
        // Cases that give no input use this short text. The last case replaces it with 65535
        // letters and a newline, whose stored CR brings the text to 65536 bytes, one over the
        // limit.
        std::string input = "text\n";
    };
    // Mistakes in the form of the command line end with this hint. Errors such as an overlong
    // sender or a file that can't be opened come without it.
    const std::string hint = "Try \"hostmail --help\" for the usage text.\n";
    const std::vector<Case> cases = {
        {"no command", {}, "hostmail: no command given\n" + hint},
        {"unknown command", {"send"}, "hostmail: unknown command \"send\"\n" + hint},
        {"unknown option", {"-x", "list"}, "hostmail: unknown option \"-x\"\n" + hint},
        {"list with a word", {"list", "-h"}, "hostmail: list takes no arguments\n" + hint},
        {"header option at end", {"-h"}, "hostmail: option \"-h\" needs a file name\n" + hint},
        {"leave short of words", {"leave", "Pat", "Kim"}, "hostmail: leave needs SENDER, RECIPIENT and SUBJECT\n" + hint},
        {"sender too long", {"leave", std::string(32, 'a'), "Kim", "x"},
         "hostmail: the sender \"" + std::string(32, 'a') + "\" is longer than 31 characters\n"},
        {"empty recipient", {"leave", "Pat", "", "x"}, "hostmail: the recipient must not be empty\n"},
        {"missing text file", {"leave", "-f", "nothere", "Pat", "Kim", "x"},
         "hostmail: can't open nothere: No such file or directory\n"},
        {"read without number", {"read"}, "hostmail: read needs one message number\n" + hint},
        {"read bad number", {"read", "4x"}, "hostmail: \"4x\" is not a message number\n" + hint},
        {"list without store", {"list"}, "hostmail: can't open pcplus.hdr: No such file or directory\n"},
        {"user with blank", {"user", "Kim Q", "Lane"},
         "hostmail: the first name \"Kim Q\" must be one word without blanks, control characters or \";\"\n"},
        {"user with one name", {"user", "Kim"}, "hostmail: user needs FIRST and LAST, and at most a NOTE\n" + hint},
        {"text too long for a new store", {"leave", "Pat", "Kim", "x"},
         "hostmail: message not stored: the text comes to 65536 bytes, more than the 65535 a message can hold\n",
         std::string(65535, 'a') + "\n"},
    };
    // A new scratch folder for each case means the folder must still be empty afterwards, so a
    // refused leave or user may not create even an empty store or user file.
    for (const Case& c : cases) {
        Scratch s;
        testkit::Run r = hostmail(s, c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(r.out, "") << c.label;
        EXPECT_EQ(r.err, c.err) << c.label;
        EXPECT_TRUE(testkit::list_dir(s.dir).empty()) << c.label << ": left a file behind";
    }
    Scratch s;
    testkit::Run r = hostmail(s, {"--help"});
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // usage text begins.
    EXPECT_EQ(r.out.rfind("usage: hostmail [-h HDRFILE] [-m MSGFILE] [-u USERFILE] COMMAND", 0), 0u) << r.out;
}
// The two programs meet only through the store in the office folder: hostmail leaves a message,
// postgate forwards it to the alias kim and marks it, and hostmail lists the result. The alias
// entry has to match the recipient Kim Lane for the message to go out.
TEST(HostmailWithGateway, LeftMessageIsForwardedAndListedAsForwarded)
{
    Office office;
    office.install_fake_net();
    write_file(office.path("alias.dat"), "kim Kim Lane \r\n");
    std::vector<std::string> env = office.env();
    testkit::Run r = testkit::run_at(when, bin("hostmail"), {"leave", "Pat Field", "Kim Lane", "Hello"}, office.dir, env,
                            "Are you in today?\n");
    ASSERT_EQ(r.status, 0) << r.err;
    r = testkit::run_at(when, bin("postgate"), {"-q", "-r"}, office.dir, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(office.net_log().substr(0, 5), "mail ") << office.net_log();
    EXPECT_NE(office.net_file(1).find("Are you in today?"), std::string::npos) << visible(office.net_file(1));

    r = testkit::run_at(when, bin("hostmail"), {"list"}, office.dir, env);
    ASSERT_EQ(r.status, 0) << r.err;
    // Message 1 now carries F. Message 2 was added by the gateway run itself, a notice from
    // POSTGATE to the sender Pat Field, and it already has F as well.
    EXPECT_EQ(r.out,
              "No.  Flags  Date      Time      From       To         Subject\n"
              "  1  F--    12/21/26  14:07:09  Pat Field  Kim Lane   Hello\n"
              "  2  F--    12/21/26  14:07:09  POSTGATE   Pat Field  Mail Forwarding\n"
              "Flags: F forwarded, P private, 2 status bit 0x02\n");
}
