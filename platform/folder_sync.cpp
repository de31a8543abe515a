// folder_sync - fsync(2) of a folder, by name or by descriptor.
#include "folder_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "descriptor.h"
#include "whole_file.h"

namespace {

// synced - fsync FD and close it, keeping the fsync's errno
bool synced(int fd)
{
    if (fd < 0)
        return false;
    Descriptor owned(fd);
    int rc;
    do
        rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}   // namespace

bool sync_folder(const std::string& dir)
{
    // An empty DIR means the current folder. A failed open hands -1 to synced, which returns false
    // with open's errno intact.
    return synced(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool sync_folder_at(int dir_fd)
{
    return synced(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool sync_folder_of(const std::string& path) { return sync_folder(folder_of(path)); }

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // "/a" gives "/", since the text before its only slash is empty; "x/y/a" gives "x/y".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool replace_whole(const std::string& fresh, const std::string& path, const std::string& data)
{
    (void)::unlink(fresh.c_str());
    Descriptor fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.is_open())
        return false;
    // The umask can take bits from the mode given to open, so fchmod sets it again. The fsync
    // comes before the rename, or a cut could leave PATH naming unwritten data.
    bool ok = ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), data) && ::fsync(fd.get()) == 0;
    int err = errno;
    ok = fd.close() && ok;
    if (ok && ::rename(fresh.c_str(), path.c_str()) == 0)
        return true;
    // If ok still holds, the rename failed and errno is its own; otherwise the value saved before
    // the close counts, with EIO replacing 0.
    err = ok ? errno : (err ? err : EIO);
    (void)::unlink(fresh.c_str());
    errno = err;
    return false;
}
