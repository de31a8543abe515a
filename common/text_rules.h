// text_rules - the text rules that the programs apply, one named function
// each, so that a reader sees which rule holds where:
//   case:        only the letters a to z fold to A to Z; every other byte,
//                those above 127 among them, is equal only to itself
//                (names of users, servers, aliases and accounts)
//   white space: the six bytes of the C locale's white space (blank, tab,
//                line feed, vertical tab, form feed, carriage return), which
//                surrounds words of control lines, numbers and names
//   blank:       blank or tab, which separates the words of an alias line
//   digits:      0 to 9 only; a decimal number is digits alone, no sign
//                (parse_decimal), except the queue date and time of a
//                journal record that gatectl shows, read as C's strtoul
//                reads them (white space, a sign, digits, anything after)
//   control:     the bytes below 32 and 127, shown in caret form (shown)
//   line end:    line feeds and carriage returns, in any order, at the end
// Pure: reads and changes nothing.
#pragma once

#include <cstdint>
#include <string>

// upper_az - C with a to z taken as A to Z, any other byte unchanged
inline char upper_az(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// upper_az_text - TEXT with a to z taken as A to Z
inline std::string upper_az_text(std::string text)
{
    for (char& c : text)
        c = upper_az(c);
    return text;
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

// is_white_space - blank, tab, line feed, vertical tab, form feed or CR
inline bool is_white_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// is_blank - blank or tab
inline bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// is_digit - 0 to 9
inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// trim_white_space_right - TEXT without the white space at its end
inline std::string trim_white_space_right(std::string text)
{
    while (!text.empty() && is_white_space(text.back()))
        text.pop_back();
    return text;
}

// parse_decimal - TEXT as a decimal number of digits alone (at least one)
// no greater than MAX; false, VALUE unchanged, otherwise
inline bool parse_decimal(const std::string& text, uint64_t max, uint64_t& value)
{
    if (text.empty())
        return false;
    uint64_t n = 0;
    for (char c : text) {
        if (!is_digit(c))
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (digit > max || n > (max - digit) / 10)
            return false;
        n = n * 10 + digit;
    }
    value = n;
    return true;
}

// is_control - a byte below 32 or 127, the C locale's control characters
inline bool is_control(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// caret_form - control byte C (is_control) as a caret and the byte 64
// above it ("^A" for 1, "^[" for 27), DEL as "^?"
inline std::string caret_form(char c)
{
    return std::string(1, '^') + (c == 0x7F ? '?' : static_cast<char>(c + 0x40));
}

// shown - TEXT as the programs print it: each control byte in caret form,
// so that no byte from outside can move the cursor or retitle a terminal;
// every other byte, those above 127 (CP437 letters) among them, unchanged
inline std::string shown(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (is_control(c))
            out += caret_form(c);
        else
            out += c;
    }
    return out;
}

// without_line_end - TEXT without the line feeds and carriage returns at its end
inline std::string without_line_end(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// leading_magnitude - TEXT's digits from POS on (POS moved past them), LIMIT and BEYOND set when above LIMIT
inline unsigned long leading_magnitude(const std::string& text, size_t& pos, unsigned long limit, bool& beyond)
{
    unsigned long n = 0;
    beyond = false;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
        unsigned long digit = static_cast<unsigned long>(text[pos] - '0');
        if (beyond || n > (limit - digit) / 10)
            beyond = true;
        else
            n = n * 10 + digit;
    }
    return beyond ? limit : n;
}

// leading_sign - POS moved past TEXT's white space and one sign; true when the sign is "-"
inline bool leading_sign(const std::string& text, size_t& pos)
{
    while (pos < text.size() && is_white_space(text[pos]))
        ++pos;
    bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        ++pos;
    return negative;
}

// leading_unsigned_long - TEXT's leading decimal number as C's strtoul reads it ("-" negates it modulo the range)
inline unsigned long leading_unsigned_long(const std::string& text)
{
    size_t pos = 0;
    const bool negative = leading_sign(text, pos);
    bool beyond = false;
    unsigned long n = leading_magnitude(text, pos, ~0UL, beyond);
    return negative && !beyond ? 0UL - n : n;
}
