// fuzz_user_list - the user-list lookup (check_addr) over any list and any
// name, against a model of it written from what the list's format says.
// Input: the name, a NUL byte, then the list file's bytes (no NUL: the
// name is the whole input and the list is empty). The list is read in
// binary mode, in pieces of at most 127 bytes that end after a line feed;
// a piece's text ends at its first NUL; it is cut at runs of ";", and it
// names the user when its first field is the name's second word and its
// second field the name's first word, letter case aside.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "net_to_remote.h"
#include "settings.h"

namespace {

constexpr size_t PIECE = 127;

bool white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::vector<std::string> words(const std::string& s)
{
    std::vector<std::string> out;
    std::string word;
    for (char c : s + " ") {
        if (!white(c)) {
            word += c;
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    return out;
}

std::vector<std::string> fields(const std::string& s)
{
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c != ';')
            out.back() += c;
        else if (!out.back().empty())
            out.emplace_back();
    }
    if (out.back().empty())
        out.pop_back();
    return out;
}

// model_found - whether some piece of LIST names NAME
bool model_found(const std::string& name, const std::string& list)
{
    std::vector<std::string> w = words(name);
    std::string fname = w.size() > 0 ? w[0] : "", lname = w.size() > 1 ? w[1] : "";
    size_t pos = 0;
    while (pos < list.size()) {
        std::vector<std::string> f = fields(fuzz::next_piece(list, pos, PIECE));
        using fuzz::folded;
        if (f.size() >= 2 && folded(f[0]) == folded(lname) && folded(f[1]) == folded(fname))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string list_path = fuzz::scratch_path("pcplus.usr");
    const char* text = reinterpret_cast<const char*>(data);
    size_t name_len = strnlen(text, size);
    std::string name(text, name_len);
    size_t list_start = name_len < size ? name_len + 1 : size;
    fuzz::write_file(list_path, data + list_start, size - list_start);
    Settings set;
    fuzz::set_setting(set.userfile_name, list_path);

    bool found = check_addr(set, name.c_str()) == UserCheck::listed;
    bool want = model_found(name, std::string(text + list_start, size - list_start));
    FUZZ_CHECK(found == want, "user list lookup", found ? "found" : "not found", want ? "found" : "not found");
    return 0;
}
