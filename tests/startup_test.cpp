// Tests of the gateway's start-up: the login test, the option rules, the
// usage text, the file tests in their order, the server name test and the
// banner. End to end on the built postgate, plus the option table run
// in-process through check_args.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings.h"
#include "lan_transport.h"
#include "run_context.h"
#include "startup.h"
#include "testkit.h"

using testkit::Office;
using testkit::write_file;

namespace {

// Tests compare this with the run's whole output, so a banner, an option message or one more
// newline from the program makes them fail.
const std::string no_login =
    "You must be logged into a network server\n"
    "to run this program.  No server logins found\n";

// Compared byte for byte, so the wording, the runs of blanks and the blank before the newline
// after "report mail" all count. The text opens with a newline of its own, which leaves an empty
// line below an earlier "Unknown option letter" line.
const std::string usage =
    "\n******************************************************************\n"
    "\n Postgate supports the following options...."
    "\n -a<filename>    sets the network name alias file"
    "\n                    default is alias.dat"
    "\n -s<servername>  set mail server name, don't include '\\\\'s"
    "\n                 default server is the one first logged in"
    "\n -q              run in quite mode (no screen status displays"
    "\n -r              enable generation of procomm return receipts"
    "\n -h<filename>    Set procomm mail header file name."
    "\n                    default is pcplus.hdr"
    "\n -m<filename>    Set prcomm mail message file name"
    "\n                    default is pcplus.msg"
    "\n -n<filename>    Enable net to remote mail forwarding"
    "\n                    If the filename is provided use the"
    "\n                    specified file as the remote userid file."
    "\n                    Otherwise use pcplus.usr."
    "\n -u#             Set options word as described"
    "\n                   1 - no forwarding"
    "\n                   2 - unforward all procomm messages"
    "\n                   4 - suppress sysop status report mail "
    "\n       NOTE: Options are additive"
    "\n\n Parameters with default values are not required"
    "\n******************************************************************\n";

// Has no newline at its end. The two that open the closing line supply it, so banner + complete
// shows one empty line between them.
const std::string banner =
    "\n\nPOSTGATE Ver. 1.5c - LAN/host mail gateway"
    "\nCopyright (c) 2026 the postgate project. All rights reserved.";

const std::string complete = "\n\nPOSTGATE: Mail forwarding complete.\n";

// make_files - the files of an office with a login, an alias file without an operator
// line, and an empty store
void make_files(const Office& o)
{
    // With both store files empty there is no message to forward, so the output of a run comes
    // from start-up and close-down alone.
    write_file(o.path("alias.dat"), "kim KIM LANE\r\n");
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
}

testkit::Run postgate(const Office& o, const std::vector<std::string>& args)
{
    return o.postgate(args);
}

TEST(StartupLogin, NoLoginEndsWithTheTwoLinesBeforeAnyOption)
{
    Office o;
    make_files(o);
    // In env a bare name stands for a variable that is absent, and a name with "=" for one that is
    // set but empty. The last two rows show the order: -? prints no usage and -Z no complaint,
    // because the login test has already ended the run.
    struct Row {
        const char* label;
        std::vector<std::string> env;
        std::vector<std::string> args;
    } rows[] = {
        {"no network root", {"LANTASTIC_ROOT"}, {}},
        {"empty network root", {"LANTASTIC_ROOT="}, {}},
        {"no network root, usage asked", {"LANTASTIC_ROOT"}, {"-?"}},
        {"no network root, unknown letter", {"LANTASTIC_ROOT"}, {"-Z"}},
    };
    for (const Row& r : rows) {
        // Calls the kit directly instead of going through the postgate helper, because the helper
        // has no way to pass the row's environment.
        auto got = testkit::run(testkit::bin("postgate"), r.args, o.dir, r.env);
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(got.out, no_login) << r.label;
    }
    // Here the network root is in place but its login table holds no line, which must end the run
    // just as a missing root does.
    write_file(o.root + "/LOGINS", "");
    auto got = postgate(o, {});
    EXPECT_EQ(got.status, 1) << "empty login table";
    EXPECT_EQ(got.out, no_login) << "empty login table";
}

TEST(StartupUsage, UsageTextByteForByteAfterEarlierUnknownLetters)
{
    Office o;
    make_files(o);
    // Options are taken from left to right. An unknown letter is reported and the scan goes on,
    // while -? ends the run at once, so -Y after it leaves no line. "-anothere" is -a with the
    // value "nothere", a file that isn't there; usage still wins, because the files are tested
    // after the options.
    struct Row {
        const char* label;
        std::vector<std::string> args;
        std::string out;
    } rows[] = {
        {"usage alone", {"-?"}, usage},
        {"unknown letter first", {"-X", "-?"}, "Unknown option letter X\n" + usage},
        {"arguments after it not examined", {"-?", "-Y"}, usage},
        {"usage before missing files", {"-anothere", "-?"}, usage},
    };
    for (const Row& r : rows) {
        auto got = postgate(o, r.args);
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(got.out, r.out) << r.label;
    }
}

TEST(StartupFiles, FailuresInTheirOrder)
{
    Office o;
    // An empty alias file is good enough to pass its test, so the rows that don't name another one
    // get through to the header, message and server name tests.
    write_file(o.path("alias.dat"), "");
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
    // A folder exists and can even be opened for reading, so the rows that name it show that
    // neither fact is enough for an alias or a message file.
    mkdir(o.path("adir").c_str(), 0755);
    write_file(o.path("readonly.dat"), "");
    // Mode 0444 leaves reading and takes away writing. The alias and header files are refused with
    // it, the message file is accepted. The kernel doesn't hold root to these bits.
    chmod(o.path("readonly.dat").c_str(), 0444);
    // The option letter doesn't count towards the limit: of these 100 characters 79 are kept and
    // 21 dropped, and the message shows the shortened name.
    std::string long_name(100, 'h');
    // The order is alias file, header file, message file, server name. A row with two bad values
    // proves one step of it, since the earlier test alone is reported. A bare -s empties the
    // server name, so a row that expects that message shows that the file tests before it passed,
    // and the run stops before any forwarding.
    struct Row {
        const char* label;
        std::vector<std::string> args;
        std::string out;
    } rows[] = {
        {"missing alias file", {"-amissing.dat", "-hmissing.hdr"}, "\nPOSTGATE: Can't get name alias file: missing.dat\n"},
        {"empty alias name", {"-a"}, "\nPOSTGATE: Can't get name alias file: \n"},
        {"alias file not openable for update", {"-aadir"}, "\nPOSTGATE: Can't get name alias file: adir\n"},
        {"alias file read-only", {"-areadonly.dat"}, "\nPOSTGATE: Can't get name alias file: readonly.dat\n"},
        {"header file read-only", {"-hreadonly.dat"}, "\nPOSTGATE: Can't open procomm message header file: readonly.dat\n"},
        {"message file read-only is enough", {"-mreadonly.dat", "-s"}, "\nPOSTGATE: Mail server name is required\n"},
        {"missing header file", {"-hmissing.hdr", "-mmissing.msg"},
         "\nPOSTGATE: Can't open procomm message header file: missing.hdr\n"},
        {"empty header name", {"-h"}, "\nPOSTGATE: Can't open procomm message header file: \n"},
        {"missing message file", {"-mmissing.msg", "-s"}, "\nPOSTGATE: Can't open procomm message file: missing.msg\n"},
        {"empty message name", {"-m"}, "\nPOSTGATE: Can't open procomm message file: \n"},
        {"message file is a folder", {"-madir"}, "\nPOSTGATE: Can't open procomm message file: adir\n"},
        {"value cut at 79", {"-h" + long_name},
         "\nPOSTGATE: Can't open procomm message header file: " + long_name.substr(0, 79) + "\n"},
        {"empty server name", {"-s"}, "\nPOSTGATE: Mail server name is required\n"},
        {"later option overrides", {"-amissing.dat", "-aalias.dat", "-s"}, "\nPOSTGATE: Mail server name is required\n"},
    };
    for (const Row& r : rows) {
        auto got = postgate(o, r.args);
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(got.out, r.out) << r.label;
    }
}

TEST(StartupLogin, LoginNameMadeOnlyOfBlanksNeedsAServerName)
{
    Office o;
    make_files(o);
    // Ahead of SYSOP stand only blanks and tabs, so no server name is left once blanks are
    // removed. The result is the same message that a bare -s gives.
    write_file(o.root + "/LOGINS", " \t \tSYSOP\n");
    auto got = postgate(o, {"-q"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "\nPOSTGATE: Mail server name is required\n");
    // The login table is unchanged; a name from -s is enough to let the run go through to its end.
    got = postgate(o, {"-q", "-sMAILSRV"});
    EXPECT_EQ(got.status, 0) << got.out;
}

TEST(StartupNames, ServerAndLoginNamesNetCantTakeAsOneWordStopStartUp)
{
    // The two rules differ: slashes and backslashes are barred in a server name but not named for
    // a user name. Each text is the tail of a message, after the quoted name and where it came
    // from.
    const std::string server_word =
        " can't be used: a server name must be one word, without blanks, double quotes, slashes, backslashes or "
        "control characters\n";
    const std::string user_word =
        " can't be used: a user name must be one word, without blanks, double quotes or control characters\n";
    // Control bytes are expected in caret form, the byte plus 0x40: \r (0x0D) shows as ^M, 0x1b as
    // ^[ and 0x07 as ^G. In the C++ literals a hex escape runs on through any hex digits that
    // follow, so a new row must not put a letter from a to f or a digit straight after one.
    struct Row {
        const char* label;
        std::string logins;
        std::vector<std::string> args;
        int status;
        std::string out;   // "LOGINS" stands for the login table's path
    } rows[] = {
        {"server with a blank in LOGINS", "MAIL SRV\tSYSOP\n", {"-q"}, 1,
         "\nPOSTGATE: Mail server name \"MAIL SRV\" from LOGINS" + server_word},
        {"server with a control byte in LOGINS", "MAIL\rSRV\tSYSOP\n", {"-q"}, 1,
         "\nPOSTGATE: Mail server name \"MAIL^MSRV\" from LOGINS" + server_word},
        {"server with a blank from -s", "MAILSRV\tSYSOP\n", {"-q", "-sMAIL SRV"}, 1,
         "\nPOSTGATE: Mail server name \"MAIL SRV\" from -s" + server_word},
        {"escape sequence from -s is shown, not obeyed", "MAILSRV\tSYSOP\n", {"-q", "-sM\x1b]0;x\x07"}, 1,
         "\nPOSTGATE: Mail server name \"M^[]0;x^G\" from -s" + server_word},
        {"double quote from -s", "MAILSRV\tSYSOP\n", {"-q", "-sA\"B"}, 1,
         "\nPOSTGATE: Mail server name \"A\"B\" from -s" + server_word},
        {"trailing blank from -s", "MAILSRV\tSYSOP\n", {"-q", "-sMAILSRV "}, 1,
         "\nPOSTGATE: Mail server name \"MAILSRV \" from -s" + server_word},
        {"dot-dot from -s", "MAILSRV\tSYSOP\n", {"-q", "-s.."}, 1,
         "\nPOSTGATE: Mail server name \"..\" from -s can't be used: a server name can't be \".\" or \"..\"\n"},
        {"login name with a blank", "MAILSRV\tKIM LEE\n", {"-q"}, 1,
         "\nPOSTGATE: Login name \"KIM LEE\" on \\\\MAILSRV in LOGINS" + user_word},
        {"login name with an escape", "MAILSRV\tKIM\x1b[2J\n", {"-q"}, 1,
         "\nPOSTGATE: Login name \"KIM^[[2J\" on \\\\MAILSRV in LOGINS" + user_word},
        {"login line without a user", "MAILSRV\n", {"-q"}, 1,
         "\nPOSTGATE: Login name \"\" on \\\\MAILSRV in LOGINS can't be used: a user name can't be empty\n"},
        {"trailing blanks of a server in LOGINS are not part of it", "MAILSRV  \tSYSOP\n", {"-q"}, 0, ""},
        {"only the login on the mail server counts", "MAILSRV\tKIM LEE\nDOCS\tSYSOP\n", {"-q", "-sDOCS"}, 0, ""},
        {"a server with no login is left to net", "MAILSRV\tSYSOP\n", {"-q", "-sOTHER"}, 0, ""},
    };
    for (const Row& r : rows) {
        // A new office for each row, so that the folder listing below speaks for that row's run
        // alone.
        Office o;
        make_files(o);
        write_file(o.root + "/LOGINS", r.logins);
        auto got = postgate(o, r.args);
        std::string want = r.out;
        // Replaces the first "LOGINS" with the table's full path, which differs from office to
        // office. Rows whose name comes from -s, and rows that expect no output, don't hold the
        // word and stay as they are.
        size_t at = want.find("LOGINS");
        if (at != std::string::npos)
            want.replace(at, 6, o.root + "/LOGINS");
        EXPECT_EQ(got.status, r.status) << r.label;
        EXPECT_EQ(testkit::visible(got.out), testkit::visible(want)) << r.label;
        // The parentheses around the vector are needed: without them the macro would take the
        // commas in the braces as separators of its own arguments.
        EXPECT_EQ(testkit::list_dir(o.dir), (std::vector<std::string>{"alias.dat", "fakebin", "lan", "pcplus.hdr", "pcplus.msg"}))
            << r.label << ": start-up writes no file";
    }
}

TEST(StartupNames, DryRunPredictsTheSameStop)
{
    Office o;
    make_files(o);
    // The forecast itself succeeds, hence status 0 although it foretells a stop. The text is
    // searched for within the output, and must repeat the real message without its "POSTGATE: "
    // prefix.
    auto got = testkit::run(testkit::bin("gatectl"), {"dry-run", "-sMAIL SRV"}, o.dir, o.env());
    EXPECT_EQ(got.status, 0);
    EXPECT_NE(got.out.find("start-up: postgate would stop here with \"Mail server name \"MAIL SRV\" from -s can't be "
                           "used: a server name must be one word"),
              std::string::npos)
        << got.out;
}

TEST(StartupRun, BannerUnknownLettersAndQuietMode)
{
    Office o;
    make_files(o);
    // -q silences the banner and the closing line but not the complaint about an unknown letter.
    // In the -Q row no banner comes out although -q is second, so the banner waits until the
    // options are read. A lone dash has the argument's closing NUL as its letter; the explicit
    // length 24 (22 characters, the NUL and the newline) keeps the string from ending at that NUL.
    struct Row {
        const char* label;
        std::vector<std::string> args;
        std::string out;
    } rows[] = {
        {"screen on", {}, banner + complete},
        {"quiet", {"-q"}, ""},
        {"quiet with trailing letters", {"-qxyz"}, ""},
        {"upper-case letter", {"-Q", "-q"}, "Unknown option letter Q\n"},
        {"lone dash prints its NUL", {"-", "-q"}, std::string("Unknown option letter \0\n", 24)},
        {"no leading dash", {"q", "-q"}, ""},
    };
    for (const Row& r : rows) {
        auto got = postgate(o, r.args);
        EXPECT_EQ(got.status, 0) << r.label;
        EXPECT_EQ(testkit::visible(got.out), testkit::visible(r.out)) << r.label;
    }
    // The rows share one office, so this single look after the loop covers all their runs.
    EXPECT_EQ(testkit::list_dir(o.dir), (std::vector<std::string>{"alias.dat", "fakebin", "lan", "pcplus.hdr", "pcplus.msg"}))
        << "start-up writes no file";
}

// The option rules, run in-process: check_args fills the settings.
class StartupOptions : public ::testing::Test {
protected:
    // check_args runs inside the test process and is given relative file names, so the process
    // itself must stand in the office's folder and carry its network root. The blanks after
    // MAILSRV serve the defaults row, which expects them removed.
    void SetUp() override
    {
        ASSERT_TRUE(getcwd(saved_, sizeof saved_));
        ASSERT_EQ(chdir(office_.dir.c_str()), 0);
        make_files(office_);
        write_file(office_.root + "/LOGINS", "MAILSRV   \tSYSOP\n");
        setenv("LANTASTIC_ROOT", office_.root.c_str(), 1);
    }
    void TearDown() override
    {
        // Ends the run while the process is still in the office's folder. The variable and the
        // folder are then put back, because later tests in this process would inherit them; the
        // office itself is destroyed after this method.
        run_.reset();
        unsetenv("LANTASTIC_ROOT");
        ASSERT_EQ(chdir(saved_), 0);
    }
    // Runs check_args on a new context and leaves the result in run_ for the test to read. The
    // arguments are taken by value, since the program name is put in front and the strings are
    // handed over as writable char pointers.
    void start(std::vector<std::string> args)
    {
        // Must come before the pointers are gathered: an insertion moves the strings and would
        // leave argv pointing at old places.
        args.insert(args.begin(), "postgate");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        // Drops the previous context first; with the next line alone the new one would be built
        // while the old one still existed.
        run_.reset();
        run_.reset(new RunContext);
        // The transport is built from the context's settings and report, so the context comes
        // first, and its net pointer can be set only afterwards.
        lan_.reset(new LanTransport(run_->set, run_->report));
        run_->net = lan_.get();
        // Keeps the start-up text off the test's own screen. The captured text is dropped, because
        // these tests look at the settings alone.
        testing::internal::CaptureStdout();
        check_args(static_cast<int>(args.size()), argv.data(), *run_);
        testing::internal::GetCapturedStdout();
    }
    // Refers into the current context, so a reference kept across another start() would dangle.
    const Settings& set() const { return run_->set; }
    Office office_;
    char saved_[4096];
    std::unique_ptr<RunContext> run_;
    // Owns the transport; run_->net is a plain pointer to it.
    std::unique_ptr<LanTransport> lan_;
};

TEST_F(StartupOptions, Table)
{
    std::string long_value(90, 'v');
    // -u replaces the word rather than adding to it: -u4 then -u1 gives 1, not 5. Its number is
    // read past blanks and a sign up to the first other character, so "  +5x" gives 5, and a value
    // without digits leaves the earlier 2. "-n users.lst" is one argument whose value starts with
    // a blank; it turns outbound on but keeps the default file name.
    struct Row {
        const char* label;
        std::vector<std::string> args;
        const char* server;
        const char* userfile;
        int outbound, options, scrn, rec;
    } rows[] = {
        {"defaults; login name's trailing blanks removed", {}, "MAILSRV", "pcplus.usr", 0, 0, 1, 0},
        {"-s replaces the login's server", {"-sOTHER"}, "OTHER", "pcplus.usr", 0, 0, 1, 0},
        {"-n alone", {"-n"}, "MAILSRV", "pcplus.usr", 1, 0, 1, 0},
        {"-n with a file", {"-nusers.lst"}, "MAILSRV", "users.lst", 1, 0, 1, 0},
        {"-n with a blank after it", {"-n users.lst"}, "MAILSRV", "pcplus.usr", 1, 0, 1, 0},
        {"-u3", {"-u3"}, "MAILSRV", "pcplus.usr", 0, 3, 1, 0},
        {"-u4 then -u1", {"-u4", "-u1"}, "MAILSRV", "pcplus.usr", 0, 1, 1, 0},
        {"-u alone keeps the word", {"-u2", "-u"}, "MAILSRV", "pcplus.usr", 0, 2, 1, 0},
        {"-u non-number keeps the word", {"-u2", "-ux"}, "MAILSRV", "pcplus.usr", 0, 2, 1, 0},
        {"-u with blanks and sign", {"-u  +5x"}, "MAILSRV", "pcplus.usr", 0, 5, 1, 0},
        {"-u negative", {"-u-1"}, "MAILSRV", "pcplus.usr", 0, -1, 1, 0},
        {"-q and -r with trailing letters", {"-qq", "-rx"}, "MAILSRV", "pcplus.usr", 0, 0, 0, 1},
    };
    for (const Row& r : rows) {
        start(r.args);
        EXPECT_EQ(set().server_name, r.server) << r.label;
        EXPECT_EQ(set().userfile_name, r.userfile) << r.label;
        EXPECT_EQ(set().outbound, r.outbound != 0) << r.label;
        EXPECT_EQ(set().options, r.options) << r.label;
        EXPECT_EQ(set().scrn_on, r.scrn != 0) << r.label;
        EXPECT_EQ(set().ret_rec, r.rec != 0) << r.label;
        // Start-up leaves both store files open in the context for the work that follows.
        EXPECT_TRUE(run_->disk.hdrs.is_open() && run_->disk.msgs.is_open()) << r.label;
    }
    // Both values are cut from 90 to 79 characters. No file has the user file's name, so start-up
    // doesn't require that file to exist.
    start({"-s" + long_value, "-n" + long_value});
    EXPECT_EQ(set().server_name, long_value.substr(0, 79));
    EXPECT_EQ(set().userfile_name, long_value.substr(0, 79));
}

}  // namespace
