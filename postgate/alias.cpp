// alias - the alias file lookup: which network user a remote name reaches.
//
// Each lookup opens alias_file in text mode, reads it from the first line
// in pieces of at most 127 characters (the line feed kept), and closes it
// again, so it always sees the file as it is at that moment. The first
// piece whose text holds the name wins. Only reads; a file that can't be
// opened is simply a miss, and nothing is printed.
#include "alias.h"

#include <cstring>

#include "dos_file.h"
#include "instring.h"
#include "settings.h"

namespace {

// An alias line is read into this many bytes: 127 characters and the NUL.
constexpr int LINE_SIZE = 128;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// copy_first_field - the line's network name: from the first character
// that is not a blank or tab up to the next blank or tab. The line feed is
// no separator, so a name that ends its line keeps it. The copy is cut to
// fit OUT (SIZE bytes with the NUL).
void copy_first_field(const char* line, char* out, size_t size)
{
    if (size == 0)
        return;
    while (is_blank(*line))
        ++line;
    size_t n = 0;
    while (line[n] != '\0' && !is_blank(line[n]) && n + 1 < size) {
        out[n] = line[n];
        ++n;
    }
    out[n] = '\0';
}

}  // namespace

int map_name(const char* s_name, char* u1_name, size_t u1_size)
{
    DosFile alias;
    if (!alias.open(alias_file, "r"))
        return 0;
    char line[LINE_SIZE];
    // gets stops at the end of the file and on a read error alike.
    while (alias.gets(line, sizeof line)) {
        if (u1_name)
            copy_first_field(line, u1_name, u1_size);
        if (instring(s_name, line))
            return 1;
    }
    return 0;
}
