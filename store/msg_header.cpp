// msg_header - the store's 128-byte header record, field by field.
//
// Numbers are little-endian. Every disk field's bytes are copied whole in
// both directions, the bytes behind a text's NUL included, so a record that
// is decoded and encoded again comes out byte for byte as it was read. In
// memory each text field has one byte more than on disk, always zero, so a
// text that fills its disk field without a NUL still reads terminated.
// Nothing here can fail.
#include "msg_header.h"

#include "record_bytes.h"

#include <cstring>

namespace {

// Disk offsets and widths of the fields.
constexpr size_t OFF_MSG_NUM = 0;
constexpr size_t OFF_BYTE_OFFSET = 2;
constexpr size_t OFF_MISC = 4;
constexpr size_t OFF_MSG_LEN = 6;
constexpr size_t OFF_STATUS = 8;
constexpr size_t OFF_RECIP = 9;
constexpr size_t OFF_SENDER = 40;
constexpr size_t OFF_SUBJ = 71;
constexpr size_t OFF_MISC2 = 102;
constexpr size_t OFF_DATE = 108;
constexpr size_t OFF_TIME = 117;
constexpr size_t OFF_MISC3 = 126;
constexpr size_t NAME_WIDTH = 31;
constexpr size_t CLOCK_WIDTH = 9;

static_assert(OFF_MISC3 + 2 == MSG_HEADER_SIZE, "the fields fill the 128-byte record");
static_assert(sizeof(msg_header::recip) == NAME_WIDTH + 1, "recip holds its disk field and a NUL");
static_assert(sizeof(msg_header::date) == CLOCK_WIDTH + 1, "date holds its disk field and a NUL");

}  // namespace

void encode_msg_header(const msg_header& rec, unsigned char out[MSG_HEADER_SIZE])
{
    put_le16(out + OFF_MSG_NUM, static_cast<uint16_t>(rec.msg_num));
    put_le16(out + OFF_BYTE_OFFSET, rec.byte_offset);
    std::memcpy(out + OFF_MISC, rec.misc, sizeof rec.misc);
    put_le16(out + OFF_MSG_LEN, rec.msg_len);
    out[OFF_STATUS] = rec.status;
    std::memcpy(out + OFF_RECIP, rec.recip, NAME_WIDTH);
    std::memcpy(out + OFF_SENDER, rec.sender, NAME_WIDTH);
    std::memcpy(out + OFF_SUBJ, rec.subj, NAME_WIDTH);
    std::memcpy(out + OFF_MISC2, rec.misc2, sizeof rec.misc2);
    std::memcpy(out + OFF_DATE, rec.date, CLOCK_WIDTH);
    std::memcpy(out + OFF_TIME, rec.time, CLOCK_WIDTH);
    std::memcpy(out + OFF_MISC3, rec.misc3, sizeof rec.misc3);
}

void decode_msg_header(const unsigned char in[MSG_HEADER_SIZE], msg_header& rec)
{
    rec.msg_num = static_cast<int16_t>(get_le16(in + OFF_MSG_NUM));
    rec.byte_offset = get_le16(in + OFF_BYTE_OFFSET);
    std::memcpy(rec.misc, in + OFF_MISC, sizeof rec.misc);
    rec.msg_len = get_le16(in + OFF_MSG_LEN);
    rec.status = in[OFF_STATUS];
    get_text_field(rec.recip, in + OFF_RECIP, NAME_WIDTH);
    get_text_field(rec.sender, in + OFF_SENDER, NAME_WIDTH);
    get_text_field(rec.subj, in + OFF_SUBJ, NAME_WIDTH);
    std::memcpy(rec.misc2, in + OFF_MISC2, sizeof rec.misc2);
    get_text_field(rec.date, in + OFF_DATE, CLOCK_WIDTH);
    get_text_field(rec.time, in + OFF_TIME, CLOCK_WIDTH);
    std::memcpy(rec.misc3, in + OFF_MISC3, sizeof rec.misc3);
}

void clear_msg_header(msg_header& rec)
{
    std::memset(&rec, 0, sizeof rec);
}

void set_text_field(char field[32], const char* s)
{
    // Copy through a local buffer, so that S may lie inside FIELD itself.
    char text[NAME_WIDTH + 1] = {};
    for (size_t i = 0; i < NAME_WIDTH && s[i] != '\0'; ++i)
        text[i] = s[i];
    std::memcpy(field, text, sizeof text);
}
