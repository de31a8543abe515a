// server_file - opening, creating and removing files under a server folder
// one component at a time, each folder opened without following a link, so
// that nothing a network user plants there leads outside it. Reads and
// changes only the file asked for; failures are returned with errno set.
#include "server_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "server_path.h"

namespace {

// close_keeping_errno - close FD without losing the errno of the failure
void close_keeping_errno(int fd)
{
    int err = errno;
    ::close(fd);
    errno = err;
}

// kind_error - the errno for something at a name that is not what was
// asked for: ELOOP for a link, EISDIR for a folder, ENXIO for the rest
int kind_error(mode_t mode)
{
    if (S_ISLNK(mode))
        return ELOOP;
    if (S_ISDIR(mode))
        return EISDIR;
    return ENXIO;
}

// folder_error - the errno for something at a name that should be a
// folder: ELOOP for a link, ENOTDIR for the rest
int folder_error(mode_t mode)
{
    return S_ISLNK(mode) ? ELOOP : ENOTDIR;
}

// checked_kind - FD, just opened (or -1 from a failed open), when fstat
// finds it a folder (FOLDER) or else a regular file; otherwise FD is closed
// and -1 returned, errno set by fstat or to the error for what it is
int checked_kind(int fd, bool folder)
{
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = folder ? folder_error(st.st_mode) : kind_error(st.st_mode);
        return -1;
    }
    return fd;
}

// open_subfolder - PART in DIR as a folder, never through a link
int open_subfolder(int dir, const std::string& part, bool make)
{
    if (make && ::mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST)
        return -1;
    return checked_kind(::openat(dir, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC), true);
}

// writes - whether open(2) FLAGS ask for writing
bool writes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) != 0;
}

// leaf_allowed - whether LEAF in DIR may be opened with FLAGS, judged
// before the open so that nothing but a regular file is ever opened (and
// O_TRUNC never reaches a read-only file); a missing LEAF is left to open
bool leaf_allowed(int dir, const std::string& leaf, int flags)
{
    if (flags & O_EXCL)
        return true;   // nothing existing is opened at all
    struct stat st;
    if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) {
        errno = kind_error(st.st_mode);
        return false;
    }
    if (writes(flags) && (st.st_mode & 0222) == 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

// open_parent - the folder that holds the file at server path NAME, and
// the file's own name into LEAF
int open_parent(const char* name, std::string& leaf)
{
    ServerPath sp;
    if (!split_server_path(name, sp)) {
        errno = ENOENT;
        return -1;
    }
    leaf = sp.parts.back();
    sp.parts.pop_back();
    return open_server_folder(sp.folder, sp.parts, false);
}

}  // namespace

int open_server_folder(const std::string& folder, const std::vector<std::string>& parts, bool make)
{
    if (make && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return -1;
    // The server folder itself is followed: it may be a link to a share.
    int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; dir >= 0 && i < parts.size(); ++i) {
        int next = open_subfolder(dir, parts[i], make);
        close_keeping_errno(dir);
        dir = next;
    }
    return dir;
}

int open_in_folder(int dir, const std::string& leaf, int flags, mode_t mode)
{
    if (!leaf_allowed(dir, leaf, flags))
        return -1;
    // Checked again on the open file: the name may have changed since.
    int fd = checked_kind(::openat(dir, leaf.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode),
                          false);
    if (fd < 0)
        return -1;
    if (!(flags & O_NONBLOCK)) {
        int now = ::fcntl(fd, F_GETFL);
        if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
            close_keeping_errno(fd);
            return -1;
        }
    }
    return fd;
}

bool remove_in_folder(int dir, const std::string& leaf)
{
    struct stat st;
    if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = kind_error(st.st_mode);
        return false;
    }
    // unlinkat never follows a link, so even a name swapped for one since
    // the check removes only that link.
    return ::unlinkat(dir, leaf.c_str(), 0) == 0;
}

int open_server_file(const char* name, int flags, mode_t mode)
{
    std::string leaf;
    int dir = open_parent(name, leaf);
    if (dir < 0)
        return -1;
    int fd = open_in_folder(dir, leaf, flags, mode);
    close_keeping_errno(dir);
    return fd;
}

bool remove_server_file(const char* name)
{
    std::string leaf;
    int dir = open_parent(name, leaf);
    if (dir < 0)
        return false;
    bool ok = remove_in_folder(dir, leaf);
    close_keeping_errno(dir);
    return ok;
}
