// queue_entry - the 162-byte queue entry record (QE) of a mail server's
// queue, encoded and decoded field by field, numbers little-endian; the
// values of its fields that the programs name; and its DOS packed date and
// time, packed and unpacked.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t QE_SIZE = 162;

// The widths on disk of the text fields.
constexpr size_t QE_SPOOLED_FILE_WIDTH = 48;
constexpr size_t QE_USER_WIDTH = 16;
constexpr size_t QE_MACHINE_WIDTH = 16;
constexpr size_t QE_DEST_WIDTH = 17;
constexpr size_t QE_COMMENT_WIDTH = 48;

// Values of QE_status, QE_type and QE_output_control.
constexpr uint8_t QE_STATUS_EMPTY = 0;          // a free slot
constexpr uint8_t QE_STATUS_WAITING = 3;        // an entry waiting
constexpr uint8_t QE_STATUS_RUSH = 8;           // a rush entry
constexpr uint8_t QE_TYPE_MAIL = 1;             // a mail entry
constexpr uint8_t QE_OUTPUT_LEAVE_ALONE = 0x20; // not for the mail gateway

// Text fields are one byte longer in memory than on disk so that they are
// always terminated; the disk bytes are copied whole in both directions.
struct QE {
    uint8_t QE_status;            // 0: 1 byte, QE_STATUS_*
    uint32_t QE_size;             // 1: 4 bytes, size of the spooled file
    uint8_t QE_type;              // 5: 1 byte, QE_TYPE_MAIL is mail
    uint8_t QE_output_control;    // 6: 1 byte, flags; QE_OUTPUT_LEAVE_ALONE
    uint16_t QE_copies;           // 7: 2 bytes, copies
    uint32_t QE_sequence;         // 9: 4 bytes, sequence number
    char QE_spooled_file[QE_SPOOLED_FILE_WIDTH + 1]; // 13: "\MAIL\0000002A.SPL"
    char QE_user[QE_USER_WIDTH + 1];                 // 61: user who queued it
    char QE_machine[QE_MACHINE_WIDTH + 1];           // 77: machine it came from
    uint16_t QE_date;             // 93: 2 bytes, DOS packed date
    uint16_t QE_time;             // 95: 2 bytes, DOS packed time
    char QE_dest[QE_DEST_WIDTH + 1];                 // 97: addressee
    char QE_comment[QE_COMMENT_WIDTH + 1];           // 114: comment
};

// encode_qe - QE into its 162 disk bytes
void encode_qe(const QE& entry, unsigned char out[QE_SIZE]);
// decode_qe - 162 disk bytes into QE (text fields terminated)
void decode_qe(const unsigned char in[QE_SIZE], QE& entry);
// clear_qe - all fields zero
void clear_qe(QE& entry);

// QeStamp - the fields of an entry's DOS packed date QE_date (the year
// since 1980 from bit 9, the month in the 4 bits from bit 5, the day in
// bits 0-4) and time QE_time (the hour from bit 11, the minute in the 6
// bits from bit 5, the seconds halved in bits 0-4)
struct QeStamp {
    unsigned year;     // 1980 to 2107
    unsigned month;
    unsigned day;
    unsigned hour;
    unsigned minute;
    unsigned second;   // even: the time keeps two-second steps
};
// qe_stamp - the fields of packed DATE and TIME
QeStamp qe_stamp(uint16_t date, uint16_t time);
// qe_date - YEAR, MONTH and DAY packed; a year before 1980 counts as
// 1980, one after 2107 as 2107
uint16_t qe_date(int year, int month, int day);
// qe_time - HOUR, MINUTE and SECOND packed, the seconds (59 at most)
// halved
uint16_t qe_time(int hour, int minute, int second);
