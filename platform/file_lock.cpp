// file_lock - flock(2) with a bounded wait, on an open stream or on a file
// of its own. Reads and writes nothing in the locked files.
#include "file_lock.h"

#include "dos_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "text_rules.h"

// pause_briefly - a tenth of a second between two tries of a lock
static void pause_briefly()
{
    struct timespec ts {0, 100L * 1000 * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static double seconds_now()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool lock_wait_setting(int& seconds)
{
    seconds = LOCK_WAIT_DEFAULT;
    const char* v = std::getenv("POSTGATE_LOCK_WAIT");
    if (!v)
        return true;
    uint64_t n = 0;
    if (!parse_decimal(v, LOCK_WAIT_MOST, n))
        return false;
    seconds = static_cast<int>(n);
    return true;
}

int lock_wait(int fd, LockMode mode, int wait_seconds)
{
    int op = (mode == LockMode::shared ? LOCK_SH : LOCK_EX);
    if (wait_seconds < 0) {
        while (flock(fd, op) != 0) {
            if (errno != EINTR)
                return errno;
        }
        return 0;
    }
    double deadline = seconds_now() + wait_seconds;
    for (;;) {
        if (flock(fd, op | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        if (seconds_now() >= deadline)
            return EWOULDBLOCK;
        pause_briefly();
    }
}

int lock_stream(DosFile& f, LockMode mode, int wait_seconds)
{
    int fd = f.descriptor();
    if (fd < 0)
        return EBADF;
    return lock_wait(fd, mode, wait_seconds);
}

int FileLock::acquire(const std::string& name, LockMode mode, int wait_seconds)
{
    release();
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = lock_wait(fd, mode, wait_seconds);
    if (err != 0) {
        ::close(fd);
        return err;
    }
    fd_.reset(fd);
    return 0;
}

void FileLock::release()
{
    fd_.reset();   // closing the descriptor drops the lock
}
