// fuzz_queue_entry - the network's 162-byte queue entry: any 162 bytes
// decoded and encoded again give the same 162 bytes, and every text field
// of the decoded entry is terminated. Input: the entry's bytes (a short
// input is padded with zeros, bytes past 162 are not used).
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "queue_entry.h"

namespace {

std::string bytes(const unsigned char* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

bool terminated(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned char in[QE_SIZE] = {};
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);
    // A field that decode forgot would show as these bytes in the output.
    QE entry;
    std::memset(&entry, 0xA5, sizeof entry);
    decode_qe(in, entry);
    unsigned char out[QE_SIZE];
    std::memset(out, 0x5A, sizeof out);
    encode_qe(entry, out);
    FUZZ_CHECK(std::memcmp(in, out, sizeof in) == 0, "queue entry decode then encode", bytes(out, sizeof out),
               bytes(in, sizeof in));
    bool texts_ok = terminated(entry.QE_spooled_file, sizeof entry.QE_spooled_file) &&
                    terminated(entry.QE_user, sizeof entry.QE_user) &&
                    terminated(entry.QE_machine, sizeof entry.QE_machine) &&
                    terminated(entry.QE_dest, sizeof entry.QE_dest) &&
                    terminated(entry.QE_comment, sizeof entry.QE_comment);
    FUZZ_CHECK(texts_ok, "queue entry text fields terminated", "a field without its NUL", "every field ends");
    return 0;
}
