// instring - case-insensitive substring test: letters a-z fold to A-Z
// (upper_az), every other byte must be equal as it stands.
#include "instring.h"

#include <cstring>

#include "text_rules.h"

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
        while (j < t && upper_az(token[j]) == upper_az(search[k + j]))
            ++j;
        if (j == t)
            return true;
    }
    return false;
}
