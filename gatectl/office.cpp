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
#include "lan_transport.h"
#include "mail_store.h"
#include "server_path.h"
#include "settings.h"
#include "text_rules.h"

namespace gatectl {

namespace {

constexpr int LINE_SIZE = 128;          // the gateway's line buffer

// local_file - the host path of NAME and its status; an errno value when
// it names nothing that could be opened (0 when it does): only a regular
// file opens (a folder is refused with EISDIR, anything else with ENXIO),
// and on a server the name itself is never followed
int local_file(const std::string& name, std::string& path, struct stat& st)
{
    if (!resolve_name(name.c_str(), path))
        return ENOENT;
    int found = is_server_path(name.c_str()) ? lstat(path.c_str(), &st) : stat(path.c_str(), &st);
    if (found != 0)
        return errno;
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return ENXIO;
    return 0;
}

// accounts_server_path - the server path of the mail server's accounts
// file, which is opened as every server file is: nothing followed below
// the server folder, regular files only
std::string accounts_server_path(const Settings& set)
{
    return server_path(set) + "\\LANTASTI.NET\\SYSTEM.NET\\ACCOUNTS";
}

}  // namespace

bool take_server(Settings& set) { return first_login_server(set.server_name); }

bool read_alias_pieces(const Settings& set, std::vector<AliasPiece>& pieces, std::string& why)
{
    pieces.clear();
    DosFile alias;
    if (!alias.open(set.alias_file.c_str(), "r")) {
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

bool read_header_file(const Settings& set, std::vector<msg_header>& records, long& length, std::string& why)
{
    records.clear();
    DosFile hdr;
    if (!hdr.open(set.hdrname.c_str(), "rb") || (length = hdr.size()) < 0) {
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

bool load_header_file(const Settings& set, std::vector<msg_header>& records, long& length)
{
    std::string why;
    if (read_header_file(set, records, length, why))
        return true;
    std::printf("gatectl: can't read procomm message header file %s: %s\n", set.hdrname.c_str(), why.c_str());
    return false;
}

long file_length(const std::string& name)
{
    std::string path;
    struct stat st {};
    if (local_file(name, path, st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

int update_errno(const std::string& name)
{
    std::string path;
    struct stat st;
    int err = local_file(name, path, st);
    if (err != 0)
        return err;
    if (read_only(path))
        return EACCES;
    return access(path.c_str(), R_OK | W_OK) != 0 ? errno : 0;
}

std::string update_refusal(const std::string& name)
{
    int err = update_errno(name);
    return err == 0 ? "" : std::strerror(err);
}

std::string read_refusal(const std::string& name)
{
    DosFile f;
    if (!f.open(name.c_str(), "rb"))
        return std::strerror(errno);
    return "";
}

bool read_accounts(const Settings& set, std::vector<std::string>& names, std::string& why)
{
    names.clear();
    bool no_folder = accounts_path(set.server_name).empty();
    DosFile f;
    if (no_folder || !f.open(accounts_server_path(set).c_str(), "rb")) {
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

std::string server_path(const Settings& set) { return "\\\\" + set.server_name; }

bool read_queue(const Settings& set, std::vector<QE>& entries, std::string& why)
{
    entries.clear();
    std::vector<std::pair<unsigned, QE>> slots;
    if (!queue_list(set.server_name, slots, why))
        return false;
    for (const auto& slot : slots)
        entries.push_back(slot.second);
    return true;
}

void tell_if_held(const Settings& set, int err)
{
    if (err == EWOULDBLOCK)
        (void)std::fprintf(stderr, "gatectl: %s\n", queue_in_use(set.server_name, set.lock_wait).c_str());
}

bool spool_first_line(const Settings& set, const QE& entry, std::string& line, bool& got_line, std::string& why)
{
    std::string path = server_path(set) + entry.QE_spooled_file;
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
