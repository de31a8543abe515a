// accounts - a server's accounts file LANTASTI.NET/SYSTEM.NET/ACCOUNTS,
// 128-byte records appended and synced under an exclusive flock (waited
// for at most the lock wait), and the rule for the user names that logins
// and accounts may have. The first record also syncs the folders that hold
// the file, so that a file or folder just made is on disk. The file and
// its folders are never reached through a link. Failures are returned
// with a reason.
#include "lan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "account_record.h"
#include "folder_sync.h"
#include "lan_io.h"
#include "server_file.h"
#include "server_path.h"
#include "text_rules.h"

using namespace lan_io;

namespace {

// sync_holders - LANTASTI.NET/SYSTEM.NET, LANTASTI.NET and the server
// folder FOLDER synced, innermost first: what a first account record
// relies on having made
bool sync_holders(const std::string& folder)
{
    const std::vector<std::string> parts = {"LANTASTI.NET", "SYSTEM.NET"};
    for (size_t n = parts.size() + 1; n-- > 0;) {
        Descriptor dir;
        std::vector<std::string> path(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(n));
        if (!open_folder(folder, path, false, dir) || !sync_folder_at(dir.get()))
            return false;
    }
    return true;
}

// append_record - RECORD appended to the accounts file open as FD, locked
// and synced; the folders that hold it are synced after the first record
bool append_record(Descriptor& fd, const std::string& folder, const unsigned char* record, size_t size)
{
    struct stat st;
    if (!fd.is_open() || !lock(fd.get()) || fstat(fd.get(), &st) != 0)
        return false;
    bool first = st.st_size == 0;
    if (!write_all(fd.get(), record, size) || !finish_file(fd))
        return false;
    return !first || sync_holders(folder);
}

}  // namespace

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
    if (!append_record(fd, folder, record, sizeof record)) {
        why = reason(path);
        return false;
    }
    return true;
}
