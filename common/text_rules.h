// text_rules - the case rule for names that the gateway compares: only the
// letters a to z fold to A to Z; every other byte, those above 127 among
// them, is equal only to itself. Pure: reads and changes nothing.
#pragma once

#include <string>

// upper_az - C with a to z taken as A to Z, any other byte unchanged
inline char upper_az(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// same_name_az - whether A equals B when a to z are taken as A to Z
inline bool same_name_az(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper_az(a[i]) != upper_az(b[i]))
            return false;
    }
    return true;
}
