// alias - the alias file lookup: remote user name to network user name.
#pragma once

#include <cstddef>
#include <string>

struct Settings;

// How a lookup ended.
enum class AliasLookup {
    found,        // a line holds the name
    not_found,    // no line does
    unreadable,   // the file could not be opened, locked or read to its end
};

// lookup_alias - whether a line of SET's alias file holds S_NAME
// (instring). When U1_NAME is given, each line's first field is copied
// into it (cut to U1_SIZE - 1), so after a match it holds the matching
// line's network name.
AliasLookup lookup_alias(const Settings& set, const char* s_name, char* u1_name, size_t u1_size);
// network_name_field - the network name of an alias line piece as the
// lookup copies it into SIZE bytes: from the first character that is not a
// blank or tab up to the next blank or tab, at most SIZE - 1 characters.
// The line feed is no separator, so a name that ends its line keeps it.
std::string network_name_field(const std::string& piece, size_t size);
