// fuzz_convert_text - the remote-to-network pass's conversion of a message
// text. Input: the text. Checked against a model: a carriage return
// becomes a newline, a line feed is dropped, every other byte is kept and
// counts one column, and a space that is the 61st or a later character of
// its line ends the line after it, however long the line (a text has up
// to 65535 bytes; one seed has a line of 33000).
#include <string>

#include "fuzz_support.h"
#include "remote_to_net.h"

namespace {

constexpr long LINE_LIMIT = 60;

std::string model_convert(const std::string& raw)
{
    std::string out;
    long column = 0;
    for (char c : raw) {
        if (c == '\r') {
            out += '\n';
            column = 0;
        } else if (c != '\n') {
            out += c;
            if (++column > LINE_LIMIT && c == ' ') {
                out += '\n';
                column = 0;
            }
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string raw(reinterpret_cast<const char*>(data), size);
    std::string got = convert_text(raw);
    std::string want = model_convert(raw);
    FUZZ_CHECK(got == want, "60-column conversion", got, want);
    return 0;
}
