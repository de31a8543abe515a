// fuzz_control_line - the control line of a spool file's first line.
// Input: the line's text (up to a NUL byte, as the caller's buffer holds
// it). The text is handed over in a buffer of exactly its length and NUL,
// so a read past the line is caught by AddressSanitizer. Properties:
// privacy is 0 or 1; each text field is terminated, at most 30
// characters and does not end in a line end; and a control line written
// from the parsed fields parses to the same fields again.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "net_to_remote.h"

namespace {

constexpr size_t FIELD_CHARS = 30;

// field_ok - terminated within its 31 bytes; shorter than the cut, it
// can't end in a line end (at the cut, a CR from inside the field may)
bool field_ok(const char* field)
{
    size_t n = strnlen(field, FIELD_CHARS + 1);
    return n < FIELD_CHARS ? n == 0 || (field[n - 1] != '\n' && field[n - 1] != '\r') : n == FIELD_CHARS;
}

// ends_in_line_end - a text that a written line would lose its end of
bool ends_in_line_end(const std::string& s)
{
    return !s.empty() && (s.back() == '\n' || s.back() == '\r');
}

// writable - fields that a control line can carry as they are: a field
// that ends in a CR (a cut in the middle of the original line can leave
// one) would lose it, and a subject can't follow an empty name, since a
// run of "!" is one separator
bool writable(const control_line& line)
{
    std::string user = line.remote_user, topic = line.msg_topic;
    return !ends_in_line_end(user) && !ends_in_line_end(topic) && !(user.empty() && !topic.empty());
}

// write_line - the control line a network user would type for LINE
std::string write_line(const control_line& line)
{
    std::string s = std::string("!remote!") + (line.privacy ? "P" : "N") + "!" + line.remote_user;
    if (line.msg_topic[0] != '\0')
        s += std::string("!") + line.msg_topic;
    return s + "!\n";
}

std::string describe(const control_line& line)
{
    return std::to_string(line.privacy) + " [" + line.remote_user + "] [" + line.msg_topic + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t len = strnlen(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<char[]> buff(new char[len + 1]);
    std::memcpy(buff.get(), data, len);
    buff[len] = '\0';

    control_line line;
    std::memset(&line, 0x5A, sizeof line);
    if (!parse_control_line(buff.get(), line))
        return 0;
    std::string line_text(buff.get(), len);
    FUZZ_CHECK(line.privacy == 0 || line.privacy == 1, "privacy is 0 or 1", std::to_string(line.privacy),
               "0 or 1");
    FUZZ_CHECK(field_ok(line.remote_user) && field_ok(line.msg_topic), "fields terminated, 30 characters at most",
               describe(line), line_text);
    if (!writable(line))
        return 0;

    std::string again_text = write_line(line);
    control_line again;
    std::memset(&again, 0xA5, sizeof again);
    FUZZ_CHECK(parse_control_line(again_text.c_str(), again), "a written control line parses", again_text,
               describe(line));
    bool same = again.privacy == line.privacy && std::strcmp(again.remote_user, line.remote_user) == 0 &&
                std::strcmp(again.msg_topic, line.msg_topic) == 0;
    FUZZ_CHECK(same, "a written control line gives the fields it was written from", describe(again),
               describe(line));
    return 0;
}
