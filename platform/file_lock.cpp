// file_lock - flock(2) with a bounded wait on an open descriptor or
// stream, and the wait's setting. Reads and writes nothing in the locked
// files.
#include "file_lock.h"

#include "dos_file.h"

#include <sys/file.h>
#include <time.h>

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
