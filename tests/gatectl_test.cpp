// Tests of gatectl, the administration program, end to end on the built
// programs in a scratch office with the real `net` stand-in: check finds
// each configuration mistake with a line saying what to do, lookup names
// the winning alias line, queue lists what waits in both directions, and
// dry-run changes nothing and predicts what the next run then does.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::bin;
using testkit::Office;
using testkit::read_file;
using testkit::write_file;

namespace {

// The clock time that tool gives to each program it starts, so that dates in the output can be
// written into the tests; the queue test expects it as 12/21/26 14:07:09. Most tests build an
// office with sound_office or busy_office, run gatectl on it through tool and search its output by
// line. The dry-run tests go on to run postgate at the same moment and compare what it changed
// with what was foretold. Changing the time means changing the expected dates too.
const char* const when = "2026-12-21 14:07:09";

// Programs run in the office folder, so relative names such as mail.txt and pcplus.hdr are found
// there. The result is handed back unjudged, because many tests expect a failure.
testkit::Run tool(const Office& o, const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extra_env = {}, const std::string& input = "")
{
    // Extra settings go after the office's own; the row of the check test that takes net off PATH
    // adds a second PATH this way.
    std::vector<std::string> env = o.env();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return testkit::run_at(when, bin(program), args, o.dir, env, input);
}

testkit::Run gatectl(const Office& o, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env = {})
{
    return tool(o, "gatectl", args, extra_env);
}

// must - run PROGRAM and insist that it worked
void must(const Office& o, const std::string& program, const std::vector<std::string>& args,
          const std::string& input = "")
{
    // ASSERT_EQ ends only this helper and needs it to return void; the caller carries on with the
    // failure recorded.
    testkit::Run r = tool(o, program, args, {}, input);
    ASSERT_EQ(r.status, 0) << program << ": " << r.out << r.err;
}

// sound_office - accounts for every network user, an alias file with an
// operator line and a NOFWD line, a user list and an empty store
void sound_office(const Office& o)
{
    // Each network user named in the alias file needs an account, and so does deadletter, which
    // gets mail for names no alias line holds. Without one of them check would report a problem.
    for (const char* name : {"sysop", "kim", "lee", "deadletter"})
        must(o, "net", {"account", "\\\\MAILSRV", name});
    write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim Kim Lane\r\nlee Lee Ray\r\nNOFWD Junk Mailer\r\n");
    // The store may be empty but has to exist: check reports a missing header file.
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
    // This puts Pat Field on the user list pcplus.usr, so network mail for that name is delivered
    // while mail for Chris Doe bounces.
    must(o, "hostmail", {"user", "Pat", "Field"});
}

// leave - a remote user's message in the store
void leave(const Office& o, const std::string& from, const std::string& to, const std::string& subject)
{
    must(o, "hostmail", {"leave", from, to, subject}, "Hello there.\n");
}

// network_mail - a network user's mail, queued with net from a file
void network_mail(const Office& o, const std::string& text, const std::string& comment)
{
    // The text passes through a file that net reads by its relative name. It is overwritten by
    // each call and removed after it, so no stray file stays in the office.
    write_file(o.path("mail.txt"), text);
    must(o, "net", {"mail", "mail.txt", "\\\\MAILSRV", "sysop", comment});
    unlink(o.path("mail.txt").c_str());
}

// busy_office - a sound office with mail waiting both ways: aliased, dead
// letter, refused and private remote messages; network mail for a listed
// and an unlisted remote user and a mail without a control line
void busy_office(const Office& o)
{
    sound_office(o);
    // The order fixes the message numbers that tests rely on: Kim Lane's is 1, Jo Nobody's 2, Junk
    // Mailer's 3 and Lee Ray's 4. New messages belong at the end.
    leave(o, "Pat Field", "Kim Lane", "Lunch");
    leave(o, "Robin Hill", "Jo Nobody", "Anyone there?");
    leave(o, "Pat Field", "Junk Mailer", "Win a prize");
    // leave has no way to pass -p, so the private message calls hostmail directly.
    must(o, "hostmail", {"leave", "-p", "Robin Hill", "Lee Ray", "Private"}, "Secret.\n");
    // A first line starting with !remote! makes a mail one for a remote user. The order matters
    // here too: the queue test expects the mail for Chris as entry 2.
    network_mail(o, "!remote!P!Pat Field!Re: Lunch!\r\nYes, at one.\r\n", "for Pat");
    network_mail(o, "!remote!n!Chris Doe!Hello!\r\nAre you there?\r\n", "for Chris");
    network_mail(o, "Just a note.\r\n", "plain");
}

std::vector<std::string> lines_of(const std::string& text)
{
    // A newline at the end adds no empty line, but one in the middle does: "a\n\nb\n" gives "a",
    // "" and "b". A carriage return stays part of its line.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has_line_with(const std::string& out, const std::string& text)
{
    // The text has to lie within a single line, so one that holds a newline is never found.
    for (const std::string& line : lines_of(out)) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// snapshot - every file below DIR (fakebin aside) with its bytes and mode
std::map<std::string, std::string> snapshot(const std::string& dir, const std::string& skip)
{
    // Directories get no entry of their own; their files are added under full paths, so results
    // from different levels can be merged without clashing.
    std::map<std::string, std::string> files;
    for (const std::string& name : testkit::list_dir(dir)) {
        std::string path = dir + "/" + name;
        struct stat st;
        // The skipped path is compared as a whole string, so it has to be spelled as this walk
        // builds it: the folder, a slash and the name.
        if (path == skip || lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            for (const auto& f : snapshot(path, skip))
                files[f.first] = f.second;
        } else {
            // The mode goes in front of the bytes so that a bare chmod shows up as a change as
            // well.
            files[path] = std::to_string(st.st_mode) + ":" + read_file(path);
        }
    }
    return files;
}

// log_socket - a datagram socket bound at PATH, standing in for /dev/log
int log_socket(const std::string& path)
{
    // Messages wait in the socket until they are read, so nobody has to listen while the program
    // runs.
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // A failure here doesn't stop the test; logged_record then adds its own failure, as no line
    // arrives.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        ADD_FAILURE() << "can't bind " << path << ": " << std::strerror(errno);
    return fd;
}

// logged_record - the text after "postgate[PID]: " of the one line that came
std::string logged_record(int fd)
{
    std::vector<std::string> lines;
    char buf[2048];
    ssize_t n;
    // Each recv takes one whole datagram, and an empty queue ends the loop at once instead of
    // blocking. The program must have ended by then, or its line might still be on the way.
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) >= 0)
        lines.emplace_back(buf, static_cast<size_t>(n));
    // Closes the caller's descriptor, so a socket serves for one run only.
    close(fd);
    if (lines.size() != 1) {
        ADD_FAILURE() << "want one log line, got " << lines.size();
        return "";
    }
    // The text is cut after the first "]: ", three characters long, so the same characters further
    // on in the record stay in it.
    return lines[0].substr(lines[0].find("]: ") + 3);
}

// dry_record - the dry run's "record:" line without its label
std::string dry_record(const std::string& out)
{
    for (const std::string& line : lines_of(out)) {
        // Only a line that begins with the label counts, and the 10 dropped below is the label's
        // length with its three blanks.
        if (line.rfind("record:   ", 0) == 0)
            return line.substr(10);
    }
    ADD_FAILURE() << "no record line in:\n" << out;
    return "";
}

}  // namespace

TEST(GatectlCheck, SoundOfficeHasNoProblems)
{
    Office o;
    sound_office(o);
    // With -n the user list is checked as well. The whole output is compared below, so a single
    // extra line fails the test; the rows of the mistakes test start from this same clean state.
    testkit::Run r = gatectl(o, {"check", "-n"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "gatectl: no problems found\n");
}

TEST(GatectlCheck, ALineOf126CharactersIsWholeAndOf127IsNot)
{
    for (size_t length : {126u, 127u}) {
        SCOPED_TRACE(length);
        Office o;
        sound_office(o);
        // "kim " is four characters, so the x's fill the line up to the wanted length: 122 of them
        // for 126 and 123 for 127. The line end is not counted.
        write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim " + std::string(length - 4, 'x') + "\r\n");
        testkit::Run r = gatectl(o, {"check"});
        bool flagged = has_line_with(r.out, "alias.dat line 2 is longer than 126 characters");
        EXPECT_EQ(flagged, length > 126) << r.out;
        EXPECT_EQ(r.status, length > 126 ? 1 : 0) << r.out;
    }
}

TEST(GatectlCheck, FindsEachMistakeWithWhatToDo)
{
    // A row spoils a sound office in one way, either through make or, where that can't do it,
    // through the label tests in the loop below.
    struct Row {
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
             // Four characters and 130 x's make 134, well over the limit; the exact edge has a
             // test of its own.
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
             // Emptying the file removes all the accounts; the loop puts back each one but
             // deadletter, so only the dead letters lack a receiver.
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
             leave(o, "Pat Field", "Kim Lane", "One");
             std::string rec = read_file(o.path("pcplus.hdr"));
             // The store holds one record at this point. Writing it twice gives two whole records
             // that both carry message number 1.
             write_file(o.path("pcplus.hdr"), rec + rec);
             write_file(o.path("pcplus.msg"), read_file(o.path("pcplus.msg")));
         },
         {}, "pcplus.hdr record 2 (message # 1) does not come after message # 1"},
        {"text past the end of the message file",
         [&](const Office& o) {
             leave(o, "Pat Field", "Kim Lane", "One");
             // The message left above needs its text up to byte 13, and only three bytes remain.
             write_file(o.path("pcplus.msg"), "Hel");
         },
         {}, "pcplus.hdr record 1 (message # 1): its text (bytes 0 to 13) runs past the end of pcplus.msg (3 bytes)"},
        {"net not on PATH", nullptr, {}, "no program net in the folders of PATH"},
        {"server not logged in", nullptr, {"-sOTHER"}, "this machine is not logged in to \\\\OTHER"},
        {"read-only queue",
         [&](const Office& o) {
             // The expected text stops after "the queue " because only the start of the line is
             // compared.
             write_file(o.root + "/MAILSRV/QUEUE", "");
             chmod((o.root + "/MAILSRV/QUEUE").c_str(), 0444);
         },
         {}, "the queue " },
        {"no login", [&](const Office& o) { write_file(o.root + "/LOGINS", ""); }, {},
         "this machine is logged in to no network server"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mistake);
        Office o;
        sound_office(o);
        if (row.make)
            row.make(o);
        std::vector<std::string> args{"check"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        std::vector<std::string> env;
        std::string mistake = row.mistake;
        // make gets only the office, so these mistakes, which need a setting or a held lock, are
        // picked by their label. A label changed in the table has to be changed here too, or the
        // row runs without its mistake.
        if (mistake == "net not on PATH")
            env.push_back("PATH=/usr/bin:/bin");
        if (mistake == "bad lock wait")
            env.push_back("POSTGATE_LOCK_WAIT=soon");
        int holder = -1;
        if (mistake == "store locked") {
            // A wait of 0 seconds makes check give up at once instead of waiting for the lock held
            // here.
            env.push_back("POSTGATE_LOCK_WAIT=0");
            holder = open(o.path("pcplus.hdr").c_str(), O_RDONLY);
            // The lock belongs to this open of the file, so gatectl's own open conflicts with it.
            // Read access is enough to take it.
            flock(holder, LOCK_EX);
        }
        testkit::Run r = gatectl(o, args, env);
        // Closing releases the lock, so it has to come after gatectl has finished.
        if (holder >= 0)
            close(holder);
        EXPECT_EQ(r.status, 1) << r.out;
        bool found = false;
        for (const std::string& line : lines_of(r.out)) {
            // The problem has to start the line. The loop doesn't stop at the first hit, so each
            // line with this start must also carry its advice, which follows a "; ".
            if (line.rfind(row.want, 0) == 0) {
                found = true;
                EXPECT_NE(line.find("; "), std::string::npos) << "no advice in: " << line;
            }
        }
        EXPECT_TRUE(found) << "want a line starting \"" << row.want << "\", got:\n" << r.out;
        EXPECT_TRUE(has_line_with(r.out, "problem")) << r.out;
    }
}

TEST(GatectlLookup, NamesTheWinningLineAndWhatARunDoes)
{
    Office o;
    sound_office(o);
    write_file(o.path("alias.dat"), "sysop SYSOP\r\nkimberly Kimberly\r\nkim Kim Lane\r\nNOFWD Junk Mailer\r\n"
                                    "lee\r\nNOFWD\r\nki\"m Quote\r\n");
    struct Row {
        const char* name;
        int status;
        std::vector<std::string> want;
    } rows[] = {
        {"Kim Lane", 0, {"line:      3: kim Kim Lane", "action:    forwarded to network user \"kim\"",
                         "account:   \"kim\" has an account on \\\\MAILSRV"}},
        {"kimberly", 0, {"line:      2: kimberly Kimberly",
                         "account:   \"kimberly\" has NO account on \\\\MAILSRV"}},
        {"junk mailer", 0, {"line:      4: NOFWD Junk Mailer", "action:    refused: the line is a NOFWD line"}},
        {"lee", 0, {"line:      5: lee", "action:    forwarded to network user \"lee\""}},
        {"nofwd", 0, {"line:      4: NOFWD Junk Mailer", "action:    refused: the line is a NOFWD line"}},
        {"Quote", 0, {"action:    none: network user \"ki\"m\" can't be given to net"}},
        {"Jo Nobody", 1, {"line:      none of the 7 lines of alias.dat holds it",
                          "action:    dead letter: forwarded to network user \"deadletter\""}},
        {"Pat Field", 1, {"user list: \"Pat Field\" is in pcplus.usr: network mail for it is delivered"}},
        {"Kim Lane and a name far too long for a recipient", 1,
         {"name:      \"Kim Lane and a name far too lon\" (cut to the 31 characters a message's recipient holds)"}},
    };
    // Lookup only reads, so the rows share one office. Jo Nobody, Pat Field and the overlong name
    // end with status 1, as no alias line holds them.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testkit::Run r = gatectl(o, {"lookup", row.name});
        EXPECT_EQ(r.status, row.status) << r.out;
        for (const std::string& want : row.want)
            EXPECT_TRUE(has_line_with(r.out, want)) << "want \"" << want << "\" in:\n" << r.out;
    }
}

TEST(GatectlQueue, ListsWhatWaitsBothWaysWithDates)
{
    Office o;
    busy_office(o);
    // Kim's mail for Chris was bounced by an earlier run.
    must(o, "postgate", {"-q", "-n", "-u1"});
    // Left after the run, so it is the one message still waiting. It becomes number 6: busy_office
    // left four, and the run stored the network mail for Pat Field as the fifth.
    leave(o, "Pat Field", "Lee Ray", "Later");
    network_mail(o, "!remote!n!Pat Field!Again!\r\nAnd again.\r\n", "again");
    // Three lines make two open hand-offs. The S line has no line that tells how the send ended,
    // so its outcome is unknown; T and W belong together through the 9, and W adds the 12 of the
    // stored message.
    write_file(o.path("POSTGATE.JNL"), "S 0 1 0 4d41494c535256 6b696d\n"
                                       "T 9 5c4d41494c5c30303030303030392e53504c 4b494d 23958 28898 0 0 4d41494c535256\n"
                                       "W 9 12\n");
    testkit::Run r = gatectl(o, {"queue"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The store shows the clock's 14:07:09 while the queue shows 14:07:08, so a date from one kind
    // of line won't do for the other.
    const std::vector<std::string> want = {
        "remote   #6     12/21/26 14:07:09  to \"Lee Ray\" from \"Pat Field\" re \"Later\"",
        "1 remote message not yet forwarded in pcplus.hdr",
        "bounced  2      12/21/26 14:07:08  from \"SYSOP\" to remote user \"Chris Doe\" re \"Hello\"",
        "network  4      12/21/26 14:07:08  from \"SYSOP\" to remote user \"Pat Field\" re \"Again\"",
        "1 network mail for remote users and 1 bounced in the queue of \\\\MAILSRV",
        "journal  send of unknown outcome: message # 1 to network user \"kim\" on \\\\MAILSRV: the next run looks "
        "for it in that queue",
        "journal  network mail 9 (queued 12/22/26 14:07:04) from \"KIM\": stored as message # 12 but not yet "
        "taken out of the queue",
        "2 hand-offs open in the journal ./POSTGATE.JNL",
    };
    for (const std::string& line : want)
        EXPECT_TRUE(has_line_with(r.out, line)) << "want \"" << line << "\" in:\n" << r.out;
    // A mail without a control line is not for a remote user and must not be listed.
    EXPECT_FALSE(has_line_with(r.out, "Just a note")) << r.out;
}

// predicted - the dry run's lines turned into effects a checker can see
std::vector<std::string> predicted(const std::string& out)
{
    // Each entry is a plain sentence such as "mark #1". observed has to word the same change in
    // the same way, so the two functions must be changed together.
    std::vector<std::string> effects;
    std::smatch m;
    // The patterns contain )" and so need raw strings with a delimiter of their own. They are tied
    // to the start of the line and to the exact blanks after the first word, so a change in the
    // dry run's layout makes them miss.
    const std::regex forward(
        R"re(^remote   #(\d+) for "([^"]*)": (no alias, dead letter; )?forward to network user "([^"]*)")re");
    // Refusing and marking without sending leave the same trace, a mark and no mail, which is why
    // the two share a branch below.
    const std::regex refuse(R"re(^remote   #(\d+) for "([^"]*)": refuse)re");
    const std::regex unmark(R"re(^remote   #(\d+) for "[^"]*": take the forwarded mark off)re");
    const std::regex no_send(R"re(^remote   #(\d+) for "[^"]*": .*mark forwarded without sending)re");
    const std::regex receipt(R"re(^          receipt for "([^"]*)" stored as message #(\d+))re");
    const std::regex store(R"re(^network  \d+ from "([^"]*)" for "[^"]*": store as message #(\d+) for "([^"]*)")re");
    const std::regex bounce(R"re(^network  \d+ from "[^"]*" for "[^"]*": bounce: .* mailed to "([^"]*)")re");
    const std::regex report(R"re(^report:   mailed to network user "([^"]*)")re");
    // Journal lines have a blank between # and the number, unlike the lines for remote messages.
    const std::regex journal_mark(R"re(^journal:  message # (\d+) was (sent|refused) .* its mark)re");
    for (const std::string& line : lines_of(out)) {
        if (std::regex_search(line, m, forward)) {
            effects.push_back("mark #" + m[1].str());
            // The comment of the forwarded mail is 31 characters at most: 17 for the fixed words
            // and 14 for the name. For Kim Lane the effect reads "mail to kim: To Procomm User:
            // Kim Lane".
            effects.push_back("mail to " + m[4].str() + ": To Procomm User: " + m[2].str().substr(0, 14));
        } else if (std::regex_search(line, m, refuse) || std::regex_search(line, m, no_send)) {
            effects.push_back("mark #" + m[1].str());
        } else if (std::regex_search(line, m, unmark)) {
            effects.push_back("unmark #" + m[1].str());
        } else if (std::regex_search(line, m, receipt)) {
            // The receipt is a message in the store whose sender is POSTGATE, so observed sees it
            // as one more new record.
            effects.push_back("new #" + m[2].str() + " for " + m[1].str() + " from POSTGATE");
        } else if (std::regex_search(line, m, store)) {
            // The groups are sender, number and recipient in that order, while the effect names
            // the recipient before the sender.
            effects.push_back("new #" + m[2].str() + " for " + m[3].str() + " from " + m[1].str());
            effects.push_back("entry removed");
        } else if (std::regex_search(line, m, bounce)) {
            // Only the error mail counts as an effect, since the bounced entry remains in the
            // queue.
            effects.push_back("mail to " + m[1].str() + ": Mail Address Error");
        } else if (std::regex_search(line, m, journal_mark)) {
            effects.push_back("mark #" + m[1].str());
        } else if (std::regex_search(line, m, report)) {
            effects.push_back("mail to " + m[1].str() + ": POSTGATE Status");
        }
    }
    // Sorted because the order of the dry run's lines means nothing to observed; equal effects
    // stay in the list as often as they occur.
    std::sort(effects.begin(), effects.end());
    return effects;
}

// field - a NUL-padded text field of a record
std::string field(const std::string& rec, size_t at, size_t width)
{
    // Without a NUL in the field find gives npos, and the whole width is returned.
    std::string s = rec.substr(at, width);
    return s.substr(0, s.find('\0'));
}

// observed - what a run changed, from the store and the queue before and after
std::vector<std::string> observed(const std::string& hdr_before, const std::string& hdr_after,
                                  const std::string& queue_before, const std::string& queue_after)
{
    std::vector<std::string> effects;
    // The header file is a row of 128-byte records, and a shorter rest at the end is left out. A
    // record keeps its offset from before the run to after it, so the same offset is compared in
    // both.
    for (size_t at = 0; at + 128 <= hdr_after.size(); at += 128) {
        std::string rec = hdr_after.substr(at, 128);
        // The number is stored low byte first: bytes 0x2C and 0x01 give 44 + 256 = 300. The casts
        // keep a byte above 127 from turning negative.
        int num = static_cast<unsigned char>(rec[0]) | static_cast<unsigned char>(rec[1]) << 8;
        // With four records before the run the old file is 512 bytes: the record at 384 ends at
        // 512 and is compared, the one at 512 is new.
        if (at + 128 > hdr_before.size()) {
            // The recipient takes 31 bytes from offset 9 and the sender the next 31 from offset
            // 40.
            effects.push_back("new #" + std::to_string(num) + " for " + field(rec, 9, 31) + " from " +
                              field(rec, 40, 31));
            continue;
        }
        // Byte 8 is the status, and its top bit is the forwarded mark. A signed char does no harm
        // here, as only that bit is tested.
        bool was = hdr_before[at + 8] & 0x80, is = rec[8] & 0x80;
        if (was != is)
            effects.push_back((is ? "mark #" : "unmark #") + std::to_string(num));
    }
    // net queue lines: slot, sequence, status, type, sender, addressee, comment
    auto entries = [](const std::string& listing) {
        // The sequence number identifies an entry across the two listings, whatever slot it is in.
        std::map<std::string, std::string> by_sequence;
        for (const std::string& line : lines_of(listing)) {
            std::vector<std::string> f;
            std::istringstream in(line);
            for (std::string part; std::getline(in, part, '\t');)
                f.push_back(part);
            // Lines with fewer than seven fields are not taken for entries.
            if (f.size() >= 7)
                by_sequence[f[1]] = "mail to " + f[5] + ": " + f[6];
        }
        return by_sequence;
    };
    std::map<std::string, std::string> before = entries(queue_before), after = entries(queue_after);
    for (const auto& e : after) {
        if (!before.count(e.first))
            effects.push_back(e.second);
    }
    // The removed entry is not named, as predicted can't name it either; two stored mails give
    // this text twice.
    for (const auto& e : before) {
        if (!after.count(e.first))
            effects.push_back("entry removed");
    }
    std::sort(effects.begin(), effects.end());
    return effects;
}

// dry_then_run - a dry run with OPTIONS, which must change nothing and
// call no net, then the real run, whose effects and record must be the
// ones the dry run named
void dry_then_run(Office& o, const std::vector<std::string>& options)
{
    {
        // These two are the state that observed later compares with, so they have to be read
        // before either program runs.
        std::string hdr_before = read_file(o.path("pcplus.hdr"));
        std::string queue_before = tool(o, "net", {"queue", "\\\\MAILSRV"}).out;

        // The dry run meets a net that only records calls: it must make none.
        o.install_fake_net();
        // Taken after the recording net is installed and with its folder left out, so that only
        // what the dry run does can make a difference.
        std::map<std::string, std::string> files_before = snapshot(o.dir, o.fakebin);
        std::vector<std::string> args{"dry-run"};
        args.insert(args.end(), options.begin(), options.end());
        testkit::Run dry = gatectl(o, args);
        // A failed dry run ends this function here, as its output would give nothing to compare.
        // The calling test continues.
        ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
        EXPECT_EQ(snapshot(o.dir, o.fakebin), files_before) << "the dry run changed a file";
        EXPECT_EQ(o.net_log(), "") << "the dry run called net";
        // Without this the real run would meet the net that only records, and no mail would reach
        // the queue.
        unlink((o.fakebin + "/net").c_str());
        o.fake = false;

        // It comes after the snapshot check because binding creates a file in the office folder,
        // and before the run because the run needs it to log.
        int log = log_socket(o.path("log"));
        testkit::Run run = tool(o, "postgate", options, {"POSTGATE_LOG_SOCKET=" + o.path("log")});
        std::string record = dry_record(dry.out);
        // The dry run's record ends with the status, so the piece from the last "exit status " on
        // must equal the status the run really had.
        EXPECT_EQ("exit status " + std::to_string(run.status), record.substr(record.rfind("exit status ")))
            << run.out << run.err;
        // This reads and closes the socket, which is why it stands after the run.
        EXPECT_EQ(logged_record(log), record) << "the run's counts differ from the dry run's";
        std::vector<std::string> want = predicted(dry.out);
        std::vector<std::string> got = observed(hdr_before, read_file(o.path("pcplus.hdr")), queue_before,
                                                tool(o, "net", {"queue", "\\\\MAILSRV"}).out);
        // Guards against a silent pass: if the patterns stopped matching and the run did nothing,
        // both lists would be empty and equal.
        EXPECT_FALSE(want.empty()) << dry.out;
        EXPECT_EQ(got, want) << "dry run:\n" << dry.out;
    }
}

TEST(GatectlDryRun, ChangesNothingAndPredictsTheNextRun)
{
    // Only the set for -u2 is told apart below, by its last option, so that option must stay last.
    const std::vector<std::vector<std::string>> option_sets = {
        {"-q", "-r", "-n"}, {"-r"}, {"-q", "-u1", "-r", "-n"}, {"-q", "-u4", "-n"}, {"-q", "-u2"},
    };
    for (const std::vector<std::string>& options : option_sets) {
        std::string label;
        for (const std::string& opt : options)
            label += opt + " ";
        SCOPED_TRACE(label);
        // The real run changes store and queue, so no office can serve two option sets.
        Office o;
        busy_office(o);
        // An earlier -u1 run gives the -u2 case an office in which some mail has already been
        // handled.
        if (options.back() == "-u2")
            must(o, "postgate", {"-q", "-u1"});
        dry_then_run(o, options);
    }
}

TEST(GatectlDryRun, PredictsFailuresAndStatus75)
{
    struct Row {
        const char* label;
        std::function<void(const Office&)> make;
        std::vector<std::string> options;
        std::string want;
    } rows[] = {
        {"user list that can't be read", [](const Office& o) { mkdir(o.path("users").c_str(), 0755); },
         {"-q", "-nusers"}, "the user list users can't be read; the mail stays in the queue"},
        {"network name net can't take",
         [](const Office& o) { write_file(o.path("alias.dat"), "sysop SYSOP\r\nki\"m Kim Lane\r\n"); }, {"-q", "-r"},
         "network user \"ki\"m\" can't be given to net; not sent, left unmarked"},
    };
    // A directory in the list's place can't be read as a file, and a double quote in a network
    // name can't be passed to net. Each stops part of the work only, so there are still effects to
    // compare.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Office o;
        busy_office(o);
        row.make(o);
        std::vector<std::string> args{"dry-run"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        testkit::Run dry = gatectl(o, args);
        EXPECT_TRUE(has_line_with(dry.out, row.want)) << dry.out;
        // The record must already name the failing status here; dry_then_run then shows that the
        // real run ends with it too.
        EXPECT_NE(dry_record(dry.out).find("exit status 75"), std::string::npos) << dry.out;
        dry_then_run(o, row.options);
    }
}

TEST(GatectlDryRun, PredictsWhatTheJournalFinishesFirst)
{
    Office o;
    busy_office(o);
    // Message 1 was sent by a run killed before it wrote the mark.
    write_file(o.path("POSTGATE.JNL"), "S 0 1 0 4d41494c535256 6b696d\nD 0 1 f 512 0 6b696d\n");
    // An S line followed by its D line means the mail went out and only the mark is missing, so
    // the next run must write the mark and not send again.
    testkit::Run dry = gatectl(o, {"dry-run", "-q", "-n"});
    EXPECT_TRUE(has_line_with(dry.out, "journal:  message # 1 was sent to network user \"kim\", but its mark is not "
                                       "written yet"))
        << dry.out;
    // As this wording matches none of predicted's patterns, message 1 is counted once, through the
    // journal line, and without a mail.
    EXPECT_TRUE(has_line_with(dry.out, "remote   #1 for \"Kim Lane\": settled by the journal first")) << dry.out;
    dry_then_run(o, {"-q", "-n"});
}

// on_path - whether PROGRAM is in /usr/bin or /bin
bool on_path(const std::string& program)
{
    return access(("/usr/bin/" + program).c_str(), X_OK) == 0 || access(("/bin/" + program).c_str(), X_OK) == 0;
}

TEST(GatectlDryRun, OpensNothingForWritingAndStartsNothing)
{
    // GTEST_SKIP leaves the test at once, so nothing below needs to cope with a missing strace.
    if (!on_path("strace"))
        GTEST_SKIP() << "strace is not installed (scripts/run-tests installs it)";
    Office o;
    busy_office(o);
    std::string trace = o.fakebin + "/trace";
    std::vector<std::string> env = o.env();
    // This run goes through testkit::run and not through tool, so it has no fixed clock, and the
    // time zone is set by hand.
    env.push_back("TZ=UTC");
    // The leak checker of a sanitizer build can't work under a tracer.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    // env finds strace on the PATH, and -f makes it follow child processes, so a program started
    // by a child is seen too.
    testkit::Run r = testkit::run("/usr/bin/env",
                                  {"strace", "-f", "-qq", "-o", trace, "-e",
                                   "trace=open,openat,creat,execve,unlink,unlinkat,rename,renameat,renameat2,mkdir,"
                                   "mkdirat,truncate,ftruncate,flock",
                                   bin("gatectl"), "dry-run", "-q", "-r", "-n"},
                                  o.dir, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    int programs = 0;
    for (const std::string& line : lines_of(read_file(trace))) {
        // Only an execve that succeeded ends in "= 0". strace's own start of gatectl is one of
        // them, hence the 1 expected below.
        if (line.find("execve(") != std::string::npos && line.find("= 0") != std::string::npos)
            ++programs;
        bool opens = line.find("open") != std::string::npos || line.find("creat(") != std::string::npos;
        // Any of these flags means that the file could be written or created; a plain read-only
        // open passes.
        if (opens && (line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
                      line.find("O_CREAT") != std::string::npos))
            ADD_FAILURE() << "opened for writing: " << line;
        // "truncate(" carries the bracket and still finds ftruncate; the other three also find
        // their "at" forms.
        for (const char* call : {"unlink", "rename", "mkdir", "truncate("})
            if (line.find(call) != std::string::npos)
                ADD_FAILURE() << "changed a file: " << line;
    }
    EXPECT_EQ(programs, 1) << "the dry run started a program";
}

TEST(GatectlDryRun, PredictsAStartUpFailure)
{
    struct Row {
        const char* label;
        std::function<void(const Office&)> make;
        std::string env;
        std::string want;
        // The status postgate itself must end with; the dry run that foretells it ends with 0.
        int status;
    } rows[] = {
        {"read-only header file", [](const Office& o) { chmod(o.path("pcplus.hdr").c_str(), 0444); }, "",
         "\"Can't open procomm message header file: pcplus.hdr\"", 1},
        {"no login", [](const Office& o) { write_file(o.root + "/LOGINS", ""); }, "",
         "\"You must be logged into a network server\"", 1},
        {"bad lock wait", nullptr, "POSTGATE_LOCK_WAIT=soon",
         "\"POSTGATE_LOCK_WAIT must be a whole number of seconds\"", 1},
        {"store in use", nullptr, "POSTGATE_LOCK_WAIT=0",
         "\"The store pcplus.hdr is in use by another program; gave up after 0 seconds\"", 75},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Office o;
        sound_office(o);
        // A null make becomes an empty std::function, and calling that would throw.
        if (row.make)
            row.make(o);
        std::vector<std::string> env;
        if (!row.env.empty())
            env.push_back(row.env);
        int holder = -1;
        // Only the row with status 75 needs the lock, so the status serves as its sign. A further
        // row with 75 would be locked as well.
        if (row.status == 75) {
            holder = open(o.path("pcplus.hdr").c_str(), O_RDONLY);
            flock(holder, LOCK_EX);
        }
        // Both programs get the same settings, so the obstacle foretold here is the one postgate
        // then meets.
        testkit::Run dry = gatectl(o, {"dry-run", "-q"}, env);
        EXPECT_EQ(dry.status, 0) << dry.out;
        EXPECT_TRUE(has_line_with(dry.out, "start-up: postgate would stop here with " + row.want)) << dry.out;
        EXPECT_TRUE(has_line_with(dry.out, "exit status " + std::to_string(row.status))) << dry.out;
        EXPECT_EQ(tool(o, "postgate", {"-q"}, env).status, row.status);
        // The lock has to last through both runs; closing any earlier would let postgate start.
        if (holder >= 0)
            close(holder);
    }
}

TEST(GatectlUsage, HelpVersionAndUnknownCommands)
{
    // The office is not filled by sound_office: these calls have to be answered without a store or
    // an alias file.
    Office o;
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out_start;
        std::string err_start;
    } rows[] = {
        {{"--help"}, 0, "usage: gatectl check [postgate options]\n", ""},
        {{"--version"}, 0, "gatectl ", ""},
        {{}, 2, "", "gatectl: no command given\nusage: gatectl check"},
        {{"frobnicate"}, 2, "", "gatectl: unknown command \"frobnicate\"\nusage:"},
        {{"lookup"}, 2, "", "gatectl: lookup needs a remote NAME\n"},
    };
    // Help and version go to the standard output with status 0, while the usage errors go to the
    // error output with status 2.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0]);
        testkit::Run r = gatectl(o, row.args);
        EXPECT_EQ(r.status, row.status);
        // Only the start is compared, so the version number may change freely. An empty start fits
        // any output, and substr copes with output shorter than the wanted text.
        EXPECT_EQ(r.out.substr(0, row.out_start.size()), row.out_start) << r.out;
        EXPECT_EQ(r.err.substr(0, row.err_start.size()), row.err_start) << r.err;
    }
}
