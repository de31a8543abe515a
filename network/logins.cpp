// logins - the login table LOGINS under the network root: one
// "SERVER<tab>USER" line per login, in the order of logging in. Opened
// without following a link and never blocking on anything but a regular
// file; locked with an exclusive flock (waited for at most the lock wait)
// while it is changed. A login is appended and synced; a logout writes the
// table anew as LOGINS.NEW and renames it over LOGINS, so a power cut
// leaves the old table or the new one, never a part. Either syncs the
// network root before it returns, so that LOGINS, and the server folder
// that logging in makes, are on disk. Failures are returned with a reason.
#include "lan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "folder_sync.h"
#include "lan_io.h"
#include "server_file.h"
#include "server_path.h"
#include "text_rules.h"
#include "whole_file.h"

using namespace lan_io;

namespace {

// login_key - a server name as logins are matched: a to z as A to Z,
// trailing white space dropped (the gateway drops it from the name it is
// given)
std::string login_key(const std::string& server)
{
    return trim_white_space_right(upper_az_text(bare_server(server)));
}

// Tries of the lock when LOGINS keeps being replaced under it.
constexpr int LOCK_TRIES = 5;

std::string fresh_path()
{
    return lan_root() + "/LOGINS.NEW";
}

// parse_logins - the lines of a login table; a CR before a line's LF is
// not part of the line
std::vector<Login> parse_logins(const std::string& text)
{
    std::vector<Login> logins;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            logins.push_back(Login{line, ""});
        else
            logins.push_back(Login{line.substr(0, tab), line.substr(tab + 1)});
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return logins;
}

// same_file - whether FD is still the file that PATH names: a logout
// that replaced LOGINS while this waited for the lock leaves FD on the old
// table, which no one reads any more
bool same_file(int fd, const std::string& path)
{
    struct stat open_st, named_st;
    return fstat(fd, &open_st) == 0 && fstatat(AT_FDCWD, path.c_str(), &named_st, AT_SYMLINK_NOFOLLOW) == 0 &&
           open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

// make_root - the network root made when missing, and then put on disk
bool make_root()
{
    if (mkdir(lan_root().c_str(), 0777) == 0)
        return sync_folder_of(lan_root());
    return errno == EEXIST;
}

// lock_logins - LOGINS opened for changing (made when missing) and locked,
// the lock taken on the file that LOGINS names once it is had
bool lock_logins(Descriptor& fd)
{
    for (int tries = 0; tries < LOCK_TRIES; ++tries) {
        Descriptor opened(open_in_folder(AT_FDCWD, logins_file(), O_RDWR | O_CREAT, 0666));
        if (!opened.is_open())
            return false;
        if (!lock(opened.get()))
            return false;   // errno is kept: EWOULDBLOCK when the wait ran out
        if (same_file(opened.get(), logins_file())) {
            fd.take(opened);
            return true;
        }
    }
    errno = EWOULDBLOCK;
    return false;
}

// open_logins_locked - LOGINS opened for changing and locked, made when
// missing, and its text read
bool open_logins_locked(Descriptor& fd, std::string& text, std::string& why)
{
    if (lan_root().empty()) {
        why = "LANTASTIC_ROOT names no network";
        return false;
    }
    if (!make_root()) {
        why = reason(lan_root());
        return false;
    }
    Descriptor opened;
    if (!lock_logins(opened) || !read_to_end(opened.get(), text)) {
        why = reason(logins_file());
        return false;
    }
    fd.take(opened);
    return true;
}

// keep_owner - the owner and group of ST given to the file open as FD,
// when this process may do so (root) and they differ, so that a logout by
// root leaves the table writable by whoever owned it
bool keep_owner(int fd, const struct stat& st)
{
    if (geteuid() != 0 || (st.st_uid == 0 && st.st_gid == getegid()))
        return true;
    return fchown(fd, st.st_uid, st.st_gid) == 0;
}

// create_fresh - LOGINS.NEW made anew with exclusive creation and the
// mode and owner of LOGINS (open as OLD); a leftover of that name is
// removed first, which is safe under the lock of LOGINS
bool create_fresh(int old, Descriptor& fd)
{
    struct stat st;
    if (fstat(old, &st) != 0)
        return false;
    fd.reset(open_in_folder(AT_FDCWD, fresh_path(), O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!fd.is_open() && errno == EEXIST && unlinkat(AT_FDCWD, fresh_path().c_str(), 0) == 0)
        fd.reset(open_in_folder(AT_FDCWD, fresh_path(), O_WRONLY | O_CREAT | O_EXCL, 0666));
    return fd.is_open() && keep_owner(fd.get(), st) && fchmod(fd.get(), st.st_mode & 07777) == 0;
}

// replace_logins - TEXT as the whole new login table in place of LOGINS
// (open and locked as OLD): written to LOGINS.NEW, synced, renamed over
// LOGINS and the network root synced; LOGINS stays as it was on failure
bool replace_logins(int old, const std::string& text)
{
    Descriptor fd;
    if (!create_fresh(old, fd))
        return false;
    if (!write_all(fd.get(), text.data(), text.size()) || !finish_file(fd) ||
        renameat(AT_FDCWD, fresh_path().c_str(), AT_FDCWD, logins_file().c_str()) != 0) {
        int err = errno;
        unlinkat(AT_FDCWD, fresh_path().c_str(), 0);
        errno = err;
        return false;
    }
    return sync_folder(lan_root());
}

}  // namespace

std::string logins_file()
{
    return lan_root() + "/LOGINS";
}

std::vector<Login> read_logins()
{
    if (lan_root().empty())
        return {};
    Descriptor fd(open_in_folder(AT_FDCWD, logins_file(), O_RDONLY, 0));
    std::string text;
    if (!fd.is_open() || !read_to_end(fd.get(), text))
        return {};
    return parse_logins(text);
}

bool find_login(const std::string& server, Login& login)
{
    std::string key = login_key(server);
    for (const Login& l : read_logins()) {
        if (login_key(l.server) == key) {
            login = l;
            return true;
        }
    }
    return false;
}

bool add_login(const std::string& server, const std::string& user, bool& already, std::string& why)
{
    already = false;
    std::string name = bare_server(server);
    // The login line keeps the name as given, trailing blanks included, as
    // the redirector reports it; the folder is the server the gateway
    // reaches under that login, whose name has no trailing white space.
    std::string trimmed = trim_white_space_right(name);
    std::string folder = server_folder(trimmed);
    if (folder.empty()) {
        why = lan_root().empty() ? "LANTASTIC_ROOT names no network" : "\\\\" + name + " names no server";
        return false;
    }
    // Both names go into net's command text as one word each.
    if (trimmed.find(' ') != std::string::npos) {
        why = "a server name can't hold a blank";
        return false;
    }
    why = server_fault(trimmed);
    if (!why.empty())
        return false;
    why = name_fault(user, NameUse::login);
    if (!why.empty())
        return false;
    Descriptor fd;
    std::string text;
    if (!open_logins_locked(fd, text, why))
        return false;
    for (const Login& l : parse_logins(text))
        already = already || login_key(l.server) == login_key(name);
    if (!already) {
        std::string line = (text.empty() || text.back() == '\n' ? "" : "\n") + name + "\t" + user + "\n";
        if (lseek(fd.get(), 0, SEEK_END) < 0 || !write_all(fd.get(), line.data(), line.size()) ||
            !finish_file(fd)) {
            why = reason(logins_file());
            return false;
        }
    }
    if (!make_dir(folder)) {
        why = reason(folder);
        return false;
    }
    // One sync of the root puts both LOGINS (when it was just made) and
    // the server folder on disk.
    if (!sync_folder(lan_root())) {
        why = reason(lan_root());
        return false;
    }
    return true;
}

bool remove_login(const std::string& server, std::string& why)
{
    Descriptor fd;
    std::string text;
    if (!open_logins_locked(fd, text, why))
        return false;
    std::string kept;
    bool found = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, stop - start);
        std::vector<Login> one = parse_logins(line);
        if (!one.empty() && login_key(one[0].server) == login_key(server))
            found = true;
        else
            kept += line;
        start = stop;
    }
    if (!found) {
        why = "not logged in to \\\\" + bare_server(server);
        return false;
    }
    if (!replace_logins(fd.get(), kept)) {
        why = reason(logins_file());
        return false;
    }
    return true;
}
