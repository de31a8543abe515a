// server_path - server file names under the network root.
#include "server_path.h"

#include <cctype>
#include <cstdlib>

std::string lan_root()
{
    const char* root = std::getenv("LANTASTIC_ROOT");
    return root ? root : "";
}

// component_ok - a path component that names something below its folder
static bool component_ok(const std::string& part)
{
    return !part.empty() && part != "." && part != "..";
}

bool resolve_name(const char* name, std::string& path)
{
    std::string s = name;
    if (s.size() < 2 || s[0] != '\\' || s[1] != '\\') {
        path = s;
        return true;
    }
    size_t cut = s.find('\\', 2);
    if (cut == std::string::npos)
        return false;
    std::string server = s.substr(2, cut - 2);
    std::string rest = s.substr(cut + 1);
    if (!component_ok(server) || server.find('/') != std::string::npos || rest.empty())
        return false;
    std::string root = lan_root();
    if (root.empty())
        return false;
    for (char& c : server)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string local = root + "/" + server;
    size_t start = 0;
    for (;;) {
        size_t end = rest.find_first_of("\\/", start);
        std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!component_ok(part))
            return false;
        local += "/" + part;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    path = local;
    return true;
}
