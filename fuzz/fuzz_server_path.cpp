// fuzz_server_path - server file names. Input: a flags byte (bit 0: no
// network root is set) and the name (up to a NUL byte). A name that does
// not begin with two backslashes is used as it stands. A server name that
// resolves lies under the network root: the root, "/", then components
// that are none of "", "." and "..", the first of them (the server) with
// no lower-case letter, and no backslash left anywhere. Without a root no
// server name resolves.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "server_path.h"

namespace {

const char ROOT[] = "/srv/lan";

std::vector<std::string> components(const std::string& s)
{
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == '/')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

bool under_root(const std::string& path)
{
    std::string prefix = std::string(ROOT) + "/";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.find('\\') != std::string::npos)
        return false;
    std::vector<std::string> parts = components(path.substr(prefix.size()));
    if (parts.size() < 2)
        return false;
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == "..")
            return false;
    }
    for (char c : parts[0]) {
        if (c >= 'a' && c <= 'z')
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    bool no_root = data[0] & 1;
    std::string name(reinterpret_cast<const char*>(data + 1), strnlen(reinterpret_cast<const char*>(data + 1), size - 1));
    if (no_root)
        unsetenv("LANTASTIC_ROOT");
    else
        setenv("LANTASTIC_ROOT", ROOT, 1);

    std::string path = "unset";
    bool ok = resolve_name(name.c_str(), path);
    bool server = name.size() >= 2 && name[0] == '\\' && name[1] == '\\';
    if (!server) {
        FUZZ_CHECK(ok && path == name, "a local name stands as it is", path, name);
        return 0;
    }
    if (no_root) {
        FUZZ_CHECK(!ok, "no server name resolves without a network root", path, "refused");
        return 0;
    }
    if (ok)
        FUZZ_CHECK(under_root(path), "a resolved server name lies under the network root", path, name);
    return 0;
}
