// store - the gateway's use of the mail store library: the store named by
// the settings hdrname and msgname, under the run's lock.
//
// The run takes the lock at start-up on hdrs and holds it to close-down;
// a caller outside a run (a test) gets a lock of its own for each write.
#pragma once

#include <string>

#include "dos_file.h"
#include "mail_store.h"
#include "msg_header.h"

// run_store - the store that the settings name
StorePaths run_store();
// run_lock - the run's lock over the store
StoreLock& run_lock();

// learn_claimed_end - the run's lock learns the furthest end of text the
// header records claim, which the run's own appends then keep up to date,
// so that no append reads the whole header file; false, errno set, when
// the header file can't be read (each append then reads it itself).
// Called once the store is as the run found it: nothing but the store's
// appends may change it afterwards.
bool learn_claimed_end();

// mark_fwded - set (or, under unforward all, clear) the forwarded mark of
// the record just read from HDRS and re-write it in place; the stream
// stands behind it afterwards. 0, or 1 when the seek, write or read-back failed
int mark_fwded(DosFile& hdrs, msg_header& tmp_msg);

// append_forwarded_message - add a message to the run's store with the
// forwarded mark set, so that the next forwarding pass passes it over: NEW_MSG
// is the start record (zeros, or a copy of an answered record), STATUS_BITS
// its status less the forwarded mark. 0 on success with NEW_MSG as stored;
// 1 on failure, both files unchanged and the reason in WHY. JOURNAL, when
// given, is told where the append lands before anything is written.
int append_forwarded_message(msg_header& new_msg, uint8_t status_bits, const char* recip, const char* sender,
                             const char* subj, const text_writer& write_text, std::string& why,
                             const append_journal& journal = {});

// append_message_as_given - the same append with STATUS stored exactly as
// given (no forwarded mark added): the way a remote user's message enters
// the store
int append_message_as_given(msg_header& new_msg, uint8_t status, const char* recip, const char* sender,
                            const char* subj, const text_writer& write_text, std::string& why);
