// accounts - a server's accounts file LANTASTI.NET/SYSTEM.NET/ACCOUNTS,
// 128-byte records appended under an exclusive flock, and the rule for the
// user names that logins and accounts may have. The file and its folders
// are never reached through a link. Failures are returned with a reason.
#include "lan.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "account_record.h"
#include "lan_io.h"
#include "server_file.h"
#include "server_path.h"
#include "text_rules.h"

using namespace lan_io;

std::string accounts_path(const std::string& server)
{
    std::string folder = server_folder(server);
    return folder.empty() ? "" : folder + "/LANTASTI.NET/SYSTEM.NET/ACCOUNTS";
}

std::string name_fault(const std::string& name, NameUse use)
{
    const char* what = use == NameUse::account ? "an account name" : "a user name";
    if (name.empty())
        return std::string(what) + " can't be empty";
    for (char c : name) {
        if (c == ' ' || c == '"' || is_control(c))
            return std::string(what) + " must be one word, without blanks, double quotes or control characters";
    }
    if (use == NameUse::account && name.size() > ACCOUNT_NAME_MAX)
        return std::string(what) + " has at most " + std::to_string(ACCOUNT_NAME_MAX) + " characters";
    return "";
}

bool add_account(const std::string& server, const std::string& name, std::string& why)
{
    std::string folder = server_folder(server);
    if (folder.empty()) {
        why = lan_root().empty() ? "LANTASTIC_ROOT names no network" : server + " names no server";
        return false;
    }
    why = name_fault(name, NameUse::account);
    if (!why.empty())
        return false;
    Descriptor dir;
    std::string path = accounts_path(server);
    if (!open_folder(folder, {"LANTASTI.NET", "SYSTEM.NET"}, true, dir)) {
        why = reason(folder + "/LANTASTI.NET/SYSTEM.NET");
        return false;
    }
    unsigned char record[ACCOUNT_SIZE];
    if (!encode_account(name, record)) {
        why = "an account name has at most 127 characters";
        return false;
    }
    Descriptor fd(open_in_folder(dir.get(), "ACCOUNTS", O_WRONLY | O_CREAT | O_APPEND, 0666));
    if (!fd.is_open() || !lock(fd.get()) || !write_all(fd.get(), record, sizeof record) || !finish_file(fd)) {
        why = reason(path);
        return false;
    }
    return true;
}
