// store - the host-mode mail store: the header file of 128-byte records
// (hdrname) and the message file of texts (msgname).
//
// The forwarding scan reads records through the run-long stream hdrs, and
// mark_fwded re-writes the record just read in place. An append opens both
// files with streams of its own, writes the text at the end of the message
// file, puts it on disk, and only then writes the header record at the end
// of the header file and puts that on disk too. An append that can't be
// done whole is refused or undone: both files are cut back to the lengths
// they had, and the reason goes to the caller in words an operator can
// read. Nothing here prints or logs; that is the callers' part.
#include "store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "settings.h"

namespace {

// byte_offset and msg_len have 16 bits: a text can neither start nor run
// to this many bytes.
constexpr long STORE_LIMIT = 65536;
// msg_num is a signed 16-bit number; the next one after this doesn't exist.
constexpr int16_t LAST_MSG_NUM = 32767;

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
    DosFile hdr;          // header file, "r+b"
    DosFile msg;          // message file, "a+b"
    long old_hdr_len = 0; // header file length before the append
    long old_msg_len = 0; // message file length before the append
};

// undo - cut both files back; say so in WHY when that fails too
int undo(Append& a, std::string& why)
{
    bool msg_ok = cut_back(a.msg, msgname, a.old_msg_len);
    bool hdr_ok = cut_back(a.hdr, hdrname, a.old_hdr_len);
    if (!msg_ok)
        why += std::string("; message file ") + msgname + " couldn't be cut back to its old length";
    if (!hdr_ok)
        why += std::string("; header file ") + hdrname + " couldn't be cut back to its old length";
    return 1;
}

// open_store_files - both files with streams of their own
bool open_store_files(Append& a, std::string& why)
{
    if (!a.hdr.open(hdrname, "r+b")) {
        why = reason("can't open header file", hdrname, errno);
        return false;
    }
    if (!a.msg.open(msgname, "a+b")) {
        why = reason("can't open message file", msgname, errno);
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
        why = reason("can't find the length of header file", hdrname, errno);
        return false;
    }
    if (a.old_hdr_len % static_cast<long>(MSG_HEADER_SIZE) != 0) {
        why = std::string("header file ") + hdrname + " is " + std::to_string(a.old_hdr_len) +
              " bytes long, not a whole number of 128-byte records";
        return false;
    }
    if (a.old_hdr_len == 0)
        return true;
    unsigned char buf[MSG_HEADER_SIZE];
    errno = 0;
    if (!a.hdr.seek(a.old_hdr_len - static_cast<long>(MSG_HEADER_SIZE), SEEK_SET) ||
        a.hdr.read(buf, sizeof buf) != sizeof buf) {
        why = reason("can't read the last record of header file", hdrname, errno);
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
        why = reason("can't find the length of message file", msgname, errno);
        return false;
    }
    if (a.old_msg_len >= STORE_LIMIT) {
        why = std::string("message file ") + msgname + " already holds " + std::to_string(a.old_msg_len) +
              " bytes, and no text can start past byte 65535";
        return false;
    }
    return true;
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

// fill_record - everything of the new record but msg_len
void fill_record(msg_header& rec, const msg_header& last, long old_msg_len, uint8_t status, const char* recip,
                 const char* sender, const char* subj, const LocalTime& now)
{
    rec.msg_num = static_cast<int16_t>(last.msg_num + 1);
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

// finish_text - measure the text the caller wrote, refuse one too long to
// record, and put the message file on disk before any header points at it
bool finish_text(Append& a, msg_header& rec, std::string& why)
{
    long new_len = a.msg.size();
    if (new_len < 0) {
        why = reason("can't write message file", msgname, errno);
        return false;
    }
    long text_len = new_len - a.old_msg_len;
    if (text_len >= STORE_LIMIT) {
        why = "the text comes to " + std::to_string(text_len) + " bytes, more than the 65535 a message can hold";
        return false;
    }
    rec.msg_len = static_cast<uint16_t>(text_len);
    if (!a.msg.sync() || !a.msg.close()) {
        why = reason("can't write message file", msgname, errno);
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
        why = reason("can't write header file", hdrname, errno);
        return false;
    }
    return true;
}

}  // namespace

bool read_msg_header(DosFile& f, msg_header& rec)
{
    unsigned char buf[MSG_HEADER_SIZE];
    if (f.read(buf, sizeof buf) != sizeof buf)
        return false;
    decode_msg_header(buf, rec);
    return true;
}

int mark_fwded(DosFile& hdrs, msg_header& tmp_msg)
{
    if (options & OPT_UNFORWARD_ALL)
        tmp_msg.status = static_cast<uint8_t>(tmp_msg.status & ~MSG_FORWARDED);
    else
        tmp_msg.status = static_cast<uint8_t>(tmp_msg.status | MSG_FORWARDED);
    unsigned char out[MSG_HEADER_SIZE];
    encode_msg_header(tmp_msg, out);
    const long back = -static_cast<long>(MSG_HEADER_SIZE);
    if (!hdrs.seek(back, SEEK_CUR) || !hdrs.write(out, sizeof out) || !hdrs.flush() || !hdrs.seek(back, SEEK_CUR))
        return 1;
    unsigned char stored[MSG_HEADER_SIZE];
    if (hdrs.read(stored, sizeof stored) != sizeof stored)
        return 1;
    decode_msg_header(stored, tmp_msg);
    // The mark counts as written only when the file gives it back.
    return std::memcmp(out, stored, sizeof out) == 0 ? 0 : 1;
}

int store_message(msg_header& new_msg, uint8_t status, const char* recip, const char* sender, const char* subj,
                  const text_writer& write_text, std::string& why)
{
    why.clear();
    const LocalTime now = local_now();
    Append a;
    msg_header last;
    if (!open_store_files(a, why) || !read_last_record(a, last, why) || !read_message_length(a, why))
        return 1;
    if (last.msg_num == LAST_MSG_NUM) {
        why = std::string("the last message number in header file ") + hdrname + " is already 32767";
        return 1;
    }
    fill_record(new_msg, last, a.old_msg_len, status, recip, sender, subj, now);
    if (!write_text(a.msg, new_msg)) {
        why = reason("can't write message file", msgname, errno);
        return undo(a, why);
    }
    if (!finish_text(a, new_msg, why) || !write_record(a, new_msg, why))
        return undo(a, why);
    return 0;
}

int append_message(msg_header& new_msg, uint8_t status_bits, const char* recip, const char* sender,
                   const char* subj, const text_writer& write_text, std::string& why)
{
    return store_message(new_msg, static_cast<uint8_t>(status_bits | MSG_FORWARDED), recip, sender, subj,
                         write_text, why);
}
