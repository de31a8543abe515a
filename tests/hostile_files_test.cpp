// What a hostile user can put where a file of the office or the network
// should be: a FIFO, a link to a device, a link out of the server folder,
// a spool file with a second hard link. Each program that opens the file
// ends at once with its own line and status, and nothing in the office or
// the network changes. Then the modes of the files the programs make,
// under two umasks, and a log socket whose queue is full.
//
// A program that blocked would never end by itself; every run here is made
// under a hang guard of a generous bound, which turns a hang into a failed
// run (status 137) instead of a stalled suite. No case comes near it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gatectl_office.h"
#include "mail_office.h"
#include "testkit.h"

using testkit::mode_of;
using testkit::read_file;
using testkit::UmaskFor;
using testkit::visible;
using testkit::write_file;

namespace {

const char* const WHEN = "2026-12-21 14:07:09";
const char* const ACCOUNTS = "lan/MAILSRV/LANTASTI.NET/SYSTEM.NET/ACCOUNTS";
const char* const SPOOL = "lan/MAILSRV/MAIL/00000001.SPL";
const char* const ACCOUNTS_NAME = "\\\\MAILSRV\\LANTASTI.NET\\SYSTEM.NET\\ACCOUNTS";

// guarded - OPTS with the hang guard and the office's frozen clock
testkit::Options guarded(const testkit::Options& opts = {})
{
    testkit::Options o = opts;
    o.at(WHEN).under({"/usr/bin/timeout", "-s", "KILL", "600"});
    return o;
}

// run_in - PROGRAM with ARGS in office O under the hang guard
testkit::Run run_in(const testkit::Office& o, const std::string& program, const std::vector<std::string>& args)
{
    testkit::Options opts;
    opts.env = o.env();
    opts.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    return testkit::run(testkit::bin(program), args, o.dir, guarded(opts));
}

// snapshot - every name below DIR with what it is: a file's bytes, a
// link's target, a FIFO as such
std::map<std::string, std::string> snapshot(const std::string& dir, const std::string& below = "")
{
    std::map<std::string, std::string> seen;
    for (const std::string& name : testkit::list_dir(dir + below)) {
        std::string rel = below + "/" + name;
        std::string path = dir + rel;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            seen[rel] = "vanished";
        } else if (S_ISDIR(st.st_mode)) {
            seen[rel] = "folder";
            std::map<std::string, std::string> inner = snapshot(dir, rel);
            seen.insert(inner.begin(), inner.end());
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
            seen[rel] = "link to " + std::string(target, n < 0 ? 0 : static_cast<size_t>(n));
        } else if (S_ISFIFO(st.st_mode)) {
            seen[rel] = "fifo";
        } else {
            seen[rel] = "file " + std::to_string(st.st_nlink) + " " + visible(read_file(path));
        }
    }
    return seen;
}

// The office of the table: accounts, an alias file, an empty store, a user
// list naming Pat Field and one network mail waiting for Pat Field.
void hostile_office(const testkit::Office& o)
{
    gatectl_office::sound_office(o);
    gatectl_office::network_mail(o, "!remote!n!Pat Field!Hi!\r\nHello, Pat.\r\n", "for Pat");
}

enum class Plant {
    fifo,          // a FIFO that no one ever writes
    zero,          // a link to /dev/zero, which never ends
    outside,       // a link to a file outside the server folder
};

// plant - put P at NAME in office O in place of what stands there
void plant(const testkit::Office& o, const std::string& name, Plant p)
{
    std::string at = o.path(name);
    std::string outside = o.path("outside.txt");
    write_file(outside, std::string(128, 'x'));
    ASSERT_EQ(unlink(at.c_str()) == 0 || errno == ENOENT, true) << at;
    switch (p) {
    case Plant::fifo:
        ASSERT_EQ(mkfifo(at.c_str(), 0666), 0) << at;
        break;
    case Plant::zero:
        ASSERT_EQ(symlink("/dev/zero", at.c_str()), 0) << at;
        break;
    case Plant::outside:
        ASSERT_EQ(symlink(outside.c_str(), at.c_str()), 0) << at;
        break;
    }
}

const char* plant_name(Plant p)
{
    return p == Plant::fifo ? "a FIFO" : p == Plant::zero ? "a link to /dev/zero" : "a link outside";
}

struct HostileCase {
    const char* file;                    // where the plant goes
    std::vector<Plant> plants;           // each tried in its own office
    const char* program;
    std::vector<std::string> args;
    int status;
    const char* line;                    // the whole line the program writes (out or err)
    bool with_message = false;           // the store holds a remote message too
};

TEST(HostileFiles, EachProgramEndsAtOnceWithItsLineAndNothingChanges)
{
    const std::vector<Plant> local = {Plant::fifo, Plant::zero};
    const std::vector<Plant> network = {Plant::fifo, Plant::zero, Plant::outside};
    const std::string refusal = "(No such device or address)";
    const std::string loop = "(Too many levels of symbolic links)";
    const std::vector<HostileCase> cases = {
        {"alias.dat", local, "postgate", {"-q", "-u4"}, 1, "POSTGATE: Can't get name alias file: alias.dat"},
        {"pcplus.hdr", local, "postgate", {"-q", "-u4"}, 1,
         "POSTGATE: Can't open procomm message header file: pcplus.hdr"},
        {"pcplus.msg", local, "postgate", {"-q", "-u4"}, 1, "POSTGATE: Can't open procomm message file: pcplus.msg"},
        {"pcplus.usr", local, "postgate", {"-q", "-n", "-u4"}, 75,
         "POSTGATE: Run incomplete: 1 hand-off failed and will be tried again next run; first failure: user list "
         "pcplus.usr unreadable"},
        {"lan/LOGINS", network, "postgate", {"-q", "-u4"}, 1, "to run this program.  No server logins found"},
        {"alias.dat", local, "rollcall", {"alias.dat", ACCOUNTS_NAME}, 1, "ROLL-CALL: Can't get name alias file: alias.dat"},
        {ACCOUNTS, network, "rollcall", {"alias.dat", ACCOUNTS_NAME}, 1,
         "ROLL-CALL: Can't open network accounts file: \\\\MAILSRV\\LANTASTI.NET\\SYSTEM.NET\\ACCOUNTS"},
        {"pcplus.hdr", local, "hostmail", {"list"}, 1, "hostmail: can't lock pcplus.hdr: No such device or address"},
        {"pcplus.hdr", local, "hostmail", {"leave", "Al", "Kim", "Hi"}, 1,
         "hostmail: can't create pcplus.hdr: No such device or address"},
        {"pcplus.msg", local, "hostmail", {"leave", "Al", "Kim", "Hi"}, 1,
         "hostmail: can't open pcplus.msg: No such device or address"},
        {"pcplus.msg", local, "hostmail", {"read", "1"}, 1, "hostmail: can't open pcplus.msg: No such device or address",
         true},
        {"pcplus.usr", local, "hostmail", {"user", "Al", "Bo"}, 1,
         "hostmail: can't open pcplus.usr: No such device or address"},
        {"alias.dat", local, "gatectl", {"check", "-n"}, 1,
         "name alias file alias.dat can't be opened for update (No such device or address), so no run starts; "
         "create it with rollcall, or make it writable for the gateway's user"},
        {"pcplus.hdr", local, "gatectl", {"check", "-n"}, 1,
         "procomm message header file pcplus.hdr can't be opened for update (No such device or address), so no run "
         "starts; create an empty store with touch pcplus.hdr pcplus.msg, or name it with -h"},
        {"pcplus.msg", local, "gatectl", {"check", "-n"}, 1,
         "procomm message file pcplus.msg can't be opened (No such device or address), so no run starts; create an "
         "empty store with touch pcplus.hdr pcplus.msg, or name it with -m"},
        {"pcplus.usr", local, "gatectl", {"check", "-n"}, 1,
         "user list pcplus.usr can't be read (No such device or address), so network mail for remote users stays in "
         "the queue; create it (hostmail user FIRST LAST adds a user) or name it with -nFILE"},
        {"pcplus.usr", local, "gatectl", {"dry-run", "-n"}, 0,
         "network  1 from \"SYSOP\" for \"Pat Field\": the user list pcplus.usr can't be read; the mail stays in the "
         "queue"},
        {"pcplus.hdr", local, "gatectl", {"queue"}, 1,
         "gatectl: can't read procomm message header file pcplus.hdr: No such device or address"},
        {"pcplus.msg", local, "gatectl", {"dry-run"}, 0,
         "start-up: postgate would stop here with \"Can't open procomm message file: pcplus.msg\" (No such device or "
         "address)"},
        {"lan/LOGINS", network, "gatectl", {"check"}, 1, nullptr},
        {ACCOUNTS, network, "gatectl", {"check"}, 1, nullptr},
        {ACCOUNTS, network, "gatectl", {"lookup", "kim"}, 0, nullptr},
    };
    testkit::Office templ, with_message;
    hostile_office(templ);
    testkit::copy_tree(templ.dir, with_message.dir);
    gatectl_office::leave(with_message, "Pat Field", "Kim Lane", "Lunch");
    for (const HostileCase& c : cases) {
        for (Plant p : c.plants) {
            std::string label = std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]) + " with " +
                                plant_name(p) + " at " + c.file;
            testkit::Office o;
            testkit::copy_tree(c.with_message ? with_message.dir : templ.dir, o.dir);
            plant(o, c.file, p);
            std::map<std::string, std::string> before = snapshot(o.dir);
            testkit::Run r = run_in(o, c.program, c.args);
            EXPECT_EQ(r.status, c.status) << label << "\n" << r.out << r.err;
            // A FIFO or a device is refused as no regular file; a link
            // below the server folder is refused as a link.
            bool followed = p == Plant::outside || (p == Plant::zero && std::string(c.file).rfind("lan/", 0) == 0);
            std::string line;
            if (c.line) {
                line = c.line;
            } else if (c.file == std::string("lan/LOGINS")) {
                line = "this machine is logged in to no network server under " + o.root +
                       "; log in to the mail server: net login '\\\\MAILSRV' SYSOP";
            } else if (c.args[0] == "check") {
                line = "the accounts of \\\\MAILSRV can't be read " + (followed ? loop : refusal) +
                       ", so no network user is checked; add the accounts with net account '\\\\MAILSRV' NAME";
            } else {
                line = "account:   not checked: the accounts of \\\\MAILSRV can't be read " + (followed ? loop : refusal);
            }
            std::string all = "\n" + r.out + "\n" + r.err + "\n";
            EXPECT_NE(all.find("\n" + line + "\n"), std::string::npos)
                << label << ": want the line\n" << line << "\ngot\n" << r.out << r.err;
            // A mail that can't move is noted in the retry file, and nothing else changes.
            std::map<std::string, std::string> after = snapshot(o.dir);
            after.erase("/POSTGATE.RTY");
            EXPECT_EQ(after, before) << label << ": the office changed";
        }
    }
}

// A spool file with a second hard link is refused as a link to it would be:
// the run, gatectl queue and dry-run say so, and the mail waits untouched.
TEST(HostileFiles, ASpoolFileWithASecondNameIsRefusedAsALinkIs)
{
    mailoffice::MailOffice templ;
    write_file(templ.path("alias.dat"), "kim KIM\r\nsysop SYSOP\r\n");
    write_file(templ.path("pcplus.usr"), "LANE;KIM;-\r\n");
    templ.net_mail("BOB", "kim", "!remote!n!Kim Lane!Hi!\nhello\n");
    // One more message that goes out, so that the run mails its report.
    templ.leave("AL", "SYSOP", "Ok", "fine\n");
    std::string spool_bytes = read_file(templ.path(SPOOL));

    mailoffice::MailOffice linked, symlinked;
    linked.copy_of(templ);
    symlinked.copy_of(templ);
    ASSERT_EQ(link(linked.path(SPOOL).c_str(), linked.path("second-name").c_str()), 0);
    ASSERT_EQ(rename(symlinked.path(SPOOL).c_str(), symlinked.path("moved").c_str()), 0);
    ASSERT_EQ(symlink(symlinked.path("moved").c_str(), symlinked.path(SPOOL).c_str()), 0);

    const std::vector<std::vector<std::string>> commands = {{"queue"}, {"dry-run", "-n"}};
    // The queue's line shows the entry's date, which net stamped when it
    // was queued: the line is matched from the sender on.
    const std::vector<std::string> lines = {
        "from \"BOB\": spool file \\MAIL\\00000001.SPL can't be read (Too many levels of symbolic links)",
        "network  1 from \"BOB\": spool file \\\\MAILSRV\\MAIL\\00000001.SPL can't be opened for update (Too many "
        "levels of symbolic links); left in the queue",
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        testkit::Run r = run_in(linked, "gatectl", commands[i]);
        testkit::Run s = run_in(symlinked, "gatectl", commands[i]);
        EXPECT_EQ(r.status, 0) << commands[i][0] << "\n" << r.out << r.err;
        EXPECT_NE(("\n" + r.out).find(lines[i] + "\n"), std::string::npos)
            << commands[i][0] << ": want the line\n" << lines[i] << "\ngot\n" << r.out;
        EXPECT_EQ(r.out, s.out) << commands[i][0] << ": a second name is not refused as a link is";
    }

    testkit::Run r = linked.gate({"-q", "-n"}, guarded());
    testkit::Run s = symlinked.gate({"-q", "-n"}, guarded());
    EXPECT_EQ(r.status, s.status) << r.err;
    EXPECT_EQ(r.out + r.err, s.out + s.err);
    std::string want = "Net to remote: Couldn't open spool file: \\\\MAILSRV\\MAIL\\00000001.SPL errno=40 31\r\n";
    EXPECT_NE(linked.report().find(want), std::string::npos) << "want \"" << visible(want) << "\" in\n"
                                                               << visible(linked.report());
    EXPECT_EQ(read_file(linked.path(SPOOL)), spool_bytes) << "the spool file changed";
    EXPECT_EQ(read_file(linked.path("second-name")), spool_bytes);
    std::vector<mailoffice::Entry> queue = linked.queue(false);
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue[0].seq, "1") << "the mail left the queue";
    for (const mailoffice::Message& m : linked.store())
        EXPECT_NE(m.recip, "KIM LANE") << "the refused spool file's mail was stored";
}

// install_mode_net - a net in O's fakebin that writes the mode and name of
// each file it is asked to mail into fakebin/modes.log
void install_mode_net(testkit::Office& o)
{
    write_file(o.fakebin + "/net",
               "#!/bin/sh\n"
               "set -- $1\n"
               "stat -c '%a %n' \"$2\" >> \"$(dirname \"$0\")/modes.log\"\n");
    ASSERT_EQ(chmod((o.fakebin + "/net").c_str(), 0755), 0);
    o.fake = true;
}

// The store and the temporary files (the status report among them) are
// 0600 and a new alias file 0640 whatever the umask; the network's files
// keep 0666 less the umask, for other machines' users work in them.
TEST(HostileFiles, ModesOfTheFilesTheProgramsMake)
{
    for (mode_t mask : {000, 022}) {
        std::string label = "umask " + std::to_string(mask);
        UmaskFor set(mask);
        testkit::Office o;
        // The login table as net makes it, not as the test kit writes it.
        ASSERT_EQ(unlink((o.root + "/LOGINS").c_str()), 0);
        gatectl_office::must(o, "net", {"login", "\\\\MAILSRV", "SYSOP"});
        gatectl_office::must(o, "net", {"account", "\\\\MAILSRV", "sysop"});
        gatectl_office::must(o, "net", {"account", "\\\\MAILSRV", "kim"});
        gatectl_office::must(o, "hostmail", {"leave", "Pat", "Kim Lane", "Hi"}, "Hello.\n");
        gatectl_office::must(o, "hostmail", {"user", "Pat", "Field"});
        testkit::Run rc = run_in(o, "rollcall", {"alias.dat", ACCOUNTS_NAME});
        ASSERT_EQ(rc.status, 0) << label << rc.out;
        write_file(o.path("mail.txt"), "!remote!n!Pat Field!Hi!\r\nHello.\r\n");
        gatectl_office::must(o, "net", {"mail", "mail.txt", "\\\\MAILSRV", "sysop", "x"});
        unlink(o.path("mail.txt").c_str());
        unsigned shared = 0666 & ~mask;
        const std::vector<std::pair<std::string, unsigned>> want = {
            {"pcplus.hdr", 0600},
            {"pcplus.msg", 0600},
            {"alias.dat", 0640},
            {"pcplus.usr", shared},
            {"lan/LOGINS", shared},
            {ACCOUNTS, shared},
            {"lan/MAILSRV/QUEUE", shared},
            {"lan/MAILSRV/SEQUENCE", shared},
            {SPOOL, shared},
        };
        for (const auto& w : want)
            EXPECT_EQ(mode_of(o.path(w.first)), w.second) << label << ": " << w.first;

        install_mode_net(o);
        testkit::Run r = run_in(o, "postgate", {"-q"});
        EXPECT_EQ(r.status, 0) << label << r.out << r.err;
        std::vector<std::string> modes = gatectl_office::lines_of(testkit::read_if_any(o.fakebin + "/modes.log"));
        ASSERT_EQ(modes.size(), 2u) << label << ": want the message and the report mailed";
        for (const std::string& m : modes)
            EXPECT_EQ(m.substr(0, 4), "600 ") << label << ": " << m;
    }
}

// LogSocket - a datagram socket bound at PATH, standing in for /dev/log
struct LogSocket {
    int fd = -1;
    explicit LogSocket(const std::string& path)
    {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (fd < 0 || path.size() >= sizeof addr.sun_path ||
            bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ADD_FAILURE() << "can't bind " << path << ": " << std::strerror(errno);
    }
    ~LogSocket() { close(fd); }
    LogSocket(const LogSocket&) = delete;
    LogSocket& operator=(const LogSocket&) = delete;
};

// fill - send datagrams to the socket at PATH until its queue takes no
// more; how many it took
int fill(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int taken = 0;
    const char line[] = "<14>filler";
    while (sendto(fd, line, sizeof line - 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr) >= 0)
        ++taken;
    EXPECT_EQ(errno, EAGAIN) << "filling " << path << ": " << std::strerror(errno);
    close(fd);
    return taken;
}

// waiting - how many datagrams wait in the queue of S, taking them all
int waiting(const LogSocket& s)
{
    int n = 0;
    char buf[2048];
    while (recv(s.fd, buf, sizeof buf, MSG_DONTWAIT) >= 0)
        ++n;
    return n;
}

// unnamed - net's command lines with each temporary file's name as PG*.TMP
std::vector<std::string> unnamed(std::vector<std::string> calls)
{
    for (std::string& c : calls) {
        size_t at = c.find("PG");
        if (at != std::string::npos && c.compare(at + 8, 4, ".TMP") == 0)
            c.replace(at, 12, "PG*.TMP");
    }
    return calls;
}

// A log socket whose queue is full loses the run's record: the run ends
// at once, with the status and output it has when the record is taken.
TEST(HostileFiles, AFullLogSocketDropsTheRecordAndTheRunEndsAsUsual)
{
    testkit::Office o;
    gatectl_office::sound_office(o);
    gatectl_office::leave(o, "Pat Field", "Kim Lane", "Lunch");
    testkit::Office room;
    testkit::copy_tree(o.dir, room.dir);
    o.install_fake_net();
    room.install_fake_net();

    LogSocket full(o.path("log")), roomy(room.path("log"));
    int taken = fill(o.path("log"));
    ASSERT_GT(taken, 0);
    testkit::Options opts = guarded();
    opts.env = o.env();
    opts.env.push_back("POSTGATE_LOG_SOCKET=" + o.path("log"));
    testkit::Run r = testkit::run(testkit::bin("postgate"), {"-q"}, o.dir, opts);
    opts.env = room.env();
    opts.env.push_back("POSTGATE_LOG_SOCKET=" + room.path("log"));
    testkit::Run want = testkit::run(testkit::bin("postgate"), {"-q"}, room.dir, opts);

    EXPECT_EQ(want.status, 0) << want.out << want.err;
    EXPECT_EQ(r.status, want.status) << r.out << r.err;
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.err, want.err);
    EXPECT_EQ(unnamed(o.net_calls()), unnamed(room.net_calls())) << "the full socket changed what the run sent";
    EXPECT_EQ(waiting(full), taken) << "the record reached a full queue";
    EXPECT_EQ(waiting(roomy), 1) << "want the record where there is room";
}

}  // namespace
