// msg_header: the 128-byte header record of the store, decoded and encoded
// field by field, little-endian, texts bounded by their disk fields.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "msg_header.h"

namespace {

// patterned - 128 bytes that differ at every offset, with no NUL anywhere,
// so every text fills its field and every byte is checked
void patterned(unsigned char b[MSG_HEADER_SIZE])
{
    for (size_t i = 0; i < MSG_HEADER_SIZE; ++i)
        b[i] = static_cast<unsigned char>(0x21 + i % 90);
}

TEST(MsgHeader, DecodesEachFieldAtItsOffsetLittleEndian)
{
    unsigned char b[MSG_HEADER_SIZE];
    patterned(b);
    b[0] = 0xFE; b[1] = 0xFF;   // msg_num -2
    b[2] = 0x34; b[3] = 0x12;   // byte_offset 0x1234
    b[6] = 0xFF; b[7] = 0xFF;   // msg_len 65535
    b[8] = 0x81;                // status
    msg_header h;
    decode_msg_header(b, h);
    EXPECT_EQ(h.msg_num, -2);
    EXPECT_EQ(h.byte_offset, 0x1234);
    EXPECT_EQ(h.msg_len, 65535);
    EXPECT_EQ(h.status, 0x81);
    EXPECT_EQ(0, std::memcmp(h.misc, b + 4, 2));
    EXPECT_EQ(0, std::memcmp(h.misc2, b + 102, 6));
    EXPECT_EQ(0, std::memcmp(h.misc3, b + 126, 2));
    struct Text {
        const char* label;
        const char* got;
        size_t offset;
        size_t width;
    };
    const Text texts[] = {{"recip", h.recip, 9, 31}, {"sender", h.sender, 40, 31}, {"subj", h.subj, 71, 31},
                          {"date", h.date, 108, 9}, {"time", h.time, 117, 9}};
    for (const Text& t : texts) {
        std::string want(reinterpret_cast<const char*>(b) + t.offset, t.width);
        EXPECT_EQ(std::string(t.got), want) << t.label << ": a full field reads as exactly its bytes";
    }
}

TEST(MsgHeader, RoundTripIsByteIdentical)
{
    unsigned char b[MSG_HEADER_SIZE];
    patterned(b);
    // Bytes behind a NUL belong to the record too.
    b[9 + 3] = '\0';
    b[108 + 8] = '\0';
    msg_header h;
    decode_msg_header(b, h);
    unsigned char out[MSG_HEADER_SIZE];
    encode_msg_header(h, out);
    EXPECT_EQ(0, std::memcmp(b, out, sizeof b));
}

TEST(MsgHeader, RecordFromScratchIsZeroBehindItsTexts)
{
    msg_header h;
    clear_msg_header(h);
    h.msg_num = 42;
    set_text_field(h.recip, "KIM LANE");
    set_text_field(h.sender, "A NAME OF FORTY CHARACTERS, FAR TOO LONG");
    unsigned char out[MSG_HEADER_SIZE];
    encode_msg_header(h, out);
    unsigned char want[MSG_HEADER_SIZE] = {};
    want[0] = 42;
    std::memcpy(want + 9, "KIM LANE", 8);
    std::memcpy(want + 40, "A NAME OF FORTY CHARACTERS, FAR", 31);
    EXPECT_EQ(0, std::memcmp(out, want, sizeof want));
    EXPECT_STREQ(h.sender, "A NAME OF FORTY CHARACTERS, FAR");
}

}  // namespace
