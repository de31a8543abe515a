// folder_sync - fsync(2) of a folder, by name or by descriptor.
#include "folder_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "descriptor.h"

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
    return synced(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool sync_folder_at(int dir_fd)
{
    return synced(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool sync_folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return sync_folder(".");
    return sync_folder(slash == 0 ? "/" : path.substr(0, slash));
}
