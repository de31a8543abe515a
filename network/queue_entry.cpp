// queue_entry - the 162-byte queue entry record (QE), encoded and decoded
// field by field at fixed offsets with multi-byte numbers little-endian.
// Text fields are copied whole: every disk byte of a field round-trips,
// and the in-memory copy always ends in a terminating zero. Pure; no I/O.
#include "queue_entry.h"

#include "record_bytes.h"

#include <cstring>

namespace {

// Offsets of the fields in the 162 disk bytes, each following the last.
constexpr size_t OFF_STATUS = 0;
constexpr size_t OFF_SIZE = 1;
constexpr size_t OFF_TYPE = 5;
constexpr size_t OFF_OUTPUT_CONTROL = 6;
constexpr size_t OFF_COPIES = 7;
constexpr size_t OFF_SEQUENCE = 9;
constexpr size_t OFF_SPOOLED_FILE = 13;
constexpr size_t OFF_USER = 61;
constexpr size_t OFF_MACHINE = 77;
constexpr size_t OFF_DATE = 93;
constexpr size_t OFF_TIME = 95;
constexpr size_t OFF_DEST = 97;
constexpr size_t OFF_COMMENT = 114;

static_assert(OFF_COMMENT + 48 == QE_SIZE, "QE fields must fill 162 bytes");

// put_text - the SIZE disk bytes of a text field, from its in-memory copy
void put_text(unsigned char* p, const char* field, size_t size)
{
    std::memcpy(p, field, size);
}

}  // namespace

void encode_qe(const QE& entry, unsigned char out[QE_SIZE])
{
    out[OFF_STATUS] = entry.QE_status;
    put_le32(out + OFF_SIZE, entry.QE_size);
    out[OFF_TYPE] = entry.QE_type;
    out[OFF_OUTPUT_CONTROL] = entry.QE_output_control;
    put_le16(out + OFF_COPIES, entry.QE_copies);
    put_le32(out + OFF_SEQUENCE, entry.QE_sequence);
    put_text(out + OFF_SPOOLED_FILE, entry.QE_spooled_file, 48);
    put_text(out + OFF_USER, entry.QE_user, 16);
    put_text(out + OFF_MACHINE, entry.QE_machine, 16);
    put_le16(out + OFF_DATE, entry.QE_date);
    put_le16(out + OFF_TIME, entry.QE_time);
    put_text(out + OFF_DEST, entry.QE_dest, 17);
    put_text(out + OFF_COMMENT, entry.QE_comment, 48);
}

void decode_qe(const unsigned char in[QE_SIZE], QE& entry)
{
    entry.QE_status = in[OFF_STATUS];
    entry.QE_size = get_le32(in + OFF_SIZE);
    entry.QE_type = in[OFF_TYPE];
    entry.QE_output_control = in[OFF_OUTPUT_CONTROL];
    entry.QE_copies = get_le16(in + OFF_COPIES);
    entry.QE_sequence = get_le32(in + OFF_SEQUENCE);
    get_text_field(entry.QE_spooled_file, in + OFF_SPOOLED_FILE, 48);
    get_text_field(entry.QE_user, in + OFF_USER, 16);
    get_text_field(entry.QE_machine, in + OFF_MACHINE, 16);
    entry.QE_date = get_le16(in + OFF_DATE);
    entry.QE_time = get_le16(in + OFF_TIME);
    get_text_field(entry.QE_dest, in + OFF_DEST, 17);
    get_text_field(entry.QE_comment, in + OFF_COMMENT, 48);
}

void clear_qe(QE& entry)
{
    std::memset(&entry, 0, sizeof entry);
}
