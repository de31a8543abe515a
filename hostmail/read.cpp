// read - show one message of the store: its header fields, then its text
// with line ends made readable (CR, CR LF and LF each one newline, other
// control bytes shown as ^X). Reads the header file and the message file.
// A message number that is not in the store, or a file that can't be
// read, ends the command with status 1; so does a text that runs past the
// end of the message file, after what there is has been shown.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dos_file.h"
#include "hostmail.h"
#include "text_rules.h"

namespace {

// parse_number - S as a message number, -32768 to 32767: white space
// before it allowed, then an optional sign and decimal digits alone;
// false otherwise
bool parse_number(const std::string& s, int& n)
{
    size_t at = 0;
    while (at < s.size() && is_white_space(s[at]))
        ++at;
    bool negative = at < s.size() && s[at] == '-';
    if (at < s.size() && (s[at] == '-' || s[at] == '+'))
        ++at;
    uint64_t v = 0;
    if (!parse_decimal(s.substr(at), negative ? 32768 : 32767, v))
        return false;
    n = negative ? -static_cast<int>(v) : static_cast<int>(v);
    return true;
}

// status_words - the status byte in hex and the names of its known bits
std::string status_words(uint8_t status)
{
    char hex[8];
    (void)std::snprintf(hex, sizeof hex, "0x%02X", status);
    std::string words;
    if (status & MSG_FORWARDED)
        words += ", forwarded";
    if (status & MSG_PRIVATE)
        words += ", private";
    if (status & MSG_HELD)
        words += ", bit 0x02";
    return std::string(hex) + (words.empty() ? "" : " (" + words.substr(2) + ")");
}

// readable_text - TEXT with every line end as one newline and other
// control bytes (tab excepted) in caret form; ends with a newline
std::string readable_text(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += '\n';
        } else if (c == '\n' || c == '\t' || !is_control(static_cast<char>(c))) {
            out += static_cast<char>(c);
        } else {
            out += caret_form(static_cast<char>(c));
        }
    }
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out;
}

// read_message_text - the MSG_LEN bytes at BYTE_OFFSET of the message file
// into TEXT; false when the file can't be read, and when it ends early
// (TEXT then holds what there is)
bool read_message_text(const std::string& msg_name, const msg_header& rec, std::string& text)
{
    DosFile msg;
    if (!msg.open(msg_name.c_str(), "rb"))
        return fail("can't open " + msg_name + ": " + system_reason()), false;
    if (!msg.seek(static_cast<long>(rec.byte_offset), SEEK_SET))
        return fail("can't read " + msg_name + ": " + system_reason()), false;
    text.assign(rec.msg_len, '\0');
    size_t got = rec.msg_len ? msg.read(&text[0], text.size()) : 0;
    text.resize(got);
    if (msg.error())
        return fail("can't read " + msg_name + ": " + system_reason()), false;
    if (got < rec.msg_len)
        return fail("the text of message " + std::to_string(rec.msg_num) + " runs past the end of " +
                    msg_name + " (" + std::to_string(got) + " of " + std::to_string(rec.msg_len) +
                    " bytes there)"),
               false;
    return true;
}

void print_message(const msg_header& rec, const std::string& text)
{
    std::printf("Number:  %d\n", rec.msg_num);
    std::printf("Status:  %s\n", status_words(rec.status).c_str());
    std::printf("Date:    %s %s\n", field_text(rec.date, 8).c_str(), field_text(rec.time, 8).c_str());
    std::printf("From:    %s\n", field_text(rec.sender, 31).c_str());
    std::printf("To:      %s\n", field_text(rec.recip, 31).c_str());
    std::printf("Subject: %s\n", field_text(rec.subj, 31).c_str());
    std::printf("\n%s", readable_text(text).c_str());
}

}  // namespace

// Every record with the number is shown, since numbers follow the last
// record and so may repeat in a store that was edited by hand.
int read_command(const StoreFiles& files, const Args& args)
{
    int num = 0;
    if (args.size() != 1)
        return usage_error("read needs one message number");
    if (!parse_number(args[0], num))
        return usage_error("\"" + args[0] + "\" is not a message number");
    StoreLock lock;
    bool created = false;
    if (int locked = lock_store(files, LockMode::shared, false, lock, created))
        return locked;
    int shown = 0, status = EXIT_SUCCESS;
    bool read = for_each_header(files.hdr, [&](const msg_header& rec) {
        if (rec.msg_num != num)
            return;
        std::string text;
        if (!read_message_text(files.msg, rec, text))
            status = EXIT_FAILURE;
        if (shown++ > 0)
            std::printf("\n");
        print_message(rec, text);
    });
    if (!read)
        return EXIT_FAILURE;
    if (shown == 0)
        return fail("there is no message " + args[0] + " in " + files.hdr);
    return std::fflush(stdout) == 0 ? status : EXIT_FAILURE;
}
