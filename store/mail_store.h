// mail_store - the host-mode mail store: the header file of 128-byte
// records and the message file of texts, for every program that reads or
// writes them (the gateway and the host-mode stand-in).
//
// Nothing here knows a program's settings: every call is given the store
// (its two file names), the lock its caller holds, and the journal hook
// that is told where an append will land before anything is written.
// Writing calls refuse to run unless the caller holds the store's lock
// exclusively. Nothing here prints or logs.
#pragma once

#include <functional>
#include <string>

#include "dos_file.h"
#include "clock.h"
#include "file_lock.h"
#include "msg_header.h"

// byte_offset and msg_len have 16 bits: a text can neither start nor run
// to this many bytes.
constexpr long MSG_BYTE_LIMIT = 65536;
// msg_num is a signed 16-bit number; the next one after this doesn't exist.
constexpr int16_t MSG_NUM_LAST = 32767;

// StorePaths - the two files of one store
struct StorePaths {
    std::string hdr;   // header file
    std::string msg;   // message file
};

// StoreLock - the advisory lock over one store: flock(2) on the header
// file itself, so a process that dies leaves no stale lock and no file
// beside the store is needed. Every program that writes the header, the
// message file or the user list holds it exclusively while it writes;
// readers hold it shared.
class StoreLock {
public:
    // acquire - lock the header file HDR in MODE, waiting up to
    // WAIT_SECONDS; the file is opened afresh until the lock is held on
    // the file that HDR names at that moment (a file removed or replaced
    // while this waited is not the store). 0, EWOULDBLOCK when the time
    // ran out, else an errno value (ENOENT: no header file).
    int acquire(const std::string& hdr, LockMode mode, int wait_seconds);
    // acquire_on - the same on the stream F, already open on HDR; F is
    // re-opened with OPEN_MODE when HDR was replaced while this waited
    int acquire_on(DosFile& f, const std::string& hdr, const char* open_mode, LockMode mode, int wait_seconds);
    void release();
    bool exclusive() const { return held_ && mode_ == LockMode::exclusive; }

    // The furthest end of text the header records claim, as the holder of
    // the exclusive lock learnt it (know_claimed_end) and its own appends
    // kept it since: nobody else writes the store meanwhile. -1: unknown,
    // so each append reads it from the header file. A holder that changes
    // the store other than by store_append forgets it (-1).
    long claimed_end() const { return exclusive() ? claimed_end_ : -1; }
    void know_claimed_end(long end) { claimed_end_ = end; }

private:
    DosFile own_;             // a stream of its own (acquire)
    bool held_ = false;
    LockMode mode_ = LockMode::shared;
    long claimed_end_ = -1;   // see claimed_end()
};

// The rules by which an append refuses a store, each the reason it gives
// ("" when the rule lets the append go on), in the order an append applies
// them; a program that only simulates appends applies them the same way.
// records_refusal - a header file HDR of HDR_LEN bytes is not whole records
std::string records_refusal(const std::string& hdr, long hdr_len);
// length_refusal - a message file MSG of MSG_LEN bytes can take no text
std::string length_refusal(const std::string& msg, long msg_len);
// number_refusal - the last message number LAST_NUM of HDR leaves none
std::string number_refusal(const std::string& hdr, int16_t last_num);
// damage_refusal - a message file of MSG_LEN bytes is shorter than the
// text the records claim (CLAIMED): a new text would land inside another's
std::string damage_refusal(long msg_len, long claimed);
// text_refusal - a text of TEXT_LEN bytes is more than a message can hold
std::string text_refusal(long text_len);

// The caller's part of an append: write the text into the open message
// file. The record passed in already holds msg_num, byte_offset, status,
// recip, sender, subj, date and time. false when a write failed.
using text_writer = std::function<bool(DosFile& msg_file, const msg_header& new_msg)>;

// append_journal - told where an append will land (the header file's and
// the message file's lengths before it) once both are measured and before
// anything is written; returning false refuses the append, nothing written
using append_journal = std::function<bool(long hdr_len, long msg_len)>;

// AppendRequest - what an append is given besides the store and its lock
struct AppendRequest {
    uint8_t status = 0;            // status stored exactly as given
    const char* recip = "";
    const char* sender = "";
    const char* subj = "";
    text_writer write_text;
    append_journal journal;        // may be empty
};

// fill_new_record - everything of the record an append adds to a store
// whose last message number is LAST_NUM and whose message file is
// OLD_MSG_LEN long, but msg_len: number, text offset, REQ's status and
// texts, and NOW as date and time
void fill_new_record(msg_header& rec, int16_t last_num, long old_msg_len, const AppendRequest& req,
                     const LocalTime& now);

// store_append - add a message to the store: NEW_MSG is the start record
// (zeros, or a copy of an answered record). true on success with NEW_MSG
// as stored; false on failure, both files as they were and the reason in WHY.
// The text goes to disk first, then the record. A message file shorter
// than the text its records claim is damaged: a new text there would lie
// inside another message's, so the append is refused ("the store is
// damaged"). The claimed end is taken from LOCK when it knows it, else
// read from the header file; a successful append keeps LOCK's up to date.
bool store_append(const StorePaths& store, StoreLock& lock, msg_header& new_msg, const AppendRequest& req,
                  std::string& why);

// text_end - where the text of REC ends in the message file
inline long text_end(const msg_header& rec)
{
    return static_cast<long>(rec.byte_offset) + static_cast<long>(rec.msg_len);
}

// claimed_text_end - into END the furthest end of text (byte_offset +
// msg_len) that the whole records of the header file HDR claim, 0 when it
// holds none; only the first HDR_LEN bytes are looked at when HDR_LEN is
// not negative. Stretches the file system reports as holes (zeros, which
// claim nothing) are passed over unread. false, errno set, when the file
// can't be opened or read.
bool claimed_text_end(const std::string& hdr, long& end, long hdr_len = -1);
// claimed_text_end - the same over the open descriptor FD (its position
// is not used nor changed)
bool claimed_text_end(int fd, long& end, long hdr_len = -1);

// read_msg_header - the next 128 bytes of F into REC; false on a short read
bool read_msg_header(DosFile& f, msg_header& rec);

// set_forwarded_mark - set the forwarded mark of the record just read from
// HDRS (clear it when UNFORWARD) and re-write it in place; the stream
// stands behind it afterwards. false when the seek, write or read-back
// failed or the file gave back other bytes
bool set_forwarded_mark(DosFile& hdrs, const StoreLock& lock, msg_header& rec, bool unforward);

// record_at - the record at byte OFFSET of HDRS into REC; false when there
// is no whole record there. The stream's position is changed.
bool record_at(DosFile& hdrs, long offset, msg_header& rec);

// read_text - the MSG_LEN bytes at BYTE_OFFSET of the open message file
// MSGS into TEXT, fewer when the file ends first; false on a read error
bool read_text(DosFile& msgs, const msg_header& rec, std::string& text);

// cut_file - give the store file NAME the length LEN again (it is never
// made longer), on disk; false when it can't
bool cut_file(const std::string& name, long len);
