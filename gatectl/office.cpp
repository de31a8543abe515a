// office - what the commands of gatectl read: the login, the alias file in
// the gateway's pieces, the header file, the mail server's accounts and
// queue, and spool files. Every file is opened for reading only, so no
// command changes a byte or wakes a watcher of the store; whether a file
// would open for update is told from its mode, as the gateway's own open
// decides it. The network's files are opened as the gateway opens them:
// nothing below a server folder followed, only regular files, never a
// wait, and a spool file with a second name refused as a link is. Nothing here prints but the one line of load_header_file
// when the header file can't be read.
#include "gatectl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "account_record.h"
#include "alias.h"
#include "dos_file.h"
#include "instring.h"
#include "lan.h"
#include "net_services.h"
#include "server_path.h"
#include "settings.h"
#include "store.h"
#include "text_rules.h"

namespace gatectl {

namespace {

constexpr int LINE_SIZE = 128;          // the gateway's line buffer

// local_file - the host path of NAME and its status; an error text when
// it names nothing that could be opened: only a regular file opens (a
// folder is refused with EISDIR, anything else with ENXIO), and on a
// server the name itself is never followed
std::string local_file(const char* name, std::string& path, struct stat& st)
{
    if (!resolve_name(name, path))
        return std::strerror(ENOENT);
    int found = is_server_path(name) ? lstat(path.c_str(), &st) : stat(path.c_str(), &st);
    if (found != 0)
        return std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return std::strerror(ELOOP);
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode))
        return std::strerror(ENXIO);
    return "";
}

// accounts_server_path - the server path of the mail server's accounts
// file, which is opened as every server file is: nothing followed below
// the server folder, regular files only
std::string accounts_server_path()
{
    return std::string("\\\\") + server_name + "\\LANTASTI.NET\\SYSTEM.NET\\ACCOUNTS";
}

}  // namespace

bool take_server()
{
    return get_server(server_name) == 0;
}

bool read_alias_pieces(std::vector<AliasPiece>& pieces, std::string& why)
{
    pieces.clear();
    DosFile alias;
    if (!alias.open(alias_file, "r")) {
        why = std::strerror(errno);
        return false;
    }
    char buff[LINE_SIZE];
    int line = 1;
    while (alias.gets(buff, sizeof buff)) {
        pieces.push_back({line, buff});
        if (!pieces.back().text.empty() && pieces.back().text.back() == '\n')
            ++line;
    }
    if (alias.error()) {
        why = std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

std::string piece_user(const std::string& piece)
{
    return without_line_end(network_name_field(piece, NETWORK_NAME_SIZE));
}

int first_match(const std::vector<AliasPiece>& pieces, const char* name)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (instring(name, pieces[i].text.c_str()))
            return static_cast<int>(i);
    }
    return -1;
}

bool is_nofwd(const std::string& name) { return same_name_az(name, "NOFWD"); }

bool read_header_file(std::vector<msg_header>& records, long& length, std::string& why)
{
    records.clear();
    DosFile hdr;
    if (!hdr.open(hdrname, "rb") || (length = hdr.size()) < 0) {
        why = std::strerror(errno);
        return false;
    }
    msg_header rec;
    while (read_msg_header(hdr, rec))
        records.push_back(rec);
    if (hdr.error()) {
        why = std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool load_header_file(std::vector<msg_header>& records, long& length)
{
    std::string why;
    if (read_header_file(records, length, why))
        return true;
    std::printf("gatectl: can't read procomm message header file %s: %s\n", hdrname, why.c_str());
    return false;
}

long file_length(const char* name)
{
    std::string path;
    struct stat st {};
    if (!local_file(name, path, st).empty())
        return -1;
    return static_cast<long>(st.st_size);
}

std::string update_refusal(const char* name)
{
    std::string path;
    struct stat st;
    std::string why = local_file(name, path, st);
    if (!why.empty())
        return why;
    if (read_only(path))
        return std::strerror(EACCES);
    if (access(path.c_str(), R_OK | W_OK) != 0)
        return std::strerror(errno);
    return "";
}

std::string read_refusal(const char* name)
{
    DosFile f;
    if (!f.open(name, "rb"))
        return std::strerror(errno);
    return "";
}

bool read_accounts(std::vector<std::string>& names, std::string& why)
{
    names.clear();
    bool no_folder = accounts_path(server_name).empty();
    DosFile f;
    if (no_folder || !f.open(accounts_server_path().c_str(), "rb")) {
        why = no_folder ? "no server folder" : std::strerror(errno);
        return false;
    }
    unsigned char record[ACCOUNT_SIZE];
    while (f.read(record, sizeof record) == sizeof record) {
        std::string name = decode_account(record);
        if (!name.empty())
            names.push_back(name);
    }
    if (f.error()) {
        why = std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool has_account(const std::vector<std::string>& names, const std::string& name)
{
    std::string want = without_line_end(name);
    for (const std::string& n : names) {
        if (same_name_az(n, want))
            return true;
    }
    return false;
}

std::string server_path() { return std::string("\\\\") + server_name; }

bool read_queue(std::vector<QE>& entries, std::string& why)
{
    entries.clear();
    std::vector<std::pair<unsigned, QE>> slots;
    if (!queue_list(server_name, slots, why))
        return false;
    for (const auto& slot : slots)
        entries.push_back(slot.second);
    return true;
}

void tell_if_held(int err)
{
    if (err == EWOULDBLOCK)
        (void)std::fprintf(stderr, "gatectl: %s\n", queue_in_use(server_name).c_str());
}

bool spool_first_line(const QE& entry, std::string& line, bool& got_line, std::string& why)
{
    std::string path = server_path() + entry.QE_spooled_file;
    DosFile f;
    if (!f.open_single_link(path.c_str(), "r")) {
        why = std::strerror(errno);
        return false;
    }
    char buff[LINE_SIZE];
    got_line = f.gets(buff, sizeof buff);
    line = got_line ? buff : "";
    return true;
}

std::string queue_when(const QE& e)
{
    QeStamp s = qe_stamp(e.QE_date, e.QE_time);
    char text[32];
    (void)std::snprintf(text, sizeof text, "%02u/%02u/%02u %02u:%02u:%02u", s.month, s.day, s.year % 100u, s.hour,
                        s.minute, s.second);
    return text;
}

std::string quoted(const std::string& text) { return "\"" + shown(text) + "\""; }

}  // namespace gatectl
