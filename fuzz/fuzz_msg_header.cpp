// fuzz_msg_header - the store's 128-byte header record: any 128 bytes
// decoded and encoded again give the same 128 bytes, and every text field
// of the decoded record is terminated. Input: the record's bytes (a short
// input is padded with zeros, bytes past 128 are not used).
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "msg_header.h"

namespace {

std::string bytes(const unsigned char* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

// terminated - the text field FIELD of SIZE bytes ends within them
bool terminated(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned char in[MSG_HEADER_SIZE] = {};
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);
    // A field that decode forgot would show as these bytes in the output.
    msg_header rec;
    std::memset(&rec, 0xA5, sizeof rec);
    decode_msg_header(in, rec);
    unsigned char out[MSG_HEADER_SIZE];
    std::memset(out, 0x5A, sizeof out);
    encode_msg_header(rec, out);
    FUZZ_CHECK(std::memcmp(in, out, sizeof in) == 0, "header record decode then encode", bytes(out, sizeof out),
               bytes(in, sizeof in));
    bool texts_ok = terminated(rec.recip, sizeof rec.recip) && terminated(rec.sender, sizeof rec.sender) &&
                    terminated(rec.subj, sizeof rec.subj) && terminated(rec.date, sizeof rec.date) &&
                    terminated(rec.time, sizeof rec.time);
    FUZZ_CHECK(texts_ok, "header record text fields terminated", "a field without its NUL", "every field ends");
    return 0;
}
