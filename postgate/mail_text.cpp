// mail_text - see mail_text.h. The conversions go through iconv one
// character at a time only where a character can't be converted: the
// rest goes through in large blocks.
#include "mail_text.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr size_t BLOCK = 4096;             // iconv's output is taken in such blocks
constexpr size_t WORD_BYTES = 45;          // UTF-8 bytes of one encoded word (60 base64 characters)
constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;
constexpr uint64_t FNV_PRIME = 0x100000001b3ULL;
constexpr int CENTURY_TURN = 80;           // a two-digit year below this is 20YY

// Iconv - one conversion descriptor, closed when it goes
struct Iconv {
    iconv_t cd;
    bool opened;
    Iconv(const char* to, const char* from) : cd(iconv_open(to, from)), opened(descriptor_given(cd)) {}
    ~Iconv()
    {
        if (opened)
            (void)iconv_close(cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return opened; }
    // descriptor_given - whether iconv_open gave CD: it fails with the
    // all-ones value, which is no descriptor
    static bool descriptor_given(iconv_t cd)
    {
        iconv_t failed;
        std::memset(&failed, 0xFF, sizeof failed);
        return std::memcmp(&cd, &failed, sizeof cd) != 0;
    }
};

// utf8_length - the bytes of the UTF-8 character that begins with LEAD, 1
// for a byte that begins none
size_t utf8_length(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

// convert - TEXT through CV; where a character can't be converted, or
// is no character, SKIP_UTF8 says how far to skip (one UTF-8 character, or
// one byte) and "?" stands for it, counted in MISSING
std::string convert(Iconv& cv, const std::string& text, bool skip_utf8, size_t& missing)
{
    std::string out;
    char block[BLOCK];
    // iconv's interface takes a non-const input pointer that it never writes through.
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        char* o = block;
        size_t room = sizeof block;
        size_t r = iconv(cv.cd, &in, &left, &o, &room);
        out.append(block, static_cast<size_t>(o - block));
        if (r != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: a character that can't be had, or is cut off.
        size_t skip = skip_utf8 ? utf8_length(static_cast<unsigned char>(*in)) : 1;
        if (skip > left)
            skip = left;
        in += skip;
        left -= skip;
        out += '?';
        ++missing;
        (void)iconv(cv.cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// valid_utf8 - whether TEXT is UTF-8 throughout
bool valid_utf8(const std::string& text)
{
    size_t missing = 0;
    Iconv cv("UTF-8", "UTF-8");
    if (!cv.ok())
        return false;
    (void)convert(cv, text, false, missing);
    return missing == 0;
}

bool address_byte(unsigned char c) { return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_'; }

bool plain_ascii(const std::string& text)
{
    for (unsigned char c : text) {
        if (c >= 0x7F || c < 0x20)
            return false;
    }
    return true;
}

std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            n |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// encoded_words - TEXT (UTF-8) as RFC 2047 encoded words, each cut at a
// character's start, folded onto lines of their own
std::string encoded_words(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size()) {
            size_t len = utf8_length(static_cast<unsigned char>(text[end]));
            if (end + len - pos > WORD_BYTES && end > pos)
                break;
            end += len;
        }
        if (end > text.size())
            end = text.size();
        if (!out.empty())
            out += "\n ";
        out += "=?UTF-8?B?" + base64(text.substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

// no_controls - TEXT with every control byte a blank
std::string no_controls(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return out;
}

std::string lower(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// two_digits - the number the two digits at S[POS] write; -1 when they are none
int two_digits(const std::string& s, size_t pos)
{
    if (pos + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[pos])) ||
        !std::isdigit(static_cast<unsigned char>(s[pos + 1])))
        return -1;
    return (s[pos] - '0') * 10 + (s[pos + 1] - '0');
}

}  // namespace

std::string cp437_to_utf8(const std::string& text)
{
    size_t missing = 0;
    Iconv cv("UTF-8", "CP437");
    if (!cv.ok())
        return text;
    return convert(cv, text, false, missing);
}

std::string to_cp437(const std::string& text, const std::string& charset, size_t& missing)
{
    std::string utf8;
    Iconv named("UTF-8", charset.empty() ? "UTF-8" : charset.c_str());
    if (!charset.empty() && named.ok()) {
        utf8 = convert(named, text, false, missing);
    } else if (valid_utf8(text)) {
        utf8 = text;
    } else {
        Iconv latin("UTF-8", "ISO-8859-1");
        utf8 = latin.ok() ? convert(latin, text, false, missing) : text;
    }
    Iconv cv("CP437", "UTF-8");
    if (!cv.ok())
        return utf8;
    return convert(cv, utf8, true, missing);
}

bool sendable_address(const std::string& name)
{
    if (name.empty() || name[0] == '-')
        return false;
    for (unsigned char c : name) {
        if (!address_byte(c) && c != '+' && c != '@')
            return false;
    }
    return true;
}

std::string address_fault(const std::string& address)
{
    if (address.empty())
        return "it is not set";
    size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size() || address.find('@', at + 1) != std::string::npos)
        return "it is not one address of the form name@domain";
    if (address[0] == '-' || address[at + 1] == '-')
        return "it begins with \"-\"";
    for (size_t i = 0; i < address.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(address[i]);
        if (i != at && (!address_byte(c) || (i > at && c == '_')))
            return "it holds a character other than letters, digits and \".-_\"";
    }
    return "";
}

std::string tagged_address(const std::string& address, const std::string& name)
{
    size_t at = address.find('@');
    if (name.empty() || at == std::string::npos)
        return address;
    std::string tag;
    for (unsigned char c : name)
        tag += c == ' ' ? '.' : address_byte(c) ? static_cast<char>(c) : '_';
    return address.substr(0, at) + "+" + tag + address.substr(at);
}

std::string remote_user_of(const std::string& recipient, const std::string& address)
{
    std::string r = recipient;
    size_t open = r.find('<');
    if (open != std::string::npos) {
        size_t close = r.find('>', open);
        r = r.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    while (!r.empty() && std::isspace(static_cast<unsigned char>(r.back())))
        r.pop_back();
    while (!r.empty() && std::isspace(static_cast<unsigned char>(r[0])))
        r.erase(0, 1);
    size_t at = r.rfind('@');
    size_t own_at = address.find('@');
    if (at == std::string::npos || own_at == std::string::npos)
        return "";
    if (lower(r.substr(at)) != lower(address.substr(own_at)))
        return "";
    const std::string prefix = lower(address.substr(0, own_at)) + "+";
    if (at <= prefix.size() || lower(r.substr(0, prefix.size())) != prefix)
        return "";
    std::string detail = r.substr(prefix.size(), at - prefix.size());
    for (char& c : detail) {
        if (c == '.')
            c = ' ';
    }
    return detail;
}

std::string header_text(const std::string& text)
{
    const std::string clean = no_controls(text);
    return plain_ascii(clean) ? clean : encoded_words(clean);
}

std::string display_name(const std::string& name)
{
    const std::string clean = no_controls(name);
    if (!plain_ascii(clean))
        return encoded_words(clean);
    std::string out = "\"";
    for (char c : clean) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string message_text(const MailParts& parts)
{
    std::string m;
    m += "From: " + display_name(parts.from_name) + " <" + parts.from_address + ">\n";
    if (!parts.auto_reply)
        m += "Reply-To: " + display_name(parts.from_name) + " <" + parts.from_address + ">\n";
    m += "To: " + parts.to + "\n";
    m += "Subject: " + header_text(parts.subject) + "\n";
    m += "Date: " + parts.date + "\n";
    m += "Message-ID: " + parts.message_id + "\n";
    if (!parts.references.empty()) {
        m += "In-Reply-To: " + parts.references + "\n";
        m += "References: " + parts.references + "\n";
    }
    if (parts.auto_reply)
        m += "Auto-Submitted: auto-replied\n";
    m += "MIME-Version: 1.0\n";
    m += "Content-Type: text/plain; charset=UTF-8\n";
    m += "Content-Transfer-Encoding: 8bit\n";
    m += "\n";
    m += parts.body;
    if (!parts.body.empty() && parts.body.back() != '\n')
        m += "\n";
    return m;
}

std::string message_id(const std::string& seed, const std::string& domain)
{
    uint64_t h = FNV_OFFSET;
    for (unsigned char c : seed) {
        h ^= c;
        h *= FNV_PRIME;
    }
    char digits[17];
    (void)std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(h));
    return std::string("<") + digits + ".postgate@" + domain + ">";
}

std::string record_date(const std::string& date, const std::string& time, long now)
{
    struct tm tm = {};
    int month = two_digits(date, 0), day = two_digits(date, 3), year = two_digits(date, 6);
    int hour = two_digits(time, 0), minute = two_digits(time, 3), second = two_digits(time, 6);
    time_t when = static_cast<time_t>(now);
    if (month >= 1 && day >= 1 && year >= 0 && hour >= 0 && minute >= 0 && second >= 0) {
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_year = year < CENTURY_TURN ? year + 100 : year;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        time_t t = mktime(&tm);
        if (t != static_cast<time_t>(-1))
            when = t;
    }
    struct tm local = {};
    (void)localtime_r(&when, &local);
    char text[64];
    if (strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local) == 0)
        return "Thu, 01 Jan 1970 00:00:00 +0000";
    return text;
}
