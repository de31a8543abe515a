// fuzz_name_matcher - rollcall's one-pass name search (NameFinder)
// against the plain rescan it replaces: instring of every name over every
// text scanned so far. Input: a byte N (taken modulo 64), N names each
// ended by a NUL, then the texts: the rest of the input cut after each
// line feed and at 127 bytes, as an alias file's lines are read, each text
// up to its first NUL. After every text scanned, each name that is not
// empty must be held exactly when instring finds it in some text so far.
// (An empty name is left out of the finder: rollcall appends no line
// for an account without a name.)
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "instring.h"
#include "name_finder.h"

namespace {

constexpr size_t PIECE = 127;

struct input {
    std::string names;                 // each ended by a NUL, as build takes them
    std::vector<std::string> list;     // the same names one by one
    std::vector<std::string> texts;
};

input split(const uint8_t* data, size_t size)
{
    input in;
    if (size == 0)
        return in;
    size_t count = data[0] % 64, pos = 1;
    const char* p = reinterpret_cast<const char*>(data);
    while (in.list.size() < count && pos < size) {
        size_t len = strnlen(p + pos, size - pos);
        in.list.emplace_back(p + pos, len);
        pos += len + 1;
    }
    for (const std::string& name : in.list)
        in.names += name + '\0';
    while (pos < size) {
        size_t n = 0;
        while (pos + n < size && n < PIECE && p[pos + n] != '\n')
            ++n;
        if (pos + n < size && n < PIECE)
            ++n;   // the line feed stays with its line
        std::string piece(p + pos, n);
        in.texts.push_back(piece.substr(0, piece.find('\0')));
        pos += n;
    }
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input in = split(data, size);
    NameFinder finder;
    finder.build(in.names.data(), in.names.size());
    std::vector<bool> found(in.list.size(), false);
    for (const std::string& text : in.texts) {
        finder.scan(text.c_str());
        for (size_t i = 0; i < in.list.size(); ++i) {
            const std::string& name = in.list[i];
            if (name.empty())
                continue;
            found[i] = found[i] || instring(name.c_str(), text.c_str());
            bool held = finder.holds(name.c_str());
            FUZZ_CHECK(held == found[i], "one-pass search agrees with the rescan", name + (held ? ": held" : ": not held"),
                       name + (found[i] ? ": held, last text " + text : ": not held, last text " + text));
        }
    }
    return 0;
}
