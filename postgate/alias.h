// alias - the alias file lookup: remote user name to network user name.
#pragma once

#include <cstddef>
#include <string>

// map_name - 1 when a line of alias_file holds S_NAME (instring), 0 when
// none does or the file can't be opened. When U1_NAME is given, each line's
// first field is copied into it (cut to U1_SIZE - 1), so after a match it
// holds the matching line's network name.
int map_name(const char* s_name, char* u1_name, size_t u1_size);
// lookup_alias - map_name that tells a failed lookup apart: 1 found, 0
// not found, -1 when the alias file could not be opened, locked or read
// to its end (nothing can then be said about the name)
int lookup_alias(const char* s_name, char* u1_name, size_t u1_size);
// network_name_field - the network name of an alias line piece as the
// lookup copies it into SIZE bytes: from the first character that is not a
// blank or tab up to the next blank or tab, at most SIZE - 1 characters.
// The line feed is no separator, so a name that ends its line keeps it.
std::string network_name_field(const std::string& piece, size_t size);
