// Network mail that can't be read or stored stays in the queue as it was,
// with a line of the status report saying why: a spool file that can't be
// opened (or is named so that it would lie on another server), a message
// file with no room left, a full disk (a file size limit), a damaged or
// missing header file. Where the report could not be mailed (nothing
// transferred), the pass runs in a child process of the test with the
// report on a pipe.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net_to_remote_office.h"
#include "testkit.h"

using namespace net_to_remote_office;
using testkit::exists;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

TEST(NetToRemote, SpoolFileThatCannotBeOpenedIsLoggedAndLeftAlone)
{
    GateOffice office;
    std::string text = "!remote!p!Kim Lane!Hi!\nText\n";
    write_file(office.server() + "/MAIL/00000099.SPL", text);
    office.put_queue({elsewhere("\\MAIL\\..\\MAIL\\00000099.SPL"), elsewhere("\\MAIL\\00000098.SPL"),
                      elsewhere("\\MAIL"), {text}});
    std::vector<std::string> slots = {office.slot(0), office.slot(1), office.slot(2)};
    office.gate();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(office.slot(i), slots[i]) << "slot " << i;
    EXPECT_EQ(read_file(office.server() + "/MAIL/00000099.SPL"), text);
    EXPECT_EQ(visible(office.report()),
              visible(std::string(HEADING) +
                      "Net to remote: Couldn't open spool file: \\\\MAILSRV\\MAIL\\..\\MAIL\\00000099.SPL errno=2 2\r\n"
                      "Net to remote: Couldn't open spool file: \\\\MAILSRV\\MAIL\\00000098.SPL errno=2 2\r\n"
                      "Net to remote: Couldn't open spool file: \\\\MAILSRV\\MAIL errno=21 5\r\n" +
                      forwarded("ALICE", "KIM LANE")));
}

TEST(NetToRemote, ASpoolNameWithoutItsBackslashOpensNothingOnAnotherServer)
{
    // "2\MAIL\X" glued to the server path would name MAILSRV2's file.
    GateOffice office;
    std::string text = "!remote!p!Kim Lane!Elsewhere!\nText\n";
    std::string other = office.root + "/MAILSRV2/MAIL";
    ASSERT_EQ(testkit::run("/bin/mkdir", {"-p", other}, office.dir).status, 0);
    write_file(other + "/X", text);
    office.put_queue({elsewhere("2\\MAIL\\X")});
    std::string slot = office.slot(0);
    office.gate();
    EXPECT_EQ(office.slot(0), slot);
    EXPECT_EQ(read_file(other + "/X"), text) << "no \"#\" written there";
    EXPECT_EQ(office.store_hdr(), "") << "nothing read from it";
    EXPECT_EQ(office.net_log(), "") << "no bounce either";
}

TEST(NetToRemote, StoreThatRefusesTheMailKeepsItInTheQueue)
{
    // The message file reaches 65,536 bytes with the first mail; the
    // second finds it full.
    GateOffice office;
    std::string old_hdr = testkit::header_record({3, 0, 65500, 0x80, "SOMEONE", "ELSE", "Big", "01/02/93", "03:04:05"});
    std::string old_msg(65500, 'x');
    write_file(office.path("pcplus.hdr"), old_hdr);
    write_file(office.path("pcplus.msg"), old_msg);
    std::string second = "!remote!n!Kim Lane!Later!\nMore\n";
    office.put_queue({{"!remote!n!Kim Lane!First!\n" + std::string(40, '1') + "\n"}, {second, "BOB"}});
    std::string slot = office.slot(1);
    office.gate();
    EXPECT_EQ(visible(office.store_hdr()),
              visible(old_hdr + stored(4, 65500, 41, 0x80, "KIM LANE", "ALICE", "First")));
    EXPECT_EQ(office.store_msg(), old_msg + std::string(40, '1') + "\r");
    EXPECT_EQ(office.slot(0), EMPTY_SLOT);
    EXPECT_EQ(office.slot(1), slot);
    EXPECT_EQ(read_file(office.spool(1)), second);
    EXPECT_EQ(visible(office.report()),
              visible(HEADING + forwarded("ALICE", "KIM LANE") +
                      "Net to remote: Couldn't store mail from net user \"BOB\" to remote user \"Kim Lane\"\r\n"
                      "\tbecause message file pcplus.msg already holds 65541 bytes, and no text can start past byte 65535; the mail stays in the queue\r\n"));
}

TEST(NetToRemote, FullDiskKeepsTheMailInTheQueue)
{
    GateOffice office;
    std::string second = "!remote!n!Kim Lane!Long!\n" + std::string(3000, 'z') + "\n";
    office.put_queue({{"!remote!n!Kim Lane!Short!\nShort\n"}, {second, "BOB"}});
    std::string slot = office.slot(1);
    testkit::Options limited;
    limited.file_size_limit = 1024;
    testkit::Run r = office.gate({"-n"}, limited);
    EXPECT_EQ(r.status, 75) << r.out << r.err;
    EXPECT_EQ(visible(office.store_hdr()), visible(stored(1, 0, 6, 0x80, "KIM LANE", "ALICE", "Short")));
    EXPECT_EQ(visible(office.store_msg()), "Short\\r");
    EXPECT_EQ(office.slot(1), slot);
    EXPECT_EQ(read_file(office.spool(1)), second);
    EXPECT_EQ(visible(office.report()),
              visible(HEADING + forwarded("ALICE", "KIM LANE") +
                      "Net to remote: Couldn't store mail from net user \"BOB\" to remote user \"Kim Lane\"\r\n"
                      "\tbecause can't write message file pcplus.msg: File too large; the mail stays in the queue\r\n"));
}

TEST(NetToRemote, DamagedOrMissingStoreKeepsTheMailInTheQueue)
{
    struct Row {
        const char* label;
        std::string hdr;   // the header file's bytes; "-" for none
        std::string why;
    };
    const std::vector<Row> rows = {
        {"damaged header file", stored(1, 0, 3, 0x80, "A", "B", "C") + "junk", "header file pcplus.hdr is 132 bytes long, not a whole number of 128-byte records"},
        {"no header file", "-", "the store pcplus.hdr is not locked for writing"},
    };
    for (const Row& row : rows) {
        GateOffice office;
        if (row.hdr == "-")
            std::remove(office.path("pcplus.hdr").c_str());
        else
            write_file(office.path("pcplus.hdr"), row.hdr);
        write_file(office.path("pcplus.msg"), "abc");
        std::string text = "!remote!p!kim lane!Hi!\nText\n";
        office.put_queue({{text, "BOB"}});
        std::string slot = office.slot(0);
        std::string report = run_pass(office);
        EXPECT_EQ(visible(report),
                  visible(HEADING +
                          std::string("Net to remote: Couldn't store mail from net user \"BOB\" to remote user \"kim lane\"\r\n"
                          "\tbecause ") + row.why + "; the mail stays in the queue\r\n"))
            << row.label;
        EXPECT_EQ(office.slot(0), slot) << row.label;
        EXPECT_EQ(read_file(office.spool(0)), text) << row.label;
        if (row.hdr != "-") {
            EXPECT_EQ(office.store_hdr(), row.hdr) << row.label;
        }
        EXPECT_EQ(office.store_msg(), "abc") << row.label;
    }
}
