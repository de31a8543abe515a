// gatectl dry-run, end to end on the built programs: the dry run changes
// nothing (no file written, no program started, no net called) and
// predicts what the next real run then does: its effects on the store and
// the queue, its failures and exit status, what the journal finishes
// first, and a start-up failure; the run's logged record must match the
// dry run's.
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

#include "gatectl_office.h"
#include "testkit.h"

using namespace gatectl_office;
using testkit::bin;
using testkit::Office;
using testkit::read_file;
using testkit::write_file;

namespace {

// snapshot - every file below DIR (fakebin aside) with its bytes and mode
std::map<std::string, std::string> snapshot(const std::string& dir, const std::string& skip)
{
    // Keys are full paths and values are the mode, a colon and the bytes, so two snapshots are
    // equal only if no file came, went, changed its content or changed its mode.
    std::map<std::string, std::string> files;
    for (const std::string& name : testkit::list_dir(dir)) {
        std::string path = dir + "/" + name;
        struct stat st;
        // SKIP is compared as text, so it must be spelled the way the walk builds paths, DIR and a
        // slash first. lstat looks at a link itself and does not follow it.
        if (path == skip || lstat(path.c_str(), &st) != 0)
            continue;
        // A folder has no entry of its own; it shows only through the files below it.
        if (S_ISDIR(st.st_mode)) {
            for (const auto& f : snapshot(path, skip))
                files[f.first] = f.second;
        } else {
            files[path] = std::to_string(st.st_mode) + ":" + read_file(path);
        }
    }
    return files;
}

// log_socket - a datagram socket bound at PATH, standing in for /dev/log
int log_socket(const std::string& path)
{
    // The caller owns the descriptor and hands it to logged_record, which closes it. A failure to
    // bind is recorded but does not end the test.
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte less than the array is copied into a zeroed structure, so the path always ends in a
    // null byte.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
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
    // Each datagram is one log line. MSG_DONTWAIT makes recv fail as soon as none is left, which
    // ends the loop, so this must be called only after the logging program has ended; a line that
    // came later would be missed.
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) >= 0)
        lines.emplace_back(buf, static_cast<size_t>(n));
    close(fd);
    if (lines.size() != 1) {
        ADD_FAILURE() << "want one log line, got " << lines.size();
        return "";
    }
    // 3 is the length of "]: ", so the process number, which differs from run to run, falls away
    // with the rest of the prefix.
    return lines[0].substr(lines[0].find("]: ") + 3);
}

// dry_record - the dry run's "record:" line without its label
std::string dry_record(const std::string& out)
{
    for (const std::string& line : lines_of(out)) {
        if (line.rfind("record:   ", 0) == 0)
            return line.substr(10);
    }
    ADD_FAILURE() << "no record line in:\n" << out;
    return "";
}

// predicted - the dry run's lines turned into effects a checker can see
std::vector<std::string> predicted(const std::string& out)
{
    // Each effect is a short text in exactly the form that observed builds, so the two lists can
    // be compared directly. A change to the wording in one function must be made in the other as
    // well.
    std::vector<std::string> effects;
    std::smatch m;
    // The patterns hold a parenthesis followed by a double quote, which would end a plain raw
    // string, so they use the delimiter "re". The optional dead letter phrase is group 3 here,
    // which makes the network user group 4.
    const std::regex forward(
        R"re(^remote   #(\d+) for "([^"]*)": (no alias, dead letter; )?forward to network user "([^"]*)")re");
    const std::regex refuse(R"re(^remote   #(\d+) for "([^"]*)": refuse)re");
    const std::regex unmark(R"re(^remote   #(\d+) for "[^"]*": take the forwarded mark off)re");
    const std::regex no_send(R"re(^remote   #(\d+) for "[^"]*": .*mark forwarded without sending)re");
    const std::regex receipt(R"re(^          receipt for "([^"]*)" stored as message #(\d+))re");
    const std::regex store(R"re(^network  \d+ from "([^"]*)" for "[^"]*": store as message #(\d+) for "([^"]*)")re");
    const std::regex bounce(R"re(^network  \d+ from "[^"]*" for "[^"]*": bounce: .* mailed to "([^"]*)")re");
    const std::regex report(R"re(^report:   mailed to network user "([^"]*)")re");
    const std::regex journal_mark(R"re(^journal:  message # (\d+) was (sent|refused) .* its mark)re");
    for (const std::string& line : lines_of(out)) {
        // Forwarding has two effects, the mark in the store and the mail in the queue. The mail's
        // comment carries at most 14 characters of the remote name: "Kim Lane" stays whole, a
        // longer name is cut.
        if (std::regex_search(line, m, forward)) {
            effects.push_back("mark #" + m[1].str());
            // A refused message and one marked without sending look alike from outside: the mark
            // is set and no mail appears.
            effects.push_back("mail to " + m[4].str() + ": To Procomm User: " + m[2].str().substr(0, 14));
        } else if (std::regex_search(line, m, refuse) || std::regex_search(line, m, no_send)) {
            effects.push_back("mark #" + m[1].str());
        } else if (std::regex_search(line, m, unmark)) {
            effects.push_back("unmark #" + m[1].str());
        } else if (std::regex_search(line, m, receipt)) {
            effects.push_back("new #" + m[2].str() + " for " + m[1].str() + " from POSTGATE");
        } else if (std::regex_search(line, m, store)) {
            // Storing network mail adds a record to the store and takes the entry out of the
            // queue, so it counts as two effects, while a bounce below counts only as the mail it
            // causes.
            effects.push_back("new #" + m[2].str() + " for " + m[3].str() + " from " + m[1].str());
            effects.push_back("entry removed");
        } else if (std::regex_search(line, m, bounce)) {
            effects.push_back("mail to " + m[1].str() + ": Mail Address Error");
        } else if (std::regex_search(line, m, journal_mark)) {
            // The send itself belongs to an earlier run, so only the mark is foretold. A second
            // mail for the message would show up in observed and fail the comparison.
            effects.push_back("mark #" + m[1].str());
        } else if (std::regex_search(line, m, report)) {
            effects.push_back("mail to " + m[1].str() + ": POSTGATE Status");
        }
    }
    // Sorting removes the order in which things were done but keeps repeats, so two removed
    // entries must still be matched by two.
    std::sort(effects.begin(), effects.end());
    return effects;
}

// observed - what a run changed, from the store and the queue before and after
std::vector<std::string> observed(const std::string& hdr_before, const std::string& hdr_after,
                                  const std::string& queue_before, const std::string& queue_after)
{
    std::vector<std::string> effects;
    std::vector<testkit::HeaderRecord> before_records = testkit::header_records(hdr_before);
    std::vector<testkit::HeaderRecord> after_records = testkit::header_records(hdr_after);
    // Records are matched by position: new ones are expected after the old ones, so a position
    // past the old count is a new message and any other is the same message as before.
    for (size_t i = 0; i < after_records.size(); ++i) {
        const testkit::HeaderRecord& rec = after_records[i];
        // The mask keeps the low 16 bits, so a number held as a negative value does not print with
        // a minus sign.
        int num = rec.num & 0xFFFF;
        if (i >= before_records.size()) {
            effects.push_back("new #" + std::to_string(num) + " for " + rec.recip + " from " + rec.sender);
            continue;
        }
        // 0x80 is the bit that is reported as the forwarded mark. It counts only when it differs
        // from before, in either direction.
        bool was = before_records[i].status & 0x80, is = rec.status & 0x80;
        if (was != is)
            effects.push_back((is ? "mark #" : "unmark #") + std::to_string(num));
    }
    // net queue lines: slot, sequence, status, type, sender, addressee, comment
    auto entries = [](const std::string& listing) {
        // Entries are keyed by sequence, the second field, and not by slot, so a new entry in a
        // slot that has been emptied would still be seen as new.
        std::map<std::string, std::string> by_sequence;
        for (const std::string& line : lines_of(listing)) {
            std::vector<std::string> f;
            std::istringstream in(line);
            for (std::string part; std::getline(in, part, '\t');)
                f.push_back(part);
            // Fields 5 and 6, counted from 0, are the addressee and the comment, so a line with
            // fewer than seven fields is passed over.
            if (f.size() >= 7)
                by_sequence[f[1]] = "mail to " + f[5] + ": " + f[6];
        }
        return by_sequence;
    };
    std::map<std::string, std::string> before = entries(queue_before), after = entries(queue_after);
    // An entry listed only afterwards is new mail, and one listed only before was removed. One
    // that is in both lists counts as unchanged.
    for (const auto& e : after) {
        if (!before.count(e.first))
            effects.push_back(e.second);
    }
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
        std::string hdr_before = read_file(o.path("pcplus.hdr"));
        std::string queue_before = tool(o, "net", {"queue", "\\\\MAILSRV"}).out;

        // The dry run meets a net that only records calls: it must make none.
        o.install_fake_net();
        // The snapshot is taken after the fake net is in place, so installing it does not count as
        // a change. The fakebin folder is left out of both snapshots; net_log below covers the
        // calls instead.
        std::map<std::string, std::string> files_before = snapshot(o.dir, o.fakebin);
        std::vector<std::string> args{"dry-run"};
        args.insert(args.end(), options.begin(), options.end());
        testkit::Run dry = gatectl(o, args);
        // ASSERT returns from this function only, so the calling test goes on after it.
        ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
        EXPECT_EQ(snapshot(o.dir, o.fakebin), files_before) << "the dry run changed a file";
        EXPECT_EQ(o.net_log(), "") << "the dry run called net";
        // The fake has to go before the real run, which needs a net that works, as does the queue
        // listing after it.
        unlink((o.fakebin + "/net").c_str());
        o.fake = false;

        // The socket must be bound before postgate starts, or its log line would have no receiver.
        // It is made after the snapshots, so it is not taken for a changed file. Binding fails if
        // the path already exists, so an office can go through this function only once.
        int log = log_socket(o.path("log"));
        testkit::Run run = tool(o, "postgate", options, {"POSTGATE_LOG_SOCKET=" + o.path("log")});
        std::string record = dry_record(dry.out);
        // The record is read from its last "exit status " on and then up to a comma, if there is
        // one, so that only the number is compared with the status the run really ended with.
        const std::string status = record.substr(record.rfind("exit status "));
        EXPECT_EQ("exit status " + std::to_string(run.status), status.substr(0, status.find(',')))
            << run.out << run.err;
        EXPECT_EQ(logged_record(log), record) << "the run's counts differ from the dry run's";
        std::vector<std::string> want = predicted(dry.out);
        // The header and the queue are read again only now, after the run has ended.
        std::vector<std::string> got = observed(hdr_before, read_file(o.path("pcplus.hdr")), queue_before,
                                                tool(o, "net", {"queue", "\\\\MAILSRV"}).out);
        // Two empty lists would be equal, so a dry run that foretells nothing must not pass.
        EXPECT_FALSE(want.empty()) << dry.out;
        EXPECT_EQ(got, want) << "dry run:\n" << dry.out;
    }
}

// on_path - whether PROGRAM is in /usr/bin or /bin
bool on_path(const std::string& program)
{
    return access(("/usr/bin/" + program).c_str(), X_OK) == 0 || access(("/bin/" + program).c_str(), X_OK) == 0;
}

}  // namespace

TEST(GatectlDryRun, ChangesNothingAndPredictsTheNextRun)
{
    // The sets vary which parts of the gateway run and which -u value is given, as each
    // combination leads to other effects.
    const std::vector<std::vector<std::string>> option_sets = {
        {"-q", "-r", "-n"}, {"-r"}, {"-q", "-u1", "-r", "-n"}, {"-q", "-u4", "-n"}, {"-q", "-u2"},
    };
    for (const std::vector<std::string>& options : option_sets) {
        std::string label;
        for (const std::string& opt : options)
            label += opt + " ";
        SCOPED_TRACE(label);
        Office o;
        busy_office(o);
        // The -u2 set starts from a store on which a -u1 run has already worked. The test looks at
        // the last option only, so -u2 must stay last in its set.
        if (options.back() == "-u2")
            must(o, "postgate", {"-q", "-u1"});
        dry_then_run(o, options);
    }
}

TEST(GatectlDryRun, PredictsFailuresAndStatus75)
{
    // Each row makes a fault that stops part of the work but not the whole run: the run still does
    // the rest and ends with status 75, and the dry run must name both.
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
        // The last message's text runs past the cut end: it is held back,
        // and the network mail and receipts are not appended to the store.
        {"message file cut short",
         [](const Office& o) {
             // Only the last 3 bytes go, so the texts before the last one stay whole and can still
             // be forwarded.
             std::string msg = read_file(o.path("pcplus.msg"));
             write_file(o.path("pcplus.msg"), msg.substr(0, msg.size() - 3));
         },
         {"-q", "-r", "-n"}, "its text runs past the end of pcplus.msg; not forwarded, left unmarked"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Office o;
        busy_office(o);
        row.make(o);
        std::vector<std::string> args{"dry-run"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        // This first dry run is for the wording and the status. It may come before dry_then_run,
        // which makes one of its own, because a dry run leaves the office as it was.
        testkit::Run dry = gatectl(o, args);
        EXPECT_TRUE(has_line_with(dry.out, row.want)) << dry.out;
        EXPECT_NE(dry_record(dry.out).find("exit status 75"), std::string::npos) << dry.out;
        dry_then_run(o, row.options);
    }
}

// The dry run names the temporary files that the run's start-up removes,
// and no file of another form: the run then removes just those.
TEST(GatectlDryRun, NamesTheTemporaryFilesThatStartUpRemoves)
{
    Office o;
    busy_office(o);
    // Each name misses the form of PGDEAD01.TMP in one way: small letters, a dash in place of a
    // digit, one digit instead of two, another ending. The dash matters, as "-3" would pass where
    // the two characters are merely read as a number.
    const std::vector<std::string> others = {"PGdead02.TMP", "PGDEAD-3.TMP", "PGDEAD4.TMP", "PGDEAD05.TM_"};
    write_file(o.path("PGDEAD01.TMP"), "left by a dead run");
    for (const std::string& name : others)
        write_file(o.path(name), "not the gateway's");
    testkit::Run dry = gatectl(o, {"dry-run", "-q"});
    std::vector<std::string> removals;
    for (const std::string& line : lines_of(dry.out)) {
        if (line.rfind("start-up: remove ", 0) == 0)
            removals.push_back(line);
    }
    // The whole list is compared, so the one right line must be there and no line for any of the
    // other names.
    EXPECT_EQ(removals, std::vector<std::string>{"start-up: remove PGDEAD01.TMP, left by a run that died (unless a "
                                                 "running program holds it)"})
        << dry.out;
    // The real run shows that the names listed by the dry run are the ones removed: the first file
    // goes and the four others stay.
    tool(o, "postgate", {"-q"});
    EXPECT_FALSE(testkit::exists(o.path("PGDEAD01.TMP")));
    for (const std::string& name : others)
        EXPECT_TRUE(testkit::exists(o.path(name))) << name;
}

TEST(GatectlDryRun, PredictsWhatTheJournalFinishesFirst)
{
    Office o;
    busy_office(o);
    // Message 1 was sent by a run killed before it wrote the mark.
    write_file(o.path("POSTGATE.JNL"), "S 0 1 0 4d41494c535256 6b696d\nD 0 1 f 512 0 6b696d\n");
    // Here a D line follows the S line, so the outcome of the send is known and only the mark is
    // owed.
    testkit::Run dry = gatectl(o, {"dry-run", "-q", "-n"});
    EXPECT_TRUE(has_line_with(dry.out, "journal:  message # 1 was sent to network user \"kim\", but its mark is not "
                                       "written yet"))
        << dry.out;
    // Recovery writes the mark first, so the pass passes the message over.
    EXPECT_TRUE(has_line_with(dry.out, "recovery: message # 1 marked forwarded")) << dry.out;
    // The blank after "#1" keeps a message such as #10 from matching.
    EXPECT_FALSE(has_line_with(dry.out, "remote   #1 ")) << dry.out;
    // The mark for message 1 is among the effects foretold, but no mail, so a run that sent the
    // message again would fail here.
    dry_then_run(o, {"-q", "-n"});
}

TEST(GatectlDryRun, OpensNothingForWritingAndStartsNothing)
{
    if (!on_path("strace"))
        GTEST_SKIP() << "strace is not installed (scripts/run-tests installs it)";
    Office o;
    busy_office(o);
    // The trace is written by strace and not by gatectl; it goes to the fakebin folder, apart from
    // the files of the office.
    std::string trace = o.fakebin + "/trace";
    std::vector<std::string> env = o.env();
    env.push_back("TZ=UTC");
    // The leak checker of a sanitizer build can't work under a tracer.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    // env looks strace up in PATH and takes no part in the trace itself. The -f option follows
    // child processes, so a program that the dry run started would be seen too.
    testkit::Run r = testkit::run("/usr/bin/env",
                                  {"strace", "-f", "-qq", "-o", trace, "-e",
                                   "trace=open,openat,creat,execve,unlink,unlinkat,rename,renameat,renameat2,mkdir,"
                                   "mkdirat,truncate,ftruncate,flock",
                                   bin("gatectl"), "dry-run", "-q", "-r", "-n"},
                                  o.dir, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    int programs = 0;
    for (const std::string& line : lines_of(read_file(trace))) {
        // A successful execve returns 0, so failed tries along PATH are not counted. The start of
        // gatectl itself is in the trace, which is why the count expected below is 1 and not 0.
        if (line.find("execve(") != std::string::npos && line.find("= 0") != std::string::npos)
            ++programs;
        bool opens = line.find("open") != std::string::npos || line.find("creat(") != std::string::npos;
        // "open" covers openat as well. The flags decide, whatever the result, so even an open for
        // writing that failed is reported.
        if (opens && (line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
                      line.find("O_CREAT") != std::string::npos))
            ADD_FAILURE() << "opened for writing: " << line;
        // Parts of names serve for whole families: "unlink" also finds unlinkat, "rename" finds
        // renameat2, and "truncate(" finds ftruncate.
        for (const char* call : {"unlink", "rename", "mkdir", "truncate("})
            if (line.find(call) != std::string::npos)
                ADD_FAILURE() << "changed a file: " << line;
    }
    EXPECT_EQ(programs, 1) << "the dry run started a program";
}

namespace {

// prediction - the dry run's lines after its first, its warnings left out
std::vector<std::string> prediction(const std::string& out)
{
    // The first line and the warnings are left out because they may differ between two ways of
    // writing the same options; what remains must be equal.
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(out)) {
        if (line.rfind("gatectl: what postgate", 0) != 0 && line.rfind("warning:  ", 0) != 0)
            lines.push_back(line);
    }
    return lines;
}

}  // namespace

// The warnings come right after the first line, one each, and the
// prediction is the one for the options the gateway takes: an argument
// with more letters predicts as its first letter alone, one without a
// dash as if it were not there; the run then does as predicted.
TEST(GatectlDryRun, WarnsAfterItsFirstLineAndPredictsWhatTheGatewayTakes)
{
    const std::string near_limit =
        ", so the store is near its limit; start a new store soon, once the remote users have read their mail";
    // Each row's make sets up its office from the start. The last row does nothing there, so its
    // office has none of the four files, and the dry run must still end with status 0.
    struct Row {
        const char* label;
        std::function<void(Office&)> make;
        std::vector<std::string> options;
        std::vector<std::string> want;      // the warnings, without "warning:  "
        std::vector<std::string> acts_as;   // options predicted alike; none: not compared
    } rows[] = {
        {"a busy office and plain options", busy_office, {"-q", "-r", "-n"}, {}, {}},
        {"letters after the first", busy_office, {"-qrn"}, {"-qrn acts as -q alone; write -q -r -n"}, {"-q"}},
        {"a value apart from its letter", busy_office, {"-r", "-n", "pcplus.usr"},
         {"pcplus.usr is not an option and is passed over; write -npcplus.usr, the value joined to its letter"},
         {"-r", "-n"}},
        {"a store near both limits",
         [](Office& o) {
             sound_office(o);
             store_of(o, 30000, 60000);
         },
         {"-q"},
         {"pcplus.hdr: the last message number is 30000 of 32767" + near_limit,
          "pcplus.msg holds 60000 of 65535 bytes" + near_limit},
         {}},
        {"none of the office's files", [](Office&) {}, {"-q"},
         {"none of the office's files exists (alias.dat, pcplus.hdr, pcplus.msg, pcplus.usr), so this is perhaps "
          "not the office's folder; run gatectl where postgate runs, or name the files with -a, -h, -m and -n"},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Office o;
        row.make(o);
        std::vector<std::string> args{"dry-run"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        testkit::Run dry = gatectl(o, args);
        EXPECT_EQ(dry.status, 0) << dry.out;
        std::vector<std::string> want;
        for (const std::string& w : row.want)
            want.push_back("warning:  " + w);
        std::vector<std::string> lines = lines_of(dry.out);
        // The lines below start at the second one and use size() - 1, which would wrap to a huge
        // number for an empty list, so the test must stop here.
        ASSERT_FALSE(lines.empty());
        std::vector<std::string> got(lines.begin() + 1, lines.begin() + 1 + std::min(lines.size() - 1, want.size()));
        EXPECT_EQ(got, want) << "the lines after the first of:\n" << dry.out;
        // The search text has no blank at its end, so a warning with other spacing is counted too.
        EXPECT_EQ(lines_starting(dry.out, "warning:").size(), want.size()) << dry.out;
        // A row with nothing to compare ends here, so the real run is made only for the rows with
        // options the gateway takes differently.
        if (row.acts_as.empty())
            continue;
        std::vector<std::string> alike{"dry-run"};
        alike.insert(alike.end(), row.acts_as.begin(), row.acts_as.end());
        // Both dry runs see the same office, since the first one changed nothing, so a difference
        // can come only from the options.
        EXPECT_EQ(prediction(dry.out), prediction(gatectl(o, alike).out));
        dry_then_run(o, row.options);
    }
}

TEST(GatectlDryRun, PredictsAStartUpFailure)
{
    // The status is the one the real run must end with and the dry run must name; the dry run
    // itself ends with 0 in all rows.
    struct Row {
        const char* label;
        std::function<void(const Office&)> make;
        std::string env;
        std::string want;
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
        if (row.make)
            row.make(o);
        std::vector<std::string> env;
        if (!row.env.empty())
            env.push_back(row.env);
        int holder = -1;
        // Status 75 belongs to the row with the store in use, so it also decides who needs the
        // lock. Another row with that status would get the lock as well.
        if (row.status == 75) {
            // The lock is held over both the dry run and the real run, as both must find the store
            // in use. With a wait of 0 neither of them lingers.
            holder = open(o.path("pcplus.hdr").c_str(), O_RDONLY);
            flock(holder, LOCK_EX);
        }
        testkit::Run dry = gatectl(o, {"dry-run", "-q"}, env);
        EXPECT_EQ(dry.status, 0) << dry.out;
        EXPECT_TRUE(has_line_with(dry.out, "start-up: postgate would stop here with " + row.want)) << dry.out;
        EXPECT_TRUE(has_line_with(dry.out, "exit status " + std::to_string(row.status))) << dry.out;
        // The real run gets the same environment as the dry run, and for the same office it must
        // end with exactly the status foretold.
        EXPECT_EQ(tool(o, "postgate", {"-q"}, env).status, row.status);
        if (holder >= 0)
            close(holder);
    }
}
