// lan_io - descriptors, whole reads and writes, locks and folders for the
// network stand-in; see lan_io.h.
#include "lan_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server_file.h"

namespace lan_io {

std::string reason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// lock - take the exclusive flock on FD, waiting for it
bool lock(int fd)
{
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// make_dir - create DIR unless it is there already
bool make_dir(const std::string& dir)
{
    return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

// finish_file - flush FD to disk and close it; false on any failure
bool finish_file(Descriptor& fd)
{
    bool ok = fsync(fd.get()) == 0;
    return fd.close() && ok;
}

// open_folder - the folder PARTS below server folder FOLDER, reached
// without following a link (see server_file.h); MAKE creates what is missing
bool open_folder(const std::string& folder, const std::vector<std::string>& parts, bool make, Descriptor& dir)
{
    Descriptor opened(open_server_folder(folder, parts, make));
    if (!opened.is_open())
        return false;
    dir.take(opened);
    return true;
}

}  // namespace lan_io
