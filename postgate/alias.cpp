// alias - the alias file lookup: which network user a remote name reaches.
//
// Each lookup opens alias_file in text mode, reads it from the first line
// in pieces of at most 127 characters (the line feed kept), and closes it
// again, so it always sees the file as it is at that moment. The first
// piece whose text holds the name wins. Each lookup holds a shared flock on
// the alias file, so it never reads a line that rollcall (which holds an
// exclusive one while it updates) has only half written. Only reads and
// prints nothing; map_name takes a file that can't be read as a miss,
// lookup_alias tells it apart.
#include "alias.h"

#include <cstdio>

#include "dos_file.h"
#include "file_lock.h"
#include "mail_store.h"
#include "instring.h"
#include "settings.h"
#include "text_rules.h"

namespace {

// An alias line is read into this many bytes: 127 characters and the NUL.
constexpr int LINE_SIZE = 128;

// copy_first_field - the line's network name into OUT (SIZE bytes with
// the NUL), as network_name_field cuts it
void copy_first_field(const char* line, char* out, size_t size)
{
    if (size == 0)
        return;
    (void)std::snprintf(out, size, "%s", network_name_field(line, size).c_str());
}

}  // namespace

std::string network_name_field(const std::string& piece, size_t size)
{
    size_t start = 0;
    while (start < piece.size() && is_blank(piece[start]))
        ++start;
    size_t end = start;
    while (end < piece.size() && !is_blank(piece[end]) && end - start + 1 < size)
        ++end;
    return piece.substr(start, end - start);
}

int lookup_alias(const char* s_name, char* u1_name, size_t u1_size)
{
    DosFile alias;
    if (!alias.open(alias_file, "r"))
        return -1;
    int wait = 60;
    (void)lock_wait_setting(wait);
    if (lock_stream(alias, LockMode::shared, wait) != 0)
        return -1;
    char line[LINE_SIZE];
    // gets stops at the end of the file and on a read error alike.
    while (alias.gets(line, sizeof line)) {
        if (u1_name)
            copy_first_field(line, u1_name, u1_size);
        if (instring(s_name, line))
            return 1;
    }
    return alias.error() ? -1 : 0;
}

int map_name(const char* s_name, char* u1_name, size_t u1_size)
{
    return lookup_alias(s_name, u1_name, u1_size) == 1 ? 1 : 0;
}
