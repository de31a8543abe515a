// A damaged store, whose message file is shorter than the texts its header
// records claim (a restored backup, a host-mode program that died), is not
// used as if whole: a record whose text runs past the message file's end
// is not forwarded, and no append (a receipt, network mail, a message left
// by hostmail) lands inside text that a record claims, so no one is ever
// handed another's text. End to end on the built programs.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net_to_remote_office.h"
#include "remote_to_net_office.h"
#include "testkit.h"

using namespace remote_to_net_office;
using Result = testkit::Run;
using testkit::Office;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

namespace {

// past_end - the line of a message whose text runs past the message file's end
std::string past_end(int num)
{
    return "\nPOSTGATE: The text of message # " + std::to_string(num) +
           " runs past the end of pcplus.msg; it is not forwarded (run gatectl check)\n";
}

// receipt_refused - the report line of a receipt that the damaged store refused
std::string receipt_refused(int num)
{
    return "\nPOSTGATE: Could not store the receipt for message # " + std::to_string(num) +
           " because the store is damaged; it will be stored next run\n";
}

}  // namespace

TEST(DamagedStore, NoOneGetsAnothersTextAndTheReceiptIsRefused)
{
    // Lee's message is whole; the message file ends inside Ann's text, and
    // Kim's private message has none of its text there. A receipt for Lee
    // appended at the file's end would lie inside the texts of messages 2
    // and 3.
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "pat PAT\r\nann ANN\r\nkim KIM\r\nboss SYSOP\r\n");
    Msg from_lee{1, 0x00, "PAT", "LEE", "Lunch", "See you at noon.\r"};
    Msg to_ann{2, 0x00, "ANN", "JO", "Plans", "Dear Ann, the plans are"};
    to_ann.extra_len = 20;
    Msg to_kim{3, 0x01, "KIM", "SAM", "Private", ""};
    to_kim.extra_len = 30;
    Store s = make_store(o, {from_lee, to_ann, to_kim});
    // Kim's text starts where Ann's claimed text ends.
    testkit::HeaderRecord kim = s.records[2];
    kim.offset = s.records[1].offset + s.records[1].len;
    s.records[2] = kim;
    s.hdr = testkit::header_record(s.records[0]) + testkit::header_record(s.records[1]) + testkit::header_record(kim);
    write_file(o.path("pcplus.hdr"), s.hdr);

    Result first = o.postgate({"-r"}, testkit::Options().at(frozen));

    EXPECT_EQ(first.status, 75);
    EXPECT_EQ(first.out, banner + screen_lines(from_lee) + screen_lines(to_ann) + past_end(2) + screen_lines(to_kim) +
                             past_end(3) + complete);
    std::vector<std::string> want_calls = {mail_to("pat", "To Procomm User: PAT"), report_call};
    EXPECT_EQ(net_calls(o), want_calls) << "nothing mailed to Ann or Kim";
    EXPECT_EQ(visible(o.net_file(1)), visible(heading(from_lee) + "See you at noon.\r\n"));
    EXPECT_EQ(visible(o.net_file(2)), visible(testkit::crlf(receipt_refused(1) + past_end(2) + past_end(3)) +
                                              closing_entry(1, 0)));
    EXPECT_EQ(visible(read_file(o.path("pcplus.hdr"))), visible(with_status(s, {0x80, 0x00, 0x01})))
        << "Lee's message marked, the others left unmarked, no receipt stored";
    EXPECT_EQ(visible(read_file(o.path("pcplus.msg"))), visible(s.txt));

    // The next run finds the store as damaged as before: still nothing for
    // Ann or Kim, and still no receipt inside their texts.
    remove((o.fakebin + "/net.log").c_str());
    Result second = o.postgate({"-q", "-r"}, testkit::Options().at(frozen));

    EXPECT_EQ(second.status, 75);
    for (const std::string& call : net_calls(o))
        EXPECT_EQ(call, report_call);
    EXPECT_EQ(visible(read_file(o.path("pcplus.hdr"))), visible(with_status(s, {0x80, 0x00, 0x01})));
    EXPECT_EQ(visible(read_file(o.path("pcplus.msg"))), visible(s.txt));
}

TEST(DamagedStore, AMessageCutShortIsNotForwardedButTheWholeOnesAre)
{
    // A text whose last record claims 50 bytes more than the file holds:
    // the whole messages before it go, the cut one stays for the operator.
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIM\r\nboss SYSOP\r\n");
    Msg whole{1, 0x00, "KIM", "JO", "One", "first\r"};
    Msg held_whole{2, 0x02, "KIM", "JO", "Held", "held\r"};
    Msg cut{3, 0x00, "KIM", "JO", "Three", "last\r"};
    cut.extra_len = 50;
    Store s = make_store(o, {whole, held_whole, cut});

    Result got = o.postgate({"-q"});

    EXPECT_EQ(got.status, 75);
    EXPECT_EQ(got.out, "");
    std::vector<std::string> want_calls = {mail_to("kim", "To Procomm User: KIM"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    EXPECT_EQ(visible(o.net_file(2)), visible(testkit::crlf(past_end(3)) + closing_entry(1, 0)));
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, {0x80, 0x02, 0x00}));
    EXPECT_EQ(read_file(o.path("pcplus.msg")), s.txt);
}

TEST(DamagedStore, NetworkMailAndHostmailLeaveAreNotStoredInsideClaimedText)
{
    // A forwarded record claims 20 bytes; the message file holds 5, the
    // whole text of a new message, which the run sends on (so that it
    // mails its report).
    net_to_remote_office::GateOffice office;
    const std::string hdr =
        testkit::header_record({1, 0, 20, 0x80, "SOMEONE", "ELSE", "Old", "01/02/93", "03:04:05"}) +
        testkit::header_record({2, 0, 5, 0x00, "NOBODY", "ELSE", "New", "01/02/93", "03:04:06"});
    const std::string msg = "short";
    write_file(office.path("pcplus.hdr"), hdr);
    write_file(office.path("pcplus.msg"), msg);
    const std::string mail = "!remote!n!Kim Lane!Hello!\nHi Kim\n";
    office.put_queue({{mail}});
    const std::string slot = office.slot(0);

    Result gate = office.gate({"-q", "-n"});

    EXPECT_EQ(gate.status, 75) << gate.out << gate.err;
    EXPECT_EQ(visible(office.report()),
              visible(std::string(net_to_remote_office::HEADING) +
                      "Net to remote: Couldn't store mail from net user \"ALICE\" to remote user \"Kim Lane\"\r\n"
                      "\tbecause the store is damaged; the mail stays in the queue\r\n"));
    EXPECT_EQ(office.slot(0), slot) << "the mail stays in the queue";
    EXPECT_EQ(read_file(office.spool(0)), mail);
    EXPECT_EQ(office.store_hdr().substr(0, testkit::HEADER_RECORD_BYTES), hdr.substr(0, testkit::HEADER_RECORD_BYTES));
    EXPECT_EQ(office.store_hdr().size(), hdr.size()) << "nothing appended";
    EXPECT_EQ(office.store_msg(), msg);

    write_file(office.path("m.txt"), "Hi there.\n");
    Result leave = testkit::run(testkit::bin("hostmail"), {"leave", "-f", "m.txt", "Pat Field", "Kim Lane", "Hi"},
                                office.dir, office.env());

    EXPECT_EQ(leave.status, 1);
    EXPECT_EQ(leave.err, "hostmail: message not stored: the store is damaged\n");
    EXPECT_EQ(office.store_hdr().size(), hdr.size());
    EXPECT_EQ(office.store_msg(), msg);
}
