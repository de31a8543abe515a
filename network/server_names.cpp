// server_names - server names as the network stand-in takes them: bare or
// as a server path ("\\\\NAME"), and the folder each names under the
// network root. Reads only the environment.
#include "lan.h"

#include "lan_io.h"
#include "server_path.h"

using namespace lan_io;

std::string bare_server(const std::string& server)
{
    if (server.size() >= 2 && server[0] == '\\' && server[1] == '\\')
        return server.substr(2);
    return server;
}

bool server_name_ok(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

std::string server_folder(const std::string& server)
{
    std::string name = bare_server(server);
    std::string root = lan_root();
    if (root.empty() || !server_name_ok(name))
        return "";
    return root + "/" + upper(name);
}
