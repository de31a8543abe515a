// fuzz_store_append - an append to the store over any header file and
// message file that were there before (store_append: the status
// byte stored as the input gives it). Input: a byte whose value times 1024 is the
// number of filler bytes added to the message file (so its 65536-byte
// limit is reached), a status byte, two bytes (little-endian) giving the
// header file's length H and its H bytes, two more giving the message
// file's length M and its M bytes, then the text to append. Properties:
// the append is refused exactly when the header file isn't whole records,
// the message file holds 65536 bytes or more, the last message number
// is 32767, or the message file is shorter than the text a record claims; a refused append leaves both files byte for byte as they were;
// an append that succeeds adds the text to the message file and one record
// to the header file: the next number, the text's offset and length, the
// status, the three names, a date and a time, zeros elsewhere.
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mail_store.h"
#include "msg_header.h"

namespace {

constexpr size_t RECORD = MSG_HEADER_SIZE;
constexpr long STORE_LIMIT = 65536;

// cursor - takes the input apart from the front
struct cursor {
    const uint8_t* p;
    size_t left;
    uint8_t byte()
    {
        if (left == 0)
            return 0;
        --left;
        return *p++;
    }
    std::string take(size_t n)
    {
        n = n < left ? n : left;
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return s;
    }
    size_t length() { return byte() | static_cast<size_t>(byte()) << 8; }
};

msg_header decode(const std::string& bytes, size_t at)
{
    msg_header rec;
    decode_msg_header(reinterpret_cast<const unsigned char*>(bytes.data() + at), rec);
    return rec;
}

// clock_text - "NN?NN?NN" with SEP between the pairs of digits
bool clock_text(const char* s, char sep)
{
    for (int i = 0; i < 8; ++i) {
        bool digit = s[i] >= '0' && s[i] <= '9';
        if ((i % 3 == 2) ? s[i] != sep : !digit)
            return false;
    }
    return s[8] == '\0';
}

void check_record(const msg_header& rec, int16_t num, size_t offset, size_t len, uint8_t status,
                  const std::string& bytes)
{
    static const unsigned char zeros[6] = {};
    bool ok = rec.msg_num == num && rec.byte_offset == offset && rec.msg_len == len && rec.status == status &&
              std::strcmp(rec.recip, "KIM LANE") == 0 && std::strcmp(rec.sender, "JO") == 0 &&
              std::strcmp(rec.subj, "Lunch") == 0 && clock_text(rec.date, '/') && clock_text(rec.time, ':') &&
              std::memcmp(rec.misc, zeros, 2) == 0 && std::memcmp(rec.misc2, zeros, 6) == 0 &&
              std::memcmp(rec.misc3, zeros, 2) == 0;
    FUZZ_CHECK(ok, "the appended record", bytes,
               "number " + std::to_string(num) + ", offset " + std::to_string(offset) + ", length " +
                   std::to_string(len) + ", status " + std::to_string(status));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string hdr_path = fuzz::scratch_path("pcplus.hdr");
    static const std::string msg_path = fuzz::scratch_path("pcplus.msg");
    cursor in{data, size};
    size_t filler = static_cast<size_t>(in.byte() % 80) * 1024;
    uint8_t status = in.byte();
    std::string hdr = in.take(in.length());
    std::string msg = in.take(in.length()) + std::string(filler, 'x');
    std::string text = in.take(in.left);
    fuzz::write_file(hdr_path, reinterpret_cast<const uint8_t*>(hdr.data()), hdr.size());
    fuzz::write_file(msg_path, reinterpret_cast<const uint8_t*>(msg.data()), msg.size());
    msg_header rec;
    clear_msg_header(rec);
    std::string why;
    AppendRequest req;
    req.status = status;
    req.recip = "KIM LANE";
    req.sender = "JO";
    req.subj = "Lunch";
    req.write_text = [&](DosFile& out, const msg_header&) { return out.write(text.data(), text.size()); };
    StoreLock lock;
    FUZZ_CHECK(lock.acquire(hdr_path, LockMode::exclusive, 0) == 0, "lock the store", "not locked", "locked");
    int result = store_append(StorePaths{hdr_path, msg_path}, lock, rec, req, why) ? 0 : 1;

    int16_t last = 0;
    if (hdr.size() >= RECORD && hdr.size() % RECORD == 0)
        last = decode(hdr, hdr.size() - RECORD).msg_num;
    long claimed = 0;
    for (size_t at = 0; at + RECORD <= hdr.size(); at += RECORD) {
        msg_header r = decode(hdr, at);
        claimed = std::max(claimed, static_cast<long>(r.byte_offset) + static_cast<long>(r.msg_len));
    }
    bool refused = hdr.size() % RECORD != 0 || static_cast<long>(msg.size()) >= STORE_LIMIT || last == 32767 ||
                   static_cast<long>(msg.size()) < claimed || static_cast<long>(text.size()) >= STORE_LIMIT;
    std::string hdr_after = fuzz::read_file(hdr_path), msg_after = fuzz::read_file(msg_path);
    if (refused) {
        FUZZ_CHECK(result == 1 && !why.empty(), "the append is refused with a reason", why, "refused");
        FUZZ_CHECK(hdr_after == hdr, "a refused append leaves the header file", hdr_after, hdr);
        FUZZ_CHECK(msg_after == msg, "a refused append leaves the message file", msg_after.substr(0, 200),
                   msg.substr(0, 200));
        return 0;
    }
    FUZZ_CHECK(result == 0, "the append succeeds", why, "stored");
    FUZZ_CHECK(msg_after == msg + text, "the message file gets the text", msg_after.substr(msg.size()), text);
    FUZZ_CHECK(hdr_after.size() == hdr.size() + RECORD && hdr_after.compare(0, hdr.size(), hdr) == 0,
               "the header file gets one record", std::to_string(hdr_after.size()), std::to_string(hdr.size() + RECORD));
    msg_header stored = decode(hdr_after, hdr.size());
    check_record(stored, static_cast<int16_t>(last + 1), msg.size(), text.size(), status, hdr_after.substr(hdr.size()));
    unsigned char a[RECORD], b[RECORD];
    encode_msg_header(stored, a);
    encode_msg_header(rec, b);
    FUZZ_CHECK(std::memcmp(a, b, RECORD) == 0, "the caller's record is the one stored",
               std::string(reinterpret_cast<char*>(b), RECORD), std::string(reinterpret_cast<char*>(a), RECORD));
    return 0;
}
