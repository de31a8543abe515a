// fuzz_spool_text - the network-to-remote pass's copy of a spool file into
// the store's message file. Input: the spool file's bytes. As the pass
// does, the file is opened as DOS text, its first line (at most 127
// characters) is read, and spool_text takes the rest. What the stored text
// gets is checked against a model written character by character:
// the text as a DOS reader sees it, each line feed stored as a carriage
// return, except a line feed that makes an empty line, that is one at the
// start of a line (not one right after a piece cut at 95 characters).
#include <cstring>
#include <string>

#include "dos_file.h"
#include "fuzz_support.h"
#include "net_to_remote.h"

namespace {

constexpr size_t FIRST_LINE = 128;
constexpr size_t PIECE = 95;

// after_first_line - TEXT without what gets(buff, 128) takes first
std::string after_first_line(const std::string& text)
{
    size_t end = text.find('\n');
    size_t n = end == std::string::npos ? text.size() : end + 1;
    return text.substr(n < FIRST_LINE - 1 ? n : FIRST_LINE - 1);
}

std::string model_copy(const std::string& text)
{
    std::string out;
    size_t column = 0;          // characters in the current piece
    bool line_start = true;     // the last piece ended a line
    for (char c : text) {
        if (c == '\n') {
            if (!(line_start && column == 0))
                out += '\r';
            line_start = true;
            column = 0;
            continue;
        }
        out += c;
        line_start = false;
        if (++column == PIECE)
            column = 0;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string spool_path = fuzz::scratch_path("0000002A.SPL");
    fuzz::write_file(spool_path, data, size);
    DosFile spool;
    FUZZ_CHECK(spool.open(spool_path.c_str(), "r+"), "open the spool file", "failed", "open");
    char buff[FIRST_LINE];
    spool.gets(buff, sizeof buff);
    std::string why, got;
    FUZZ_CHECK(spool_text(spool, got, why), "spool_text succeeds", why, "");

    std::string want = model_copy(after_first_line(fuzz::dos_reader_view(std::string(reinterpret_cast<const char*>(data), size))));
    FUZZ_CHECK(got == want, "spool text as stored", got, want);
    return 0;
}
