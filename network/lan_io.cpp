// lan_io - locks with a bounded wait, files flushed and closed, and
// folders for the network stand-in; see lan_io.h.
#include "lan_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_lock.h"
#include "server_file.h"

namespace lan_io {

namespace {

// lock_seconds - the seconds lock() waits. A setting that is no whole
// number of seconds counts as the default here: net, postgate and gatectl
// dry-run refuse it before they lock anything, gatectl check reports it
// and gatectl queue waits the default.
int lock_seconds()
{
    int seconds = LOCK_WAIT_DEFAULT;
    (void)lock_wait_setting(seconds);
    return seconds;
}

}  // namespace

std::string reason(const std::string& what)
{
    if (errno == EWOULDBLOCK)
        return what + " is in use by another program; gave up after " + std::to_string(lock_seconds()) + " seconds";
    return what + ": " + std::strerror(errno);
}

// lock - take the exclusive flock on FD within the lock wait, so that a
// lock held by anyone (a network user may hold one on a file it can only
// read) never stalls the caller longer than that
bool lock(int fd)
{
    int err = ::lock_wait(fd, LockMode::exclusive, lock_seconds());
    errno = err;
    return err == 0;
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
