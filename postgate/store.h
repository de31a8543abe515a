// store - the host-mode mail store: the header file of 128-byte records
// and the message file of texts.
//
// The forwarding scan reads records through the run-long stream hdrs;
// mark_fwded re-writes the record just read; append_message adds a message
// with streams of its own and leaves both files exactly as they were when
// it fails.
#pragma once

#include <functional>
#include <string>

#include "dos_file.h"
#include "msg_header.h"

// read_msg_header - the next 128 bytes of F into REC; false on a short read
bool read_msg_header(DosFile& f, msg_header& rec);

// mark_fwded - set (or, under unforward all, clear) the forwarded mark of
// the record just read from HDRS and re-write it in place; the stream
// stands behind it afterwards. 0, or 1 when the seek, write or read-back failed
int mark_fwded(DosFile& hdrs, msg_header& tmp_msg);

// The caller's part of an append: write the text into the open message
// file. The record passed in already holds msg_num, byte_offset, status,
// recip, sender, subj, date and time. false when a write failed.
using text_writer = std::function<bool(DosFile& msg_file, const msg_header& new_msg)>;

// append_message - add a message to the store: NEW_MSG is the start record
// (zeros, or a copy of an answered record), STATUS_BITS its status less the
// forwarded mark. 0 on success with NEW_MSG as stored; 1 on failure, both
// files unchanged and the reason in WHY.
int append_message(msg_header& new_msg, uint8_t status_bits, const char* recip, const char* sender,
                   const char* subj, const text_writer& write_text, std::string& why);

// store_message - append_message with STATUS stored exactly as given (no
// forwarded mark added): the way a remote user's message enters the store
int store_message(msg_header& new_msg, uint8_t status, const char* recip, const char* sender,
                  const char* subj, const text_writer& write_text, std::string& why);
