// Which remote messages a run offers to the network, by their status bits,
// and the receipts it stores for those it sent; then "unforward all"
// (-u2), which takes every mark off but on held (0x02) records, so that
// the next run offers them again. End to end on the built postgate with
// the kit's fake net, the clock stopped so the receipts' bytes are known.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote_to_net_office.h"
#include "testkit.h"

using namespace remote_to_net_office;
using Result = testkit::Run;
using testkit::Office;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

TEST(RemoteToNet, SelectionAndUnforwardAll)
{
    struct Row {
        const char* label;
        uint8_t status;
        bool sent;
        uint8_t after_pass;
        uint8_t after_unforward;
    } rows[] = {
        {"nothing set: forwarded", 0x00, true, 0x80, 0x00},
        {"private: forwarded like any other", 0x01, true, 0x81, 0x01},
        {"forwarded mark: passed over", 0x80, false, 0x80, 0x00},
        {"bit 0x02: passed over, left alone by unforward all", 0x02, false, 0x02, 0x02},
        {"bit 0x02 and the mark: passed over, left alone", 0x82, false, 0x82, 0x82},
    };
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIM\r\nboss SYSOP\r\n");
    std::vector<Msg> msgs;
    int16_t num = 1;
    for (const Row& r : rows) {
        msgs.push_back(Msg{num, r.status, "KIM", "JO REMOTE", "Row " + std::to_string(num), "text\r"});
        ++num;
    }
    Store s = make_store(o, msgs);

    // A pass with receipts: the open messages are sent and answered.
    Result first = o.postgate({"-q", "-r"}, testkit::Options().at(frozen));
    ASSERT_EQ(first.status, 0);
    std::vector<std::string> want_calls;
    std::vector<uint8_t> after_pass, after_unforward;
    std::string receipts, receipt_text;
    int16_t receipt_num = num;
    size_t offset = s.txt.size();
    for (size_t i = 0; i < msgs.size(); ++i) {
        after_pass.push_back(rows[i].after_pass);
        after_unforward.push_back(rows[i].after_unforward);
        if (!rows[i].sent)
            continue;
        want_calls.push_back(mail_to("kim", "To Procomm User: KIM"));
        testkit::HeaderRecord marked = s.records[i];
        marked.status = rows[i].after_pass;
        Receipt r = receipt_for(msgs[i], marked, receipt_num++, offset, "kim");
        receipts += r.record;
        receipt_text += r.text;
        offset += r.text.size();
    }
    want_calls.push_back(report_call);
    EXPECT_EQ(net_calls(o), want_calls);
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, after_pass) + receipts);
    EXPECT_EQ(visible(read_file(o.path("pcplus.msg"))), visible(s.txt + receipt_text));

    // Unforward all: every mark comes off but on 0x02 records, receipts'
    // included; nothing is sent, nothing answered.
    remove((o.fakebin + "/net.log").c_str());
    Result second = o.postgate({"-q", "-r", "-u2"});
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(o.net_log(), "");
    std::string hdr = read_file(o.path("pcplus.hdr"));
    std::string want_hdr = with_status(s, after_unforward) + receipts;
    for (size_t k = s.records.size(); k * testkit::HEADER_RECORD_BYTES < want_hdr.size(); ++k)
        want_hdr[k * testkit::HEADER_RECORD_BYTES + 8] = static_cast<char>(want_hdr[k * testkit::HEADER_RECORD_BYTES + 8] & 0x7F);
    EXPECT_EQ(hdr, want_hdr);
    EXPECT_EQ(read_file(o.path("pcplus.msg")), s.txt + receipt_text);

    // The next ordinary run offers every unmarked record again, receipts
    // too (their recipient has no alias, so they become dead letters).
    remove((o.fakebin + "/net.log").c_str());
    Result third = o.postgate({"-q"});
    ASSERT_EQ(third.status, 0);
    want_calls = {mail_to("kim", "To Procomm User: KIM"), mail_to("kim", "To Procomm User: KIM"),
                  mail_to("kim", "To Procomm User: KIM"), mail_to("deadletter", "To Procomm User: JO REMOTE"),
                  mail_to("deadletter", "To Procomm User: JO REMOTE"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
}
