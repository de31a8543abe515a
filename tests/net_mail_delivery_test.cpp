// Network mail with a control line delivered to the host-mode store, end to
// end on the built postgate with "-n" in an office whose queue and spool
// files the test writes itself: consecutive messages, the text copied in
// pieces with lone carriage returns, only waiting mail entries opened, the
// queue entry and spool file gone afterwards, and the status report's
// lines (from the copy that the fake net made when the report was mailed).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net_to_remote.h"
#include "net_to_remote_office.h"
#include "settings.h"
#include "testkit.h"

using namespace net_to_remote_office;
using testkit::exists;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

TEST(NetToRemote, DeliveredMailBecomesConsecutiveMessagesAndLeavesTheQueue)
{
    GateOffice office;
    // The record describes message 7, whose 9 bytes start at offset 0, and "old text\r" is exactly
    // 9 bytes. New mail must therefore be numbered from 8 and its text appended from offset 9.
    std::string old_hdr = testkit::header_record({7, 0, 9, 0x80, "SOMEONE", "ELSE", "Old", "01/02/93", "03:04:05"});
    write_file(office.path("pcplus.hdr"), old_hdr);
    write_file(office.path("pcplus.msg"), "old text\r");
    // The two control lines differ in the case of "remote", of the letter after it and of the
    // name, and in their line ends. The first text also holds blank lines, and a run of line ends
    // must be stored as a single carriage return.
    office.put_queue({
        {"!remote!P!Kim Lane!Lunch!\r\nLine one\r\n\r\n\r\nLine two\r\n\n"},
        {"!REMOTE!n!kim lane!Hi!\nSecond\n", "ALICE", 8},
    });
    testkit::Run r = office.gate();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n\nPOSTGATE: Beginning Net->Remote Mail Forwarding\n"), std::string::npos) << r.out;

    std::string text1 = "Line one\rLine two\r";
    std::string text2 = "Second\r";
    // Offsets and lengths chain: the first text is 18 bytes at offset 9, so the second starts at 9
    // + 18 = 27 and is 7 bytes long. The letter "P" gives 0x81 and "n" gives 0x80.
    EXPECT_EQ(visible(office.store_hdr()),
              visible(old_hdr + stored(8, 9, 18, 0x81, "KIM LANE", "ALICE", "Lunch") +
                      stored(9, 27, 7, 0x80, "KIM LANE", "ALICE", "Hi")));
    EXPECT_EQ(visible(office.store_msg()), visible("old text\r" + text1 + text2));
    // A delivered entry is blanked in place, so the queue file keeps the length of its two slots.
    EXPECT_EQ(read_file(office.queue_file()), EMPTY_SLOT + EMPTY_SLOT);
    EXPECT_FALSE(exists(office.spool(0)));
    EXPECT_FALSE(exists(office.spool(1)));
    EXPECT_EQ(visible(office.report()), visible(HEADING + forwarded("ALICE", "KIM LANE") + forwarded("ALICE", "KIM LANE")));
    EXPECT_TRUE(testkit::temp_files(office.dir).empty());
}

TEST(NetToRemote, TextIsCopiedInPiecesWithLoneCarriageReturns)
{
    GateOffice office;
    // The 22 characters of the control line plus 105 blanks make 127, all that a 128-byte buffer
    // holds beside its terminating NUL. What follows on the same line is then expected as the
    // start of the message text.
    std::string first = "!remote!p!Kim Lane!Hi!" + std::string(105, ' ');   // 127 characters
    // Lines of 95, 190 and 96 characters must come through with no carriage return inside them.
    // The 0x1A byte ends the text, and the literal is split after it because the "af" of "after"
    // would otherwise be read as more hex digits.
    office.put_queue({{first + "rest of line one\n" + std::string(95, 'a') + "\n\n" + std::string(190, 'b') +
                       "\r\n" + std::string(96, 'c') + "\n\n\n" + "last line, no line end\x1A" "after the end"}});
    office.gate();
    // The last line had no line end, so none is added to it.
    std::string want = "rest of line one\r" + std::string(95, 'a') + "\r" + std::string(190, 'b') + "\r" +
                       std::string(96, 'c') + "\rlast line, no line end";
    EXPECT_EQ(visible(office.store_msg()), visible(want));
    EXPECT_EQ(visible(office.store_hdr()),
              visible(stored(1, 0, static_cast<unsigned>(want.size()), 0x81, "KIM LANE", "ALICE", "Hi")));
}

TEST(NetToRemote, OnlyWaitingMailEntriesAreOpened)
{
    GateOffice office;
    std::string text = "!remote!p!Kim Lane!Hi!\nText\n";
    // Each of the first three entries departs from a deliverable one in a single field, so each
    // shows that its field alone keeps the mail from being opened.
    Mail other_status(text), other_type(text), leave_alone(text), rush(text, "RUSHER", 8);
    other_status.status = 5;
    other_type.type = 2;
    leave_alone.output_control = 0x21;
    office.put_queue({other_status, other_type, leave_alone, rush});
    // Taken before the run, so that the skipped entries can be compared byte for byte afterwards.
    std::vector<std::string> slots = {office.slot(0), office.slot(1), office.slot(2)};
    testkit::Run r = office.gate({"-n", "-q"});
    EXPECT_EQ(r.out.find("Net->Remote"), std::string::npos) << r.out;   // the heading is only logged
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(office.slot(i), slots[i]) << "slot " << i;
        EXPECT_EQ(read_file(office.spool(i)), text) << "slot " << i;
    }
    EXPECT_EQ(office.slot(3), EMPTY_SLOT);
    EXPECT_EQ(visible(office.store_hdr()), visible(stored(1, 0, 5, 0x81, "KIM LANE", "RUSHER", "Hi")));
    EXPECT_EQ(visible(office.report()), visible(HEADING + forwarded("RUSHER", "KIM LANE")));
}

TEST(NetToRemote, MailSentWithNetMailReachesTheStore)
{
    testkit::Office office("MAILSRV", "CHRIS");
    write_file(office.path("alias.dat"), "CHRIS SYSOP\r\n");
    write_file(office.path("pcplus.hdr"), "");
    write_file(office.path("pcplus.msg"), "");
    write_file(office.path("pcplus.usr"), "LANE;KIM;x\r\n");
    write_file(office.path("letter.txt"), "!remote!p!Kim Lane!Lunch at one!\r\nSee you there.\r\n");
    testkit::Run sent = testkit::run(testkit::bin("net"), {"mail letter.txt \\\\MAILSRV GATE \"For Kim\""}, office.dir, office.env());
    ASSERT_EQ(sent.status, 0) << sent.err;
    // No status report, so that the queue holds nothing afterwards.
    testkit::Options at_when;
    // stored() is given no date or time, so the clock is held at WHEN for the header to be
    // predictable.
    at_when.frozen_at = WHEN;
    testkit::Run r = office.postgate({"-n", "-u4"}, at_when);
    EXPECT_EQ(r.status, 0) << r.out;
    // The length 15 is the 14 characters of "See you there." and one carriage return in place of
    // the CR LF.
    EXPECT_EQ(visible(read_file(office.path("pcplus.hdr"))),
              visible(stored(1, 0, 15, 0x81, "KIM LANE", "CHRIS", "Lunch at one")));
    EXPECT_EQ(read_file(office.path("pcplus.msg")), "See you there.\r");
    EXPECT_EQ(read_file(office.root + "/MAILSRV/QUEUE"), EMPTY_SLOT);
    EXPECT_FALSE(exists(office.root + "/MAILSRV/MAIL/00000001.SPL"));
}

TEST(NetToRemote, StoringUpperCasesTheCallersNameAndCountsOnlyWhatWasStored)
{
    struct Row {
        const char* label;
        bool store;          // the header file exists
        std::string want;    // what the child reports
    };
    const std::vector<Row> rows = {
        {"stored", true, "result=0 user=KIM LANE transactions=1\r\n"},
        {"no header file", false, "result=1 user=Kim Lane transactions=0\r\n"},
    };
    for (const Row& row : rows) {
        GateOffice office;
        // Without the header file the store must fail, leaving the caller's name in its own case
        // and the count at 0.
        if (!row.store)
            std::remove(office.path("pcplus.hdr").c_str());
        write_file(office.path("spool.txt"), "!remote!p!Kim Lane!Hi!\nText\n");
        // The lambda's results come back only as text in the report, which is why it logs them
        // instead of setting variables of the test.
        std::string report = report_of_run(office, [](RunContext& run) {
            DosFile spool;
            char first[128];
            // Reading the control line first leaves the spool file at "Text", where the copying
            // begins. An early return logs no result line, so the comparison below fails.
            if (!spool.open("spool.txt", "r+") || !spool.gets(first, sizeof first))
                return;
            control_line line{1, "Kim Lane", "Hi"};
            std::string why;
            // This local hides the helper stored() inside the lambda.
            bool stored = net_to_remote(run, "ALICE", line, spool, why);
            run.report.log("result=%d user=%s transactions=%d\n", stored ? 0 : 1, line.remote_user,
                           run.counts.transactions);
        });
        // The forwarding line is expected only after a successful store. On failure net_to_remote
        // logs nothing itself, so the result line stands alone.
        std::string log = row.store ? forwarded("ALICE", "KIM LANE") : "";
        EXPECT_EQ(visible(report), visible(log + row.want)) << row.label;
        if (row.store) {
            EXPECT_EQ(visible(office.store_hdr()), visible(stored(1, 0, 5, 0x81, "KIM LANE", "ALICE", "Hi")))
                << row.label;
            EXPECT_EQ(visible(office.store_msg()), "Text\\r") << row.label;
        }
    }
}
