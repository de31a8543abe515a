// server_names - server names as the network stand-in takes them: bare or
// as a server path ("\\\\NAME"), and the folder each names under the
// network root. Reads only the environment.
#include "lan.h"

#include "server_path.h"
#include "text_rules.h"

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
        if (c == '/' || c == '\\' || is_control(c))
            return false;
    }
    return true;
}

std::string server_fault(const std::string& name)
{
    if (name.empty())
        return "a server name can't be empty";
    if (name == "." || name == "..")
        return "a server name can't be \".\" or \"..\"";
    for (char c : name) {
        if (c == ' ' || c == '"' || c == '/' || c == '\\' || is_control(c))
            return "a server name must be one word, without blanks, double quotes, slashes, backslashes or control "
                   "characters";
    }
    return "";
}

std::string queue_file(const std::string& server)
{
    std::string folder = server_folder(server);
    return folder.empty() ? "" : folder + "/QUEUE";
}

std::string server_folder(const std::string& server)
{
    std::string name = bare_server(server);
    std::string root = lan_root();
    if (root.empty() || !server_name_ok(name))
        return "";
    return root + "/" + upper_az_text(name);
}
