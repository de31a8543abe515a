// instring - case-insensitive substring test: letters a-z fold to A-Z,
// every other byte must be equal as it stands.
#include "instring.h"

#include <cstring>

static unsigned char fold(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool instring(const char* token, const char* search)
{
    size_t t = std::strlen(token);
    size_t l = std::strlen(search);
    if (t > l)
        return false;
    // Every start position up to and including l - t, so that a token
    // ending exactly at the end of the text is found too.
    for (size_t k = 0; k <= l - t; ++k) {
        size_t j = 0;
        while (j < t && fold(static_cast<unsigned char>(token[j])) == fold(static_cast<unsigned char>(search[k + j])))
            ++j;
        if (j == t)
            return true;
    }
    return false;
}
