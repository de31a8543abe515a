// What a hostile network user can plant for the gateway and `net`, end to
// end on the built programs: spool names that are links, FIFOs or lead
// through a linked folder, server names "." and "..", a `net` in the
// working folder with an empty or relative PATH, links at each of net's own
// files. Each case must fail safe, with nothing outside its place read,
// written or removed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "queue_entry.h"
#include "testkit.h"

using namespace testkit;

namespace {

const char WHEN[] = "2026-12-21 14:07:09";

// HostileOffice - an office with a store, a user list naming Pat Field, an
// alias line for kim, and a folder "outside" beside the network root that
// no network user may reach
struct HostileOffice : Office {
    std::string outside = path("outside");
    HostileOffice()
    {
        mkdir(outside.c_str(), 0755);
        write_file(path("alias.dat"), "OPER SYSOP\r\nkim Kim Lane\r\n");
        write_file(path("pcplus.hdr"), "");
        write_file(path("pcplus.msg"), "");
        write_file(path("pcplus.usr"), "FIELD;PAT;x\r\n");
        mkdir((root + "/MAILSRV/MAIL").c_str(), 0755);
    }
    std::string server() const { return root + "/MAILSRV"; }

    // put_entry - a queue holding one waiting mail whose spool name is SPOOL
    void put_entry(const std::string& spool)
    {
        QE e;
        clear_qe(e);
        e.QE_status = 3;
        e.QE_type = 1;
        e.QE_copies = 1;
        e.QE_sequence = 0x2A;
        std::snprintf(e.QE_spooled_file, sizeof e.QE_spooled_file, "%s", spool.c_str());
        std::strcpy(e.QE_user, "MALLORY");
        std::strcpy(e.QE_dest, "SYSOP");
        unsigned char b[QE_SIZE];
        encode_qe(e, b);
        write_file(server() + "/QUEUE", std::string(reinterpret_cast<char*>(b), QE_SIZE));
    }
    testkit::Run postgate(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const
    {
        return Office::postgate(args, testkit::Options().at(WHEN).plus_env(env));
    }
};

TEST(HostileSpool, PlantedSpoolFilesAreNeitherStoredNorWritten)
{
    const std::string known = "!remote!!Pat Field!Hi\r\nouter secret\r\n";
    const std::string unknown = "!remote!!Nobody Here!Hi\r\nouter secret\r\n";
    struct Row {
        const char* label;
        std::string text;   // the outside file's bytes
        std::string spool;  // QE_spooled_file
        // plant - make the spool name lead to the outside file
        void (*plant)(const HostileOffice&);
    } rows[] = {
        {"link to a file of a known user's mail", known, "\\MAIL\\0000002A.SPL",
         [](const HostileOffice& o) { symlink((o.outside + "/file").c_str(), (o.server() + "/MAIL/0000002A.SPL").c_str()); }},
        {"link to a file that would be bounced", unknown, "\\MAIL\\0000002A.SPL",
         [](const HostileOffice& o) { symlink((o.outside + "/file").c_str(), (o.server() + "/MAIL/0000002A.SPL").c_str()); }},
        {"linked folder under MAIL", known, "\\MAIL\\SUB\\file",
         [](const HostileOffice& o) { symlink(o.outside.c_str(), (o.server() + "/MAIL/SUB").c_str()); }},
        {"MAIL itself a link", unknown, "\\MAIL\\file",
         [](const HostileOffice& o) {
             rmdir((o.server() + "/MAIL").c_str());
             symlink(o.outside.c_str(), (o.server() + "/MAIL").c_str());
         }},
    };
    for (const Row& r : rows) {
        HostileOffice o;
        o.install_fake_net();
        write_file(o.outside + "/file", r.text);
        r.plant(o);
        o.put_entry(r.spool);
        std::string queue = read_file(o.server() + "/QUEUE");
        testkit::Run run = o.postgate({"-n"});
        EXPECT_EQ(r.text, read_file(o.outside + "/file")) << r.label << ": the outside file changed";
        EXPECT_EQ(std::string::npos, read_file(o.path("pcplus.msg")).find("outer secret"))
            << r.label << ": the outside text was stored";
        EXPECT_EQ(queue, read_file(o.server() + "/QUEUE")) << r.label << ": the entry was removed";
        EXPECT_EQ(std::string::npos, o.net_log().find("MALLORY")) << r.label << ": a bounce was sent";
    }
}

TEST(HostileSpool, AFifoAtASpoolNameStallsNothing)
{
    HostileOffice o;
    o.install_fake_net();
    ASSERT_EQ(0, mkfifo((o.server() + "/MAIL/0000002A.SPL").c_str(), 0666));
    o.put_entry("\\MAIL\\0000002A.SPL");
    // Were the FIFO opened, the run would wait for a writer for ever.
    testkit::Run run = o.postgate({"-n"});
    EXPECT_EQ("", read_file(o.path("pcplus.msg")));
    struct stat st;
    ASSERT_EQ(0, lstat((o.server() + "/MAIL/0000002A.SPL").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(HostileServerName, DotAndDotDotNameNoServer)
{
    for (const char* name : {"\\\\..\\outside\\pcplus.hdr", "\\\\.\\..\\outside\\pcplus.hdr"}) {
        HostileOffice o;
        write_file(o.outside + "/pcplus.hdr", "");
        write_file(o.outside + "/pcplus.msg", "");
        testkit::Run run = o.postgate({std::string("-h") + name, "-m\\\\..\\outside\\pcplus.msg"});
        EXPECT_EQ(1, run.status) << name << ": " << run.out;
        EXPECT_EQ("", read_file(o.outside + "/pcplus.hdr")) << name;
        EXPECT_EQ((std::vector<std::string>{"pcplus.hdr", "pcplus.msg"}), list_dir(o.outside)) << name;
    }
    HostileOffice o;
    write_file(o.root + "/LOGINS", "..\tSYSOP\n");
    testkit::Run run = run_at(WHEN, bin("net"), {"mail", "alias.dat", "\\\\..", "kim"}, o.dir, o.env());
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("net: not a server name: \\\\..\n", run.err);
    EXPECT_EQ((std::vector<std::string>{}), list_dir(o.outside));
}

TEST(HostilePath, ANetInTheWorkingFolderNeverRuns)
{
    for (const char* path : {"", ":", ".", ".:/usr/bin:/bin", ":/usr/bin:/bin", "fakebin:/usr/bin:/bin"}) {
        HostileOffice o;
        o.install_fake_net();
        write_file(o.path("net"), "#!/bin/sh\necho ran >> ran.log\nexit 0\n");
        chmod(o.path("net").c_str(), 0755);
        testkit::Run left = testkit::run(bin("hostmail"), {"leave", "Pat Field", "Kim Lane", "Lunch"}, o.dir, {}, "Friday?\n");
        ASSERT_EQ(0, left.status) << left.err;
        testkit::Run r = o.postgate({}, {std::string("PATH=") + path});
        EXPECT_FALSE(exists(o.path("ran.log"))) << "PATH \"" << path << "\": the working folder's net ran";
        EXPECT_FALSE(exists(o.fakebin + "/net.log")) << "PATH \"" << path << "\": a relative entry was searched";
    }
}

}  // namespace

namespace {

TEST(HostileNetFiles, LinksAndFifosAtNetsOwnFilesReachNothing)
{
    struct Row {
        const char* at;        // below the network root
        bool fifo;             // a FIFO there instead of a link to the outside file
        std::vector<std::string> args;
        int status;
    } rows[] = {
        {"MAILSRV/QUEUE", false, {"mail", "alias.dat", "\\\\MAILSRV", "kim"}, 1},
        {"MAILSRV/QUEUE", true, {"mail", "alias.dat", "\\\\MAILSRV", "kim"}, 1},
        {"MAILSRV/QUEUE", false, {"queue", "\\\\MAILSRV"}, 1},
        {"MAILSRV/SEQUENCE", false, {"mail", "alias.dat", "\\\\MAILSRV", "kim"}, 1},
        {"MAILSRV/SEQUENCE", true, {"mail", "alias.dat", "\\\\MAILSRV", "kim"}, 1},
        {"MAILSRV/SEQUENCE.NEW", false, {"mail", "alias.dat", "\\\\MAILSRV", "kim"}, 0},
        {"MAILSRV/MAIL/00000001.SPL", false, {"mail", "alias.dat", "\\\\MAILSRV", "kim"}, 0},
        {"MAILSRV/LANTASTI.NET", false, {"account", "\\\\MAILSRV", "kim"}, 1},
        {"LOGINS", false, {"mail", "alias.dat", "\\\\MAILSRV", "kim"}, 1},
        {"LOGINS", true, {"mail", "alias.dat", "\\\\MAILSRV", "kim"}, 1},
        {"LOGINS", false, {"login", "\\\\DOCS", "kim"}, 1},
    };
    for (const Row& r : rows) {
        HostileOffice o;
        std::string label = std::string(r.at) + (r.fifo ? " (FIFO)" : "") + ", net " + r.args[0];
        std::string victim = o.outside + "/victim";
        write_file(victim, "keep");
        std::string at = o.root + "/" + r.at;
        unlink(at.c_str());
        if (r.fifo)
            ASSERT_EQ(0, mkfifo(at.c_str(), 0666)) << label;
        else
            ASSERT_EQ(0, symlink(std::string(r.at) == "MAILSRV/LANTASTI.NET" ? o.outside.c_str() : victim.c_str(),
                                 at.c_str()))
                << label;
        testkit::Run run = run_at(WHEN, bin("net"), r.args, o.dir, o.env());
        EXPECT_EQ(r.status, run.status) << label << ": " << run.err;
        if (r.status != 0) {
            EXPECT_NE("", run.err) << label;
        }
        EXPECT_EQ("keep", read_file(victim)) << label;
        EXPECT_EQ((std::vector<std::string>{"victim"}), list_dir(o.outside)) << label;
    }
}

TEST(HostileNetFiles, ALinkAtSequenceNewSurvivesAGatewayRun)
{
    // The gateway forwards one message with the real net; a network user
    // planted SEQUENCE.NEW as a link to a file outside the network root.
    HostileOffice o;
    write_file(o.outside + "/victim", "keep");
    write_file(o.server() + "/SEQUENCE", "4\n");
    ASSERT_EQ(0, symlink((o.outside + "/victim").c_str(), (o.server() + "/SEQUENCE.NEW").c_str()));
    testkit::Run left = testkit::run(bin("hostmail"), {"leave", "Pat Field", "Kim Lane", "Lunch"}, o.dir, {}, "Friday?\n");
    ASSERT_EQ(0, left.status) << left.err;
    testkit::Run r = o.postgate({});
    EXPECT_EQ("keep", read_file(o.outside + "/victim"));
    EXPECT_FALSE(exists(o.server() + "/SEQUENCE.NEW"));
    std::string queue = read_file(o.server() + "/QUEUE");
    ASSERT_GE(queue.size(), QE_SIZE) << "nothing was queued: " << r.out;
    QE e;
    decode_qe(reinterpret_cast<const unsigned char*>(queue.data()), e);
    EXPECT_EQ(5u, e.QE_sequence);
    EXPECT_STREQ("kim", e.QE_dest);
}

}  // namespace
