// server_path - where a file name lies on this machine.
//
// A name "\\NAME\REST" names REST on server NAME, which lives under the
// network root $LANTASTIC_ROOT as $LANTASTIC_ROOT/NAME/REST (NAME with a
// to z as A to Z, backslashes in REST turned into slashes). Every other name is used
// as it stands. Reads only the environment.
#pragma once

#include <string>
#include <vector>

// lan_root - the network root directory, empty when none is set
std::string lan_root();

// is_server_path - whether NAME begins with two backslashes
bool is_server_path(const char* name);

// ServerPath - a server path taken apart: the server's folder on this
// machine and the components of REST below it, none empty, "." or ".."
struct ServerPath {
    std::string folder;               // $LANTASTIC_ROOT/NAME
    std::vector<std::string> parts;   // REST, one component each
};

// split_server_path - NAME ("\\NAME\REST") taken apart; false when it names
// no file (no network root, an empty server, ".", "..", a slash in it, an
// empty REST, or an empty, "." or ".." component)
bool split_server_path(const char* name, ServerPath& sp);

// resolve_name - the local path for NAME; false when NAME is a server path
// that names no file
bool resolve_name(const char* name, std::string& path);

// spool_server_path - the server path of spool name SPOOL (QE_spooled_file)
// on server path SERVER ("\\NAME"); false when SPOOL does not begin with a
// backslash, since any other text would change the server it lies on
bool spool_server_path(const std::string& server, const char* spool, std::string& name);
