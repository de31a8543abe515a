// server_path - where a file name lies on this machine.
//
// A name "\\NAME\REST" names REST on server NAME, which lives under the
// network root $LANTASTIC_ROOT as $LANTASTIC_ROOT/NAME/REST (NAME upper
// case, backslashes in REST turned into slashes). Every other name is used
// as it stands. Reads only the environment.
#pragma once

#include <string>

// lan_root - the network root directory, empty when none is set
std::string lan_root();

// resolve_name - the local path for NAME; false when NAME is a server path
// that names no file (a server name that is empty, "." or ".." or holds a
// slash, an empty REST, or an empty, "." or ".." component)
bool resolve_name(const char* name, std::string& path);
