// return_receipt: the answer stored for the sender of a forwarded or
// refused message: its header record (a copy of the answered one with the
// forwarded mark, addressed back to the sender) and its two text lines.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "clock.h"
#include "return_receipt.h"
#include "run_context.h"
#include "testkit.h"

using testkit::read_file;
using testkit::write_file;

namespace {

class Receipt : public ::testing::Test {
protected:
    testkit::Scratch scratch;
    std::string hdr_path = scratch.path("pcplus.hdr");
    std::string msg_path = scratch.path("pcplus.msg");
    msg_header answered;
    std::unique_ptr<RunContext> run;

    void SetUp() override
    {
        run.reset();
        LocalTime t{2026, 12, 21, 14, 7, 9};
        set_fixed_clock(&t);
        clear_msg_header(answered);
        answered.msg_num = 7;
        answered.byte_offset = 0;
        answered.msg_len = 12;
        answered.status = MSG_FORWARDED | MSG_PRIVATE;
        set_text_field(answered.recip, "KIM LANE");
        set_text_field(answered.sender, "BOB REMOTE");
        set_text_field(answered.subj, "Lunch on Friday");
        std::strcpy(answered.date, "03/05/92");
        std::strcpy(answered.time, "09:15:00");
        answered.misc[1] = 0x11;
        answered.misc2[0] = 0x22;
        answered.misc3[0] = 0x33;
        // The same record in the header file, byte by byte.
        testkit::HeaderRecord on_disk{7, 0, 12, 0x81, "KIM LANE", "BOB REMOTE", "Lunch on Friday", "03/05/92",
                                      "09:15:00", std::string("\0\x11", 2), std::string("\x22\0\0\0\0\0", 6),
                                      std::string("\x33\0", 2)};
        write_file(hdr_path, testkit::header_record(on_disk));
        write_file(msg_path, "Hello Kim.\r\r");
        // A run on this store, holding its lock as start-up leaves it.
        run.reset(new RunContext);
        run->set.hdrname = hdr_path;
        run->set.msgname = msg_path;
        ASSERT_EQ(0, run->disk.lock.acquire(hdr_path, LockMode::exclusive, 0));
    }
    void TearDown() override { set_fixed_clock(nullptr); }
    // answer - the receipt for the answered message, forwarded to U_NAME or
    // refused for REASON
    void answer(const char* u_name, const char* reason)
    {
        std::string why;
        (void)return_receipt(*run, u_name, answered, reason, why);
    }
    // stored - the receipt's record, the second in the header file
    testkit::HeaderRecord stored()
    {
        std::string hdr = read_file(hdr_path);
        EXPECT_EQ(hdr.size(), 2 * testkit::HEADER_RECORD_BYTES);
        return testkit::read_header_record(hdr, testkit::HEADER_RECORD_BYTES);
    }
    // receipt_text - what the receipt added to the message file
    std::string receipt_text() { return read_file(msg_path).substr(12); }
};

TEST_F(Receipt, ForwardedReceiptTextAndRecord)
{
    answer("kim", nullptr);
    const std::string want_text =
        "Your mail message to \"KIM LANE\" regarding \"Lunch on Friday\" was forwarded\r"
        "to network user \"kim\" by POSTGATE on 12/21/26 at 14:07:09\r";
    EXPECT_EQ(receipt_text(), want_text) << "got " << testkit::visible(receipt_text());

    // The whole record: the answered one with these fields changed.
    const std::string want = testkit::header_record(
        {8, 12, static_cast<unsigned>(want_text.size()), 0x81, "BOB REMOTE", "POSTGATE", "Mail Forwarding", "12/21/26",
         "14:07:09", std::string("\0\x11", 2), std::string("\x22\0\0\0\0\0", 6), std::string("\x33\0", 2)});
    EXPECT_EQ(testkit::visible(read_file(hdr_path).substr(testkit::HEADER_RECORD_BYTES)), testkit::visible(want));

    // The second line quotes the record's own date and time fields.
    testkit::HeaderRecord h = stored();
    EXPECT_NE(receipt_text().find(" on " + h.date + " at " + h.time + "\r"), std::string::npos);
}

TEST_F(Receipt, RefusedReceiptTexts)
{
    struct Row {
        const char* label;
        const char* reason;
        const char* line2;
    };
    const Row rows[] = {
        {"the refusal of a NOFWD alias", "Sysop has disabled forwarding for that username",
         "because \"Sysop has disabled forwarding for that username\".\r"},
        {"a reason cut to 50 characters", "12345678901234567890123456789012345678901234567890 and more",
         "because \"12345678901234567890123456789012345678901234567890\".\r"},
    };
    for (const Row& r : rows) {
        SetUp();
        answer("NOFWD", r.reason);
        std::string want = std::string("Your mail message to \"KIM LANE\" regarding \"Lunch on Friday\" was not "
                                       "forwarded\r") +
                           r.line2;
        EXPECT_EQ(receipt_text(), want)
            << r.label << ": got " << testkit::visible(receipt_text()) << ", want " << testkit::visible(want);
        EXPECT_EQ(stored().len, want.size()) << r.label;
    }
}

TEST_F(Receipt, StatusCarriedOverWithTheMark)
{
    struct Row {
        const char* label;
        uint8_t status;
        uint8_t want;
    };
    const Row rows[] = {
        {"a private message gets a private receipt", MSG_PRIVATE, 0x81},
        {"a public message gets a public one", 0x00, 0x80},
        {"other bits carried over", 0x41, 0xC1},
    };
    for (const Row& r : rows) {
        SetUp();
        answered.status = r.status;
        answer("deadletter", nullptr);
        EXPECT_EQ(stored().status, r.want) << r.label << ": got " << int(stored().status) << ", want " << int(r.want);
    }
}

TEST_F(Receipt, FullFieldsQuotedWhole)
{
    set_text_field(answered.recip, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    set_text_field(answered.subj, "abcdefghijklmnopqrstuvwxyz56789");
    set_text_field(answered.sender, "A SENDER WHOSE NAME FILLS ALL 3");
    answer("deadletter", nullptr);
    const std::string line1 =
        "Your mail message to \"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234\" regarding "
        "\"abcdefghijklmnopqrstuvwxyz56789\" was forwarded\r";
    EXPECT_EQ(receipt_text().substr(0, line1.size()), line1);
    EXPECT_EQ(stored().recip, "A SENDER WHOSE NAME FILLS ALL 3");
}

TEST_F(Receipt, NoStoreNoReceiptAndNoComplaint)
{
    unlink(hdr_path.c_str());
    answer("kim", nullptr);
    EXPECT_FALSE(testkit::exists(hdr_path));
    EXPECT_EQ(read_file(msg_path), "Hello Kim.\r\r");
}

}  // namespace
