// server_path - server file names under the network root.
#include "server_path.h"

#include <cstdlib>

#include "text_rules.h"

std::string lan_root()
{
    // getenv gives null for an unset variable, and a std::string can't be built from null.
    const char* root = std::getenv("LANTASTIC_ROOT");
    return root ? root : "";
}

// component_ok - a path component that names something below its folder
static bool component_ok(const std::string& part)
{
    return !part.empty() && part != "." && part != "..";
}

bool is_server_path(const char* name)
{
    return name[0] == '\\' && name[1] == '\\';
}

// split_rest - the components of REST, split at backslashes and slashes;
// false when one is empty, "." or ".."
static bool split_rest(const std::string& rest, std::vector<std::string>& parts)
{
    parts.clear();
    size_t start = 0;
    for (;;) {
        size_t end = rest.find_first_of("\\/", start);
        std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A leading, doubled or trailing separator yields an empty part: "DIR\" gives "DIR", then
        // "", and fails.
        if (!component_ok(part))
            return false;
        parts.push_back(part);
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

bool split_server_path(const char* name, ServerPath& sp)
{
    if (!is_server_path(name))
        return false;
    std::string s = name;
    // The search starts past the two leading backslashes: for "\\SRV\DIR\F" cut is 5, the server
    // "SRV" and the rest "DIR\F".
    size_t cut = s.find('\\', 2);
    if (cut == std::string::npos)
        return false;
    std::string server = s.substr(2, cut - 2);
    // Only a backslash ends the server name, so a slash left in it would add a folder level below
    // the root.
    if (!component_ok(server) || server.find('/') != std::string::npos)
        return false;
    std::string root = lan_root();
    // After a failure here sp.parts may hold the components before the bad one; sp.folder is set
    // only on success.
    if (root.empty() || !split_rest(s.substr(cut + 1), sp.parts))
        return false;
    sp.folder = root + "/" + upper_az_text(server);
    return true;
}

bool resolve_name(const char* name, std::string& path)
{
    if (!is_server_path(name)) {
        // No component check applies here, so a local name may hold "..".
        path = name;
        return true;
    }
    ServerPath sp;
    if (!split_server_path(name, sp))
        return false;
    path = sp.folder;
    for (const std::string& part : sp.parts)
        path += "/" + part;
    return true;
}

bool spool_server_path(const std::string& server, const char* spool, std::string& name)
{
    if (spool[0] != '\\')
        return false;
    name = server + spool;
    return true;
}
