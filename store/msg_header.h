// msg_header - the 128-byte header record of the host-mode mail store,
// encoded and decoded field by field, numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MSG_HEADER_SIZE = 128;

// Status bits.
constexpr uint8_t MSG_FORWARDED = 0x80;   // the gateway has dealt with it
constexpr uint8_t MSG_HELD = 0x02;        // never forwarded nor unmarked
constexpr uint8_t MSG_PRIVATE = 0x01;     // private message

// Text fields are one byte longer in memory than on disk, so a text that
// fills its disk field still reads terminated; the disk bytes are copied
// whole both ways, so a record read and written back is unchanged.
struct msg_header {
    int16_t msg_num;            // 0: 2 bytes, message number
    uint16_t byte_offset;       // 2: 2 bytes, where the text starts in the message file
    unsigned char misc[2];      // 4: 2 bytes, not interpreted
    uint16_t msg_len;           // 6: 2 bytes, length of the text
    uint8_t status;             // 8: 1 byte, status bits above
    char recip[31 + 1];         // 9: 31 bytes, recipient
    char sender[31 + 1];        // 40: 31 bytes, sender
    char subj[31 + 1];          // 71: 31 bytes, subject
    unsigned char misc2[6];     // 102: 6 bytes, not interpreted
    char date[9 + 1];           // 108: 9 bytes, "MM/DD/YY" and a NUL
    char time[9 + 1];           // 117: 9 bytes, "HH:MM:SS" and a NUL
    unsigned char misc3[2];     // 126: 2 bytes, not interpreted
};

// encode_msg_header - the record into its 128 disk bytes
void encode_msg_header(const msg_header& rec, unsigned char out[MSG_HEADER_SIZE]);
// decode_msg_header - 128 disk bytes into the record
void decode_msg_header(const unsigned char in[MSG_HEADER_SIZE], msg_header& rec);
// clear_msg_header - all 128 bytes zero
void clear_msg_header(msg_header& rec);
// set_text_field - copy S into a 31-character text field, zero-filled behind it
void set_text_field(char field[32], const char* s);
