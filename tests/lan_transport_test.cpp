// Tests of the gateway's network of `net`, in-process on a scratch network
// root: the first login's server name, the queue walk, removing by whole
// sequence number, the net command text, and what a send gives for each
// way a net run can end (a fake net of the tests' own on PATH).
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lan.h"
#include "journal.h"
#include "lan_transport.h"
#include "queue_entry.h"
#include "settings.h"
#include "status_report.h"
#include "testkit.h"

using testkit::exists;
using testkit::Office;
using testkit::read_file;
using testkit::write_file;

namespace {

// The office's network root and PATH are this process's for the test.
class NetServices : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so set and report have to stay above lan,
    // which is constructed from them. lan sees later changes to set: SetUp fills in the server
    // name only after lan exists, and a test below switches it in the middle.
    Office office;
    std::string saved_path;
    Settings set;
    StatusReport report;
    LanTransport lan{set, report};
    void SetUp() override
    {
        // getenv may return null, which a std::string can't be built from. A PATH that was unset
        // comes back as an empty one.
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("LANTASTIC_ROOT", office.root.c_str(), 1);
        set.server_name = "MAILSRV";
    }
    void TearDown() override
    {
        unsetenv("LANTASTIC_ROOT");
        // Otherwise a failure status chosen by one test would still be in force for the fake net
        // of the next.
        unsetenv("FAKE_NET_STATUS");
        setenv("PATH", saved_path.c_str(), 1);
    }

    // mail - the incoming mail of key SEQ in the queue of SERVER
    static IncomingMail mail(uint32_t seq, const std::string& server = "MAILSRV")
    {
        IncomingMail m;
        m.where = server;
        // The key is the sequence number in decimal, while spool file names carry it in hex: 10
        // has the key "10" and the file 0000000A.SPL.
        m.key = std::to_string(seq);
        return m;
    }
    // sent - MAIL as a send of the file PG1.TMP to kim with comment C on SERVER
    static OutgoingMail sent(const std::string& server = "MAILSRV") { return {server, "PG1.TMP", "kim", "c", ""}; }

    std::string queue_file() const { return office.root + "/MAILSRV/QUEUE"; }

    // write_queue - QUEUE made of these slots, each with a spool file
    // holding its sequence number's text; a zero status makes an empty slot
    void write_queue(const std::vector<std::pair<uint8_t, uint32_t>>& slots)
    {
        std::string bytes;
        // Fails without effect if the folder is already there, so the result isn't checked.
        mkdir((office.root + "/MAILSRV/MAIL").c_str(), 0755);
        for (const auto& s : slots) {
            QE e;
            clear_qe(e);
            // For a zero status the entry stays as clear_qe left it, and the number paired with it
            // is ignored.
            if (s.first != 0) {
                e.QE_status = s.first;
                e.QE_type = 1;
                e.QE_sequence = s.second;
                std::snprintf(e.QE_spooled_file, sizeof e.QE_spooled_file, "\\MAIL\\%08X.SPL", s.second);
                // The content tells the files apart: whoever reads "10" has opened the spool file
                // of entry 10.
                write_file(spool(s.second), std::to_string(s.second));
            }
            unsigned char b[QE_SIZE];
            encode_qe(e, b);
            bytes.append(reinterpret_cast<char*>(b), QE_SIZE);
        }
        write_file(queue_file(), bytes);
    }

    std::string spool(uint32_t seq) const
    {
        // The longest result is 14 + 8 + 4 = 26 characters and a NUL, which fits.
        char name[32];
        std::snprintf(name, sizeof name, "/MAILSRV/MAIL/%08X.SPL", seq);
        return office.root + name;
    }
};

TEST_F(NetServices, GetServerGivesTheFirstLoginWithoutTrailingWhiteSpace)
{
    const std::string name78(78, 'N');
    const std::string long_line = std::string(100, 'L') + "\tSYSOP\n";
    // Cut to 79 characters this is 78 times N and a blank. The blank has to go too, so the cut
    // must come before the trimming.
    const std::string blank_at_cut = name78 + " XYZ\tSYSOP\n";
    struct Row {
        // want is 0 for success and 1 for failure. A first line with an empty or all-blank name
        // still succeeds and gives an empty name; only a table without lines fails.
        const char* label;
        const char* logins;   // nullptr: no LOGINS file
        int want;
        std::string name;
    } rows[] = {
        {"plain", "MAILSRV\tSYSOP\n", 0, "MAILSRV"},
        {"first of several", "DOCS\tLEE\nMAILSRV\tSYSOP\n", 0, "DOCS"},
        {"trailing blanks", "MAILSRV   \tSYSOP\n", 0, "MAILSRV"},
        {"every kind of white space", "MAIL SRV \t\v\f\r\tSYSOP\n", 0, "MAIL SRV"},
        {"line without a tab", "MAILSRV \r\n", 0, "MAILSRV"},
        {"all white", "  \v \tSYSOP\n", 0, ""},
        {"empty name", "\tSYSOP\n", 0, ""},
        {"cut to 79", long_line.c_str(), 0, std::string(79, 'L')},
        {"blank at the cut removed too", blank_at_cut.c_str(), 0, name78},
        {"empty file", "", 1, ""},
        {"no file", nullptr, 1, ""},
    };
    for (const Row& r : rows) {
        std::string logins = office.root + "/LOGINS";
        unlink(logins.c_str());
        if (r.logins)
            write_file(logins, r.logins);
        // A value that no row expects, so a success that forgets to set the name is noticed.
        std::string server = "x";
        bool got = first_login_server(server);
        EXPECT_EQ(r.want == 0, got) << r.label;
        if (got) {
            EXPECT_EQ(r.name, server) << r.label;
        }
    }
    // A good table is put back first, so the two failures below can come only from the missing
    // root.
    write_file(office.root + "/LOGINS", "MAILSRV\tSYSOP\n");
    std::string server;
    setenv("LANTASTIC_ROOT", "", 1);
    EXPECT_FALSE(first_login_server(server)) << "empty LANTASTIC_ROOT";
    unsetenv("LANTASTIC_ROOT");
    EXPECT_FALSE(first_login_server(server)) << "no LANTASTIC_ROOT";
}

TEST_F(NetServices, TheWalkGivesEveryMailEntryOnceInSlotOrder)
{
    std::vector<std::string> keys;
    // Entries that are not taken up get a "-" behind their key, which lets one list check both the
    // order and the flag.
    auto visit = [&](const IncomingMail& m) { keys.push_back(m.key + (m.taken_up ? "" : "-")); };
    EXPECT_TRUE(lan.walk(visit)) << "no queue";
    write_file(queue_file(), "");
    EXPECT_TRUE(lan.walk(visit)) << "empty queue";
    EXPECT_TRUE(keys.empty());

    // Statuses 3 and 8 are taken up. The entry with status 9 is still visited, only marked, and
    // the empty slot is passed over without a visit.
    write_queue({{3, 10}, {0, 0}, {8, 11}, {9, 12}});
    EXPECT_TRUE(lan.walk(visit));
    EXPECT_EQ((std::vector<std::string>{"10", "11", "12-"}), keys) << "a status 9 entry is not the gateway's";
    set.server_name = "NOSUCH";
    keys.clear();
    EXPECT_TRUE(lan.walk(visit)) << "unknown server: no queue";
    EXPECT_TRUE(keys.empty());
}

TEST_F(NetServices, RemoveEntryTakesTheWholeSequenceNumber)
{
    // 65537 and 1 share their low 16 bits; only the whole number may match.
    write_queue({{3, 1}, {3, 65537}, {3, 0x12345678}});
    // The file is compared byte by byte before and after, so a change to any neighbouring slot
    // would show.
    std::string before = read_file(queue_file());
    // 65536 has zero in its low 16 bits and is held by no slot; the refusal must leave the file as
    // it was.
    EXPECT_FALSE(lan.remove(mail(0x10000))) << "no such entry";
    EXPECT_EQ(before, read_file(queue_file()));

    // 65537 is 0x10001. Cut to 16 bits it would be 1 and hit the entry in slot 0, which is why
    // that slot and its spool file are checked as well.
    EXPECT_TRUE(lan.remove(mail(65537)));
    std::string after = read_file(queue_file());
    EXPECT_EQ(before.substr(0, QE_SIZE), after.substr(0, QE_SIZE)) << "sequence 1 touched";
    EXPECT_EQ(std::string(QE_SIZE, '\0'), after.substr(QE_SIZE, QE_SIZE));
    EXPECT_EQ(before.substr(2 * QE_SIZE), after.substr(2 * QE_SIZE));
    EXPECT_FALSE(exists(spool(65537)));
    EXPECT_TRUE(exists(spool(1)));

    EXPECT_FALSE(lan.remove(mail(65537))) << "removed twice";
    EXPECT_TRUE(lan.remove(mail(0x12345678)));
    EXPECT_TRUE(lan.remove(mail(1)));
    // All three slots are empty, yet the file keeps its length.
    EXPECT_EQ(std::string(3 * QE_SIZE, '\0'), read_file(queue_file()));
    // The server comes from the mail itself, not from the settings, which still name MAILSRV.
    EXPECT_FALSE(lan.remove(mail(1, "NOSUCH"))) << "unknown server";
}

// The comment goes between double quotes in the text net is given, so a quote inside it would end
// it early. Each quote becomes one apostrophe and each control byte one blank, so the replacements
// don't alter the length, and at most 31 characters are kept: thirty c and two quotes give thirty
// c and one apostrophe.
TEST(MailCommand, BuildsTheCommandTextWithASafeComment)
{
    const std::string long_server(79, 'S');
    // The literal with control bytes is split into pieces because a hex escape takes in every hex
    // digit that follows: "\x01e" written as one would be the single byte 0x1E.
    struct Row {
        const char* label;
        std::string server, comment, want;
    } rows[] = {
        {"forwarded message", "MAILSRV", "To Procomm User: BOB SMITH",
         "mail PG1.TMP \\\\MAILSRV kim \"To Procomm User: BOB SMITH\""},
        {"31 characters kept", "MAILSRV", std::string(31, 'c'), "mail PG1.TMP \\\\MAILSRV kim \"" + std::string(31, 'c') + "\""},
        {"cut to 31", "MAILSRV", std::string(31, 'c') + "DROPPED", "mail PG1.TMP \\\\MAILSRV kim \"" + std::string(31, 'c') + "\""},
        {"empty comment", "MAILSRV", "", "mail PG1.TMP \\\\MAILSRV kim \"\""},
        {"quotes become apostrophes", "MAILSRV", "say \"x\" y", "mail PG1.TMP \\\\MAILSRV kim \"say 'x' y\""},
        {"control bytes become blanks", "MAILSRV", "a\tb\rc\nd\x01" "e\x1f" "f",
         "mail PG1.TMP \\\\MAILSRV kim \"a b c d e f\""},
        {"DEL and high bytes unchanged", "MAILSRV", "\x7f\xe9\xff", "mail PG1.TMP \\\\MAILSRV kim \"\x7f\xe9\xff\""},
        {"quote at 31 kept, quote past the cut gone", "MAILSRV", std::string(30, 'c') + "\"\"",
         "mail PG1.TMP \\\\MAILSRV kim \"" + std::string(30, 'c') + "'\""},
        {"long server name not cut", long_server, "POSTGATE Status",
         "mail PG1.TMP \\\\" + long_server + " kim \"POSTGATE Status\""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.want, mail_command("PG1.TMP", r.server, "kim", r.comment)) << r.label;
}

TEST_F(NetServices, SendGivesNetItsOneArgument)
{
    office.install_fake_net();
    // The fake's folder stands first, so it is found before any net installed on the machine.
    setenv("PATH", (office.fakebin + ":/usr/bin:/bin").c_str(), 1);
    EXPECT_EQ(SendResult::sent, lan.send(sent()));
    // The log shows the backslashes and quotes just as mail_command wrote them, so nothing on the
    // way to net has interpreted them.
    EXPECT_EQ("mail PG1.TMP \\\\MAILSRV kim \"c\"\n", office.net_log()) << "net's one argument";
}

TEST_F(NetServices, MailFileNeverGivesNetAServerNameThatIsNotOneWord)
{
    office.install_fake_net();
    setenv("PATH", (office.fakebin + ":/usr/bin:/bin").c_str(), 1);
    // A blank or tab would split the name into two words, a quote would upset the quoting, and
    // ".." is one word but no server name.
    for (const char* server : {"MAIL SRV", "MAIL\tSRV", "MAIL\rSRV", "A\"B", "MAIL\x1b[2J", ".."})
        EXPECT_EQ(SendResult::failed, lan.send(sent(server))) << testkit::visible(server);
    // The failure alone could also come from net itself; the empty log shows that it was never
    // started.
    EXPECT_EQ("", office.net_log()) << "net was run";
}

TEST_F(NetServices, MailFileGivesHowNetEnded)
{
    office.install_fake_net();
    std::string killer = office.path("killer");
    mkdir(killer.c_str(), 0755);
    // The script kills its own process, so the caller sees an end by signal rather than an exit
    // status.
    write_file(killer + "/net", "#!/bin/sh\nkill -9 $$\n");
    chmod((killer + "/net").c_str(), 0755);
    std::string noexec = office.path("noexec");
    mkdir(noexec.c_str(), 0755);
    write_file(noexec + "/net", "#!/bin/sh\nexit 0\n");
    // Readable but not executable: the file exists under the right name, and yet it has to be
    // reported like a missing net.
    chmod((noexec + "/net").c_str(), 0644);
    std::string empty = office.path("empty");
    mkdir(empty.c_str(), 0755);

    // The last two rows leave the system folders out of PATH, since a net installed there would be
    // found and spoil the result.
    struct Row {
        const char* label;
        std::string path;
        const char* status;
        SendResult want;
        std::string cause;   // the failure's cause
    } rows[] = {
        {"net exits 0", office.fakebin + ":/usr/bin:/bin", "0", SendResult::sent, ""},
        {"net exits 3", office.fakebin + ":/usr/bin:/bin", "3", SendResult::failed, "net mail failed with status 3"},
        {"net killed by signal 9, nothing queued", killer + ":/usr/bin:/bin", "0", SendResult::failed,
         "net mail ended by signal 9"},
        {"no net on PATH", empty, "0", SendResult::failed, "net not found in PATH"},
        {"net not executable", noexec, "0", SendResult::failed, "net not found in PATH"},
    };
    for (const Row& r : rows) {
        setenv("PATH", r.path.c_str(), 1);
        // Read by the fake net as its exit status; the other rows never reach the fake, so their
        // "0" has no effect.
        setenv("FAKE_NET_STATUS", r.status, 1);
        EXPECT_EQ(r.want, lan.send(sent())) << r.label;
        // The cause is compared only for failures; after a success nothing is claimed about what
        // failure returns.
        if (r.want != SendResult::sent) {
            EXPECT_EQ(r.cause, lan.failure()) << r.label;
        }
    }
}

}  // namespace

namespace {

TEST_F(NetServices, SpoolFilesOpenOnlyByABackslashNameInsideTheServer)
{
    // Files a glued name would reach: another server's, and one beside.
    mkdir((office.root + "/MAILSRV2").c_str(), 0755);
    mkdir((office.root + "/MAILSRV2/MAIL").c_str(), 0755);
    // Glued to the server folder without a check, "2\MAIL\00000001.SPL" would turn MAILSRV into
    // MAILSRV2 and open this file.
    write_file(office.root + "/MAILSRV2/MAIL/00000001.SPL", "other server");
    std::string outside = office.path("outside");
    mkdir(outside.c_str(), 0755);
    write_file(outside + "/secret", "outside");
    // Has to come before the link and the FIFO below, because it makes the MAIL folder they are
    // put in.
    write_queue({{3, 1}});
    symlink((outside + "/secret").c_str(), (office.root + "/MAILSRV/MAIL/LINK.SPL").c_str());
    // Nothing opens the other end of this FIFO, so an open that waits for a partner would hang the
    // test; an immediate ENXIO is expected instead.
    mkfifo((office.root + "/MAILSRV/MAIL/FIFO.SPL").c_str(), 0666);
    struct Row {
        const char* spool;
        int want;   // errno, 0 when it opens
    } rows[] = {
        {"\\MAIL\\00000001.SPL", 0},
        {"2\\MAIL\\00000001.SPL", ENOENT},
        {"C:\\AUTOEXEC.BAT", ENOENT},
        {"", ENOENT},
        {"\\..\\MAILSRV2\\MAIL\\00000001.SPL", ENOENT},
        {"\\MAIL\\LINK.SPL", ELOOP},
        {"\\MAIL\\FIFO.SPL", ENXIO},
    };
    for (const Row& r : rows) {
        IncomingMail m = mail(1);
        // The spool name travels in identity as hex text, and the file is found through it: the
        // key is 1 in every row, yet only the first one opens.
        m.identity = {hex(r.spool)};
        DosFile f;
        // Cleared for each row, so that an error left by the one before can't pass for this row's.
        errno = 0;
        bool ok = lan.open_text(m, f, true);
        EXPECT_EQ(r.want == 0, ok) << r.spool;
        EXPECT_EQ(r.want, ok ? 0 : errno) << r.spool;
        if (ok) {
            char buf[8] = {};
            // Entry 1's file holds the single character "1". The buffer starts as zeros, so what
            // was read is already a terminated string.
            EXPECT_EQ(1u, f.read(buf, sizeof buf));
            EXPECT_STREQ("1", buf);
        }
    }
    EXPECT_EQ("outside", read_file(outside + "/secret"));
}

TEST_F(NetServices, RemoveEntryOfANumberHeldTwiceRemovesNeither)
{
    // The two holders of 5 differ in status, 3 and 8, and both still count: with two candidates
    // the number no longer says which entry is meant.
    write_queue({{3, 5}, {3, 6}, {8, 5}});
    std::string before = read_file(queue_file());
    EXPECT_FALSE(lan.remove(mail(5)));
    EXPECT_EQ(before, read_file(queue_file()));
    // The spool file must stay as well, because both slots name the same one.
    EXPECT_TRUE(exists(spool(5)));
}

}  // namespace
