// account_record - encoding and decoding the 128-byte account record.
#include "account_record.h"

#include <cstring>

bool encode_account(const std::string& name, unsigned char out[ACCOUNT_SIZE])
{
    if (name.size() > ACCOUNT_SIZE - 1 || name.find('\0') != std::string::npos)
        return false;
    std::memset(out, 0, ACCOUNT_SIZE);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the memset above left the terminator behind the copy
    std::memcpy(out, name.data(), name.size());
    return true;
}

std::string decode_account(const unsigned char in[ACCOUNT_SIZE])
{
    const char* text = reinterpret_cast<const char*>(in);
    return std::string(text, strnlen(text, ACCOUNT_SIZE));
}
