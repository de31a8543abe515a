// queue_entry - the 162-byte queue entry record (QE) of a mail server's
// queue, encoded and decoded field by field, numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t QE_SIZE = 162;

// Text fields are one byte longer in memory than on disk so that they are
// always terminated; the disk bytes are copied whole in both directions.
struct QE {
    uint8_t QE_status;            // 0: 1 byte, 0 empty, 3 waiting, 8 rush
    uint32_t QE_size;             // 1: 4 bytes, size of the spooled file
    uint8_t QE_type;              // 5: 1 byte, 1 is mail
    uint8_t QE_output_control;    // 6: 1 byte, flags; 0x20 = leave alone
    uint16_t QE_copies;           // 7: 2 bytes, copies
    uint32_t QE_sequence;         // 9: 4 bytes, sequence number
    char QE_spooled_file[48 + 1]; // 13: 48 bytes, "\MAIL\0000002A.SPL"
    char QE_user[16 + 1];         // 61: 16 bytes, user who queued it
    char QE_machine[16 + 1];      // 77: 16 bytes, machine it came from
    uint16_t QE_date;             // 93: 2 bytes, DOS packed date
    uint16_t QE_time;             // 95: 2 bytes, DOS packed time
    char QE_dest[17 + 1];         // 97: 17 bytes, addressee
    char QE_comment[48 + 1];      // 114: 48 bytes, comment
};

// encode_qe - QE into its 162 disk bytes
void encode_qe(const QE& entry, unsigned char out[QE_SIZE]);
// decode_qe - 162 disk bytes into QE (text fields terminated)
void decode_qe(const unsigned char in[QE_SIZE], QE& entry);
// clear_qe - all fields zero
void clear_qe(QE& entry);
