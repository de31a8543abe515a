// mail_store - the host-mode mail store: the header file of 128-byte
// records and the message file of texts, as the caller names them.
//
// Readers scan records through a stream of their own; the forwarded mark
// is re-written in place. An append opens both files with streams of its
// own, tells the caller's journal where it will land, writes the text at
// the end of the message file, puts it on disk, and only then writes the
// header record at the end of the header file and puts that on disk too.
// An append that can't be done whole is refused or undone: both files are
// cut back to the lengths they had, and the reason goes to the caller in
// words an operator can read. Writing calls refuse to run without the
// store's exclusive lock. Nothing here prints or logs.
#include "mail_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "server_path.h"
#include "text_rules.h"
#include "whole_file.h"

namespace {

// reason - "WHAT NAME: the system's reason" for the caller's report
std::string reason(const char* what, const char* name, int err)
{
    return std::string(what) + " " + name + ": " + std::strerror(err ? err : EIO);
}

// cut_back - give NAME its old length LEN again. The stream that wrote it
// is closed first, so nothing it still buffers can land after the cut;
// the file is then opened afresh, cut and put on disk.
bool cut_back(DosFile& f, const char* name, long len)
{
    f.close();
    if (!f.open(name, "r+b"))
        return false;
    bool ok = f.truncate(len) && f.sync();
    return f.close() && ok;
}

// Append - one append's streams and the lengths to return to on failure
struct Append {
    const char* hdr_name; // header file's name
    const char* msg_name; // message file's name
    DosFile hdr;          // header file, "r+b"
    DosFile msg;          // message file, "a+b"
    long old_hdr_len = 0; // header file length before the append
    long old_msg_len = 0; // message file length before the append
};

// undo - cut both files back; say so in WHY when that fails too (false)
bool undo(Append& a, std::string& why)
{
    bool msg_ok = cut_back(a.msg, a.msg_name, a.old_msg_len);
    bool hdr_ok = cut_back(a.hdr, a.hdr_name, a.old_hdr_len);
    if (!msg_ok)
        why += std::string("; message file ") + a.msg_name + " couldn't be cut back to its old length";
    if (!hdr_ok)
        why += std::string("; header file ") + a.hdr_name + " couldn't be cut back to its old length";
    return msg_ok && hdr_ok;
}

// undo_knowing - undo, and LOCK knows CLAIMED again when both files were
// cut back to what they were
bool undo_knowing(Append& a, StoreLock& lock, long claimed, std::string& why)
{
    if (undo(a, why))
        lock.know_claimed_end(claimed);
    return false;
}

// open_store_files - both files with streams of their own
bool open_store_files(Append& a, std::string& why)
{
    if (!a.hdr.open(a.hdr_name, "r+b")) {
        why = reason("can't open header file", a.hdr_name, errno);
        return false;
    }
    if (!a.msg.open(a.msg_name, "a+b")) {
        why = reason("can't open message file", a.msg_name, errno);
        a.hdr.close();
        return false;
    }
    return true;
}

// read_last_record - the last complete record into LAST (zeros when the
// file holds none), found by seeking to it so the time doesn't grow with
// the file; a length that isn't whole records is refused
bool read_last_record(Append& a, msg_header& last, std::string& why)
{
    clear_msg_header(last);
    a.old_hdr_len = a.hdr.size();
    if (a.old_hdr_len < 0) {
        why = reason("can't find the length of header file", a.hdr_name, errno);
        return false;
    }
    why = records_refusal(a.hdr_name, a.old_hdr_len);
    if (!why.empty())
        return false;
    if (a.old_hdr_len == 0)
        return true;
    unsigned char buf[MSG_HEADER_SIZE];
    errno = 0;
    if (!a.hdr.seek(a.old_hdr_len - static_cast<long>(MSG_HEADER_SIZE), SEEK_SET) ||
        a.hdr.read(buf, sizeof buf) != sizeof buf) {
        why = reason("can't read the last record of header file", a.hdr_name, errno);
        return false;
    }
    decode_msg_header(buf, last);
    return true;
}

// read_message_length - the message file's length, refused when the
// 16-bit byte_offset couldn't address a text behind it
bool read_message_length(Append& a, std::string& why)
{
    if (!a.msg.seek(0, SEEK_END) || (a.old_msg_len = a.msg.size()) < 0) {
        why = reason("can't find the length of message file", a.msg_name, errno);
        return false;
    }
    why = length_refusal(a.msg_name, a.old_msg_len);
    return why.empty();
}

// check_whole - refuse the append when the message file is shorter than
// the text the records claim (KNOWN, or read from the header file when it
// is -1): the new text would land inside another message's. CLAIMED is
// the end that was compared.
bool check_whole(Append& a, long known, long& claimed, std::string& why)
{
    claimed = known;
    if (claimed < 0 && !claimed_text_end(a.hdr.descriptor(), claimed, a.old_hdr_len)) {
        why = reason("can't read header file", a.hdr_name, errno);
        return false;
    }
    why = damage_refusal(a.old_msg_len, claimed);
    return why.empty();
}

// two_digits - V as a number of at most two digits, for the clock texts
unsigned two_digits(int v)
{
    return static_cast<unsigned>(v < 0 ? -v : v) % 100u;
}

// stamp_clock - date "MM/DD/YY" (year modulo 100, so it always fits its
// field) and time "HH:MM:SS", both from the one reading NOW
void stamp_clock(msg_header& rec, const LocalTime& now)
{
    std::memset(rec.date, 0, sizeof rec.date);
    std::memset(rec.time, 0, sizeof rec.time);
    (void)std::snprintf(rec.date, sizeof rec.date - 1, "%02u/%02u/%02u", two_digits(now.month), two_digits(now.day),
                  two_digits(now.year));
    (void)std::snprintf(rec.time, sizeof rec.time - 1, "%02u:%02u:%02u", two_digits(now.hour), two_digits(now.minute),
                  two_digits(now.second));
}

// finish_text - measure the text the caller wrote, refuse one too long to
// record, and put the message file on disk before any header points at it
bool finish_text(Append& a, msg_header& rec, std::string& why)
{
    long new_len = a.msg.size();
    if (new_len < 0) {
        why = reason("can't write message file", a.msg_name, errno);
        return false;
    }
    long text_len = new_len - a.old_msg_len;
    why = text_refusal(text_len);
    if (!why.empty())
        return false;
    rec.msg_len = static_cast<uint16_t>(text_len);
    if (!a.msg.sync() || !a.msg.close()) {
        why = reason("can't write message file", a.msg_name, errno);
        return false;
    }
    return true;
}

// write_record - the new record at the end of the header file, on disk
bool write_record(Append& a, const msg_header& rec, std::string& why)
{
    unsigned char buf[MSG_HEADER_SIZE];
    encode_msg_header(rec, buf);
    if (!a.hdr.seek(0, SEEK_END) || !a.hdr.write(buf, sizeof buf) || !a.hdr.sync() || !a.hdr.close()) {
        why = reason("can't write header file", a.hdr_name, errno);
        return false;
    }
    return true;
}

// same_file - whether the open descriptor FD is the file that NAME names now
bool same_file(int fd, const std::string& name)
{
    std::string path;
    struct stat open_st, named_st;
    if (!resolve_name(name.c_str(), path) || ::fstat(fd, &open_st) != 0 || ::stat(path.c_str(), &named_st) != 0)
        return false;
    return open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

// The records the scan of claimed text ends reads at a time.
constexpr size_t SCAN_RECORDS = 512;
constexpr long RECORD_BYTES = static_cast<long>(MSG_HEADER_SIZE);

// Stretch - a run of whole records [from, to) of the header file
struct Stretch {
    long from = 0;
    long to = 0;
};

// next_data - the next stretch at or after AT, below LEN, that may hold
// records other than zeros, widened to whole records; false when the rest
// is a hole. A file system that can't tell holes gives the whole rest.
bool next_data(int fd, long at, long len, Stretch& s)
{
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO)
            return false;
        s = Stretch{at, len};
        return true;
    }
    if (data >= len)
        return false;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || hole > len)
        hole = len;
    s.from = static_cast<long>(data) - static_cast<long>(data) % RECORD_BYTES;
    s.to = static_cast<long>(hole) + (RECORD_BYTES - static_cast<long>(hole) % RECORD_BYTES) % RECORD_BYTES;
    if (s.to <= s.from)
        s.to = s.from + RECORD_BYTES;
    if (s.to > len)
        s.to = len;
    return true;
}

// furthest_end_in - END raised to the furthest text end of the records of
// stretch S of FD; false on a read error
bool furthest_end_in(int fd, const Stretch& s, long& end)
{
    unsigned char buf[SCAN_RECORDS * MSG_HEADER_SIZE];
    for (long at = s.from; at < s.to;) {
        long n = s.to - at < static_cast<long>(sizeof buf) ? s.to - at : static_cast<long>(sizeof buf);
        if (!pread_all(fd, buf, static_cast<size_t>(n), at))
            return false;
        for (long r = 0; r < n; r += RECORD_BYTES) {
            msg_header rec;
            decode_msg_header(buf + r, rec);
            if (text_end(rec) > end)
                end = text_end(rec);
        }
        at += n;
    }
    return true;
}

// Tries of the lock when the header file keeps being replaced under it.
constexpr int LOCK_TRIES = 5;
}  // namespace

int StoreLock::acquire(const std::string& hdr, LockMode mode, int wait_seconds)
{
    release();
    for (int i = 0; i < LOCK_TRIES; ++i) {
        if (!own_.open(hdr.c_str(), "rb"))
            return errno ? errno : ENOENT;
        int err = lock_stream(own_, mode, wait_seconds);
        if (err != 0) {
            own_.close();
            return err;
        }
        // The lock is on the file that the name gave when it was opened;
        // a file removed or replaced while this waited is not the store.
        if (same_file(own_.descriptor(), hdr)) {
            held_ = true;
            mode_ = mode;
            return 0;
        }
        own_.close();
    }
    return EAGAIN;
}

int StoreLock::acquire_on(DosFile& f, const std::string& hdr, const char* open_mode, LockMode mode, int wait_seconds)
{
    release();
    for (int i = 0; i < LOCK_TRIES; ++i) {
        int err = lock_stream(f, mode, wait_seconds);
        if (err != 0)
            return err;
        if (same_file(f.descriptor(), hdr)) {
            held_ = true;
            mode_ = mode;
            return 0;
        }
        if (!f.open(hdr.c_str(), open_mode))
            return errno ? errno : ENOENT;
    }
    return EAGAIN;
}

void StoreLock::release()
{
    own_.close();
    held_ = false;
    claimed_end_ = -1;
}

bool read_msg_header(DosFile& f, msg_header& rec)
{
    unsigned char buf[MSG_HEADER_SIZE];
    if (f.read(buf, sizeof buf) != sizeof buf)
        return false;
    decode_msg_header(buf, rec);
    return true;
}

bool set_forwarded_mark(DosFile& hdrs, const StoreLock& lock, msg_header& rec, bool unforward)
{
    if (!lock.exclusive()) {
        errno = ENOLCK;
        return false;
    }
    if (unforward)
        rec.status = static_cast<uint8_t>(rec.status & ~MSG_FORWARDED);
    else
        rec.status = static_cast<uint8_t>(rec.status | MSG_FORWARDED);
    unsigned char out[MSG_HEADER_SIZE];
    encode_msg_header(rec, out);
    const long back = -static_cast<long>(MSG_HEADER_SIZE);
    if (!hdrs.seek(back, SEEK_CUR) || !hdrs.write(out, sizeof out) || !hdrs.flush() || !hdrs.seek(back, SEEK_CUR))
        return false;
    unsigned char stored[MSG_HEADER_SIZE];
    if (hdrs.read(stored, sizeof stored) != sizeof stored)
        return false;
    decode_msg_header(stored, rec);
    // The mark counts as written only when the file gives it back.
    return std::memcmp(out, stored, sizeof out) == 0;
}

bool record_at(DosFile& hdrs, long offset, msg_header& rec)
{
    return offset >= 0 && hdrs.seek(offset, SEEK_SET) && read_msg_header(hdrs, rec);
}

bool read_text(DosFile& msgs, const msg_header& rec, std::string& text)
{
    long position = static_cast<long>(rec.byte_offset);
    text.clear();
    if (!msgs.seek(position, SEEK_SET))
        return false;
    text.resize(rec.msg_len);
    size_t got = rec.msg_len ? msgs.read(&text[0], text.size()) : 0;
    text.resize(got);
    return !msgs.error();
}

bool cut_file(const std::string& name, long len)
{
    DosFile f;
    if (!f.open(name.c_str(), "r+b"))
        return false;
    long size = f.size();
    if (size < 0)
        return false;
    if (size <= len)
        return f.close();
    return cut_back(f, name.c_str(), len);
}

bool claimed_text_end(int fd, long& end, long hdr_len)
{
    end = 0;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    long len = static_cast<long>(st.st_size);
    if (hdr_len >= 0 && hdr_len < len)
        len = hdr_len;
    len -= len % RECORD_BYTES;
    // The holes are found by moving the descriptor's position, which a
    // stream over it may rely on: it is put back afterwards.
    off_t position = ::lseek(fd, 0, SEEK_CUR);
    bool ok = true;
    Stretch s;
    for (long at = 0; ok && at < len && next_data(fd, at, len, s); at = s.to)
        ok = furthest_end_in(fd, s, end);
    int err = errno;
    if (position >= 0 && ::lseek(fd, position, SEEK_SET) < 0)
        return false;
    errno = err;
    return ok;
}

bool claimed_text_end(const std::string& hdr, long& end, long hdr_len)
{
    end = 0;
    DosFile f;
    if (!f.open(hdr.c_str(), "rb"))
        return false;
    return claimed_text_end(f.descriptor(), end, hdr_len);
}

void fill_new_record(msg_header& rec, int16_t last_num, long old_msg_len, const AppendRequest& req,
                     const LocalTime& now)
{
    const uint8_t status = req.status;
    const char* recip = req.recip;
    const char* sender = req.sender;
    const char* subj = req.subj;
    rec.msg_num = static_cast<int16_t>(last_num + 1);
    rec.byte_offset = static_cast<uint16_t>(old_msg_len & 0xFFFF);
    rec.status = status;
    // The texts may come from the start record itself; take them all first.
    char texts[3][32];
    set_text_field(texts[0], recip);
    set_text_field(texts[1], sender);
    set_text_field(texts[2], subj);
    std::memcpy(rec.recip, texts[0], sizeof rec.recip);
    std::memcpy(rec.sender, texts[1], sizeof rec.sender);
    std::memcpy(rec.subj, texts[2], sizeof rec.subj);
    stamp_clock(rec, now);
}

std::string records_refusal(const std::string& hdr, long hdr_len)
{
    if (hdr_len % static_cast<long>(MSG_HEADER_SIZE) == 0)
        return "";
    return "header file " + hdr + " is " + std::to_string(hdr_len) + " bytes long, not a whole number of 128-byte records";
}

std::string length_refusal(const std::string& msg, long msg_len)
{
    if (msg_len < MSG_BYTE_LIMIT)
        return "";
    return "message file " + msg + " already holds " + std::to_string(msg_len) +
           " bytes, and no text can start past byte 65535";
}

std::string number_refusal(const std::string& hdr, int16_t last_num)
{
    return last_num == MSG_NUM_LAST ? "the last message number in header file " + hdr + " is already 32767" : "";
}

std::string damage_refusal(long msg_len, long claimed) { return msg_len < claimed ? "the store is damaged" : ""; }

std::string text_refusal(long text_len)
{
    if (text_len < MSG_BYTE_LIMIT)
        return "";
    return "the text comes to " + std::to_string(text_len) + " bytes, more than the 65535 a message can hold";
}

bool store_append(const StorePaths& store, StoreLock& lock, msg_header& new_msg, const AppendRequest& req,
                 std::string& why)
{
    why.clear();
    if (!lock.exclusive()) {
        why = "the store " + store.hdr + " is not locked for writing";
        return false;
    }
    const LocalTime now = local_now();
    Append a;
    a.hdr_name = store.hdr.c_str();
    a.msg_name = store.msg.c_str();
    msg_header last;
    if (!open_store_files(a, why) || !read_last_record(a, last, why) || !read_message_length(a, why))
        return false;
    why = number_refusal(a.hdr_name, last.msg_num);
    if (!why.empty())
        return false;
    long claimed = 0;
    if (!check_whole(a, lock.claimed_end(), claimed, why))
        return false;
    if (req.journal && !req.journal(a.old_hdr_len, a.old_msg_len)) {
        why = "the journal couldn't be written";
        return false;
    }
    fill_new_record(new_msg, last.msg_num, a.old_msg_len, req, now);
    // What the lock knew stays true only while the files are ours alone;
    // an undo that fails leaves them unknown.
    const bool known = lock.claimed_end() >= 0;
    lock.know_claimed_end(-1);
    if (!req.write_text(a.msg, new_msg)) {
        why = reason("can't write message file", a.msg_name, errno);
        return undo_knowing(a, lock, known ? claimed : -1, why);
    }
    if (!finish_text(a, new_msg, why) || !write_record(a, new_msg, why))
        return undo_knowing(a, lock, known ? claimed : -1, why);
    if (known)
        lock.know_claimed_end(text_end(new_msg) > claimed ? text_end(new_msg) : claimed);
    return true;
}
