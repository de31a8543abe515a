// fuzz_alias - the alias lookup (lookup_alias) over any alias file, any name
// and any size of the caller's buffer, against a model written from what
// the file's format says. Input: one byte that picks the buffer (0: none,
// else its size, 1 to 64 bytes), the name, a NUL byte, then the alias
// file's bytes. The file is read as DOS text (carriage returns dropped,
// the first Ctrl-Z ends it) in pieces of at most 127 characters that end
// after a line feed; a piece's text ends at its first NUL; the first piece
// that holds the name (letter case aside) wins, and the buffer gets that
// piece's first field, cut to fit; after a miss it holds the last piece's.
// The buffer is exactly its size on the heap, so a copy past it is caught.
#include <cstring>
#include <memory>
#include <string>

#include "alias.h"
#include "fuzz_support.h"
#include "settings.h"

namespace {

constexpr size_t PIECE = 127;
constexpr char UNTOUCHED = 'Q';

// first_field - from the first byte that is no blank or tab to the next
std::string first_field(const std::string& s)
{
    size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    size_t end = s.find_first_of(" \t", start);
    return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct lookup {
    bool found = false;
    bool any_piece = false;
    std::string field;   // the first field of the piece last read
};

lookup model_lookup(const std::string& name, const std::string& text)
{
    lookup r;
    size_t pos = 0;
    while (pos < text.size()) {
        std::string piece = fuzz::next_piece(text, pos, PIECE);
        r.any_piece = true;
        r.field = first_field(piece);
        if (fuzz::folded(piece).find(fuzz::folded(name)) != std::string::npos) {
            r.found = true;
            break;
        }
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string alias_path = fuzz::scratch_path("alias.dat");
    if (size == 0)
        return 0;
    size_t u1_size = data[0] % 65;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t rest = size - 1;
    size_t name_len = strnlen(text, rest);
    std::string name(text, name_len);
    size_t file_start = name_len < rest ? name_len + 1 : rest;
    fuzz::write_file(alias_path, data + 1 + file_start, rest - file_start);
    Settings set;
    fuzz::set_setting(set.alias_file, alias_path);

    std::unique_ptr<char[]> u1(u1_size ? new char[u1_size] : nullptr);
    if (u1)
        std::memset(u1.get(), UNTOUCHED, u1_size);
    bool found = lookup_alias(set, name.c_str(), u1.get(), u1_size) == AliasLookup::found;

    lookup want = model_lookup(name, fuzz::dos_reader_view(std::string(text + file_start, rest - file_start)));
    FUZZ_CHECK(found == want.found, "alias lookup result", found ? "found" : "not found",
               want.found ? "found" : "not found");
    if (!u1)
        return 0;
    if (!want.any_piece) {
        bool untouched = std::string(u1.get(), u1_size) == std::string(u1_size, UNTOUCHED);
        FUZZ_CHECK(untouched, "alias lookup leaves the name alone when the file holds no line",
                   std::string(u1.get(), u1_size), std::string(u1_size, UNTOUCHED));
        return 0;
    }
    std::string want_name = want.field.substr(0, u1_size - 1);
    bool terminated = std::memchr(u1.get(), '\0', u1_size) != nullptr;
    FUZZ_CHECK(terminated && want_name == u1.get(), "alias lookup network name",
               std::string(u1.get(), terminated ? std::strlen(u1.get()) : u1_size), want_name);
    return 0;
}
