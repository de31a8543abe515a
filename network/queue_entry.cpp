// queue_entry - the 162-byte queue entry record (QE), encoded and decoded
// field by field at fixed offsets with multi-byte numbers little-endian.
// Text fields are copied whole: every disk byte of a field round-trips,
// and the in-memory copy always ends in a terminating zero. The packed
// date and time are taken apart and put together by their bit layout.
// Pure; no I/O.
#include "queue_entry.h"

#include "record_bytes.h"

#include <array>
#include <cstring>

namespace {

// The bit layout of the packed date and time.
constexpr unsigned DATE_YEAR_SHIFT = 9;
constexpr unsigned DATE_YEAR_BASE = 1980;
constexpr unsigned DATE_YEAR_MOST = 127;   // 2107
constexpr unsigned DATE_MONTH_SHIFT = 5;
constexpr unsigned DATE_MONTH_MASK = 0x0F;
constexpr unsigned DATE_DAY_MASK = 0x1F;
constexpr unsigned TIME_HOUR_SHIFT = 11;
constexpr unsigned TIME_MINUTE_SHIFT = 5;
constexpr unsigned TIME_MINUTE_MASK = 0x3F;
constexpr unsigned TIME_HALF_SECONDS_MASK = 0x1F;

// The fields in their disk order, each right after the one before.
enum Field {
    F_STATUS, F_SIZE, F_TYPE, F_OUTPUT_CONTROL, F_COPIES, F_SEQUENCE, F_SPOOLED_FILE,
    F_USER, F_MACHINE, F_DATE, F_TIME, F_DEST, F_COMMENT, F_END
};

// The width on disk of each field, in that order.
constexpr std::array<size_t, F_END> WIDTH = {
    1, 4, 1, 1, 2, 4, QE_SPOOLED_FILE_WIDTH, QE_USER_WIDTH, QE_MACHINE_WIDTH, 2, 2, QE_DEST_WIDTH, QE_COMMENT_WIDTH};

// offsets - where each field begins: the widths of the fields before it
// added up; the last entry is where the record ends
constexpr std::array<size_t, F_END + 1> offsets()
{
    std::array<size_t, F_END + 1> at{};
    for (size_t f = 0; f < F_END; ++f)
        at[f + 1] = at[f] + WIDTH[f];
    return at;
}

constexpr std::array<size_t, F_END + 1> OFFSET = offsets();

static_assert(OFFSET[F_END] == QE_SIZE, "QE fields must fill 162 bytes");
static_assert(OFFSET[F_SPOOLED_FILE] == 13 && OFFSET[F_DATE] == 93 && OFFSET[F_COMMENT] == 114,
              "the offsets that queue_entry.h shows");

// put_text - text field F's disk bytes from its in-memory copy TEXT
void put_text(unsigned char* out, Field f, const char* text)
{
    std::memcpy(out + OFFSET[f], text, WIDTH[f]);
}

// get_text - text field F's disk bytes into its in-memory copy TEXT
void get_text(const unsigned char* in, Field f, char* text)
{
    get_text_field(text, in + OFFSET[f], WIDTH[f]);
}

}  // namespace

void encode_qe(const QE& entry, unsigned char out[QE_SIZE])
{
    out[OFFSET[F_STATUS]] = entry.QE_status;
    put_le32(out + OFFSET[F_SIZE], entry.QE_size);
    out[OFFSET[F_TYPE]] = entry.QE_type;
    out[OFFSET[F_OUTPUT_CONTROL]] = entry.QE_output_control;
    put_le16(out + OFFSET[F_COPIES], entry.QE_copies);
    put_le32(out + OFFSET[F_SEQUENCE], entry.QE_sequence);
    put_text(out, F_SPOOLED_FILE, entry.QE_spooled_file);
    put_text(out, F_USER, entry.QE_user);
    put_text(out, F_MACHINE, entry.QE_machine);
    put_le16(out + OFFSET[F_DATE], entry.QE_date);
    put_le16(out + OFFSET[F_TIME], entry.QE_time);
    put_text(out, F_DEST, entry.QE_dest);
    put_text(out, F_COMMENT, entry.QE_comment);
}

void decode_qe(const unsigned char in[QE_SIZE], QE& entry)
{
    entry.QE_status = in[OFFSET[F_STATUS]];
    entry.QE_size = get_le32(in + OFFSET[F_SIZE]);
    entry.QE_type = in[OFFSET[F_TYPE]];
    entry.QE_output_control = in[OFFSET[F_OUTPUT_CONTROL]];
    entry.QE_copies = get_le16(in + OFFSET[F_COPIES]);
    entry.QE_sequence = get_le32(in + OFFSET[F_SEQUENCE]);
    get_text(in, F_SPOOLED_FILE, entry.QE_spooled_file);
    get_text(in, F_USER, entry.QE_user);
    get_text(in, F_MACHINE, entry.QE_machine);
    entry.QE_date = get_le16(in + OFFSET[F_DATE]);
    entry.QE_time = get_le16(in + OFFSET[F_TIME]);
    get_text(in, F_DEST, entry.QE_dest);
    get_text(in, F_COMMENT, entry.QE_comment);
}

void clear_qe(QE& entry)
{
    std::memset(&entry, 0, sizeof entry);
}

QeStamp qe_stamp(uint16_t date, uint16_t time)
{
    QeStamp s;
    s.year = DATE_YEAR_BASE + (date >> DATE_YEAR_SHIFT);
    s.month = (date >> DATE_MONTH_SHIFT) & DATE_MONTH_MASK;
    s.day = date & DATE_DAY_MASK;
    s.hour = time >> TIME_HOUR_SHIFT;
    s.minute = (time >> TIME_MINUTE_SHIFT) & TIME_MINUTE_MASK;
    s.second = (time & TIME_HALF_SECONDS_MASK) * 2u;
    return s;
}

uint16_t qe_date(int year, int month, int day)
{
    const int base = static_cast<int>(DATE_YEAR_BASE);
    const int most = static_cast<int>(DATE_YEAR_MOST);
    int since = year < base ? 0 : year - base > most ? most : year - base;
    return static_cast<uint16_t>((since << DATE_YEAR_SHIFT) | (month << DATE_MONTH_SHIFT) | day);
}

uint16_t qe_time(int hour, int minute, int second)
{
    int kept = second > 59 ? 59 : second;
    return static_cast<uint16_t>((hour << TIME_HOUR_SHIFT) | (minute << TIME_MINUTE_SHIFT) | (kept / 2));
}
