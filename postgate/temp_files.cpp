// temp_files - temporary files that a run holds under an flock, their
// removal when a signal ends the run, and the removal of those a killed
// run left behind. Reads and removes only PG??????.TMP files of the
// current folder; nothing here prints.
#include "temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "temp_file.h"

namespace {

// A run holds at most two at once: the report, and a message's or a
// bounce's file; the table has room to spare.
constexpr int SLOTS = 4;

struct Held {
    char name[13];
    int lock_fd;                       // a descriptor of its own holding the flock
    volatile sig_atomic_t in_use;
};

// The one table of the process, not of a run: the signal handler, which
// is given nothing, must find the files it removes.
Held held[SLOTS];

// hold - remember NAME with the locked descriptor FD; false when full
bool hold(const char* name, int fd)
{
    for (Held& h : held) {
        if (h.in_use)
            continue;
        std::memcpy(h.name, name, sizeof h.name);
        h.name[sizeof h.name - 1] = '\0';
        h.lock_fd = fd;
        h.in_use = 1;
        return true;
    }
    return false;
}

// end_by_signal - remove what the run holds, then die of SIG as a crash would
extern "C" void end_by_signal(int sig)
{
    for (Held& h : held) {
        if (h.in_use)
            ::unlink(h.name);
    }
    (void)::signal(sig, SIG_DFL);
    (void)::raise(sig);
}

// remove_if_stale - remove the regular file NAME when no running program
// holds it; the removal is made while this holds the file's lock, so a
// run that is just starting to use the file can't lose it unseen
bool remove_if_stale(const char* name)
{
    int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                   ::unlink(name) == 0;
    ::close(fd);
    return removed;
}

// EndingSignals - SIGINT, SIGTERM and SIGHUP held back while it lives, so
// that a file is never made without the handlers knowing of it
struct EndingSignals {
    sigset_t old;
    EndingSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~EndingSignals() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;
};

}  // namespace

bool make_temp_file(DosFile& file, char name[13], bool text)
{
    EndingSignals held_back;
    if (!create_temp_file(file, name, text))
        return false;
    // The lock goes on a descriptor of the run's own, so it stays held
    // after the stream is closed for net to read the file.
    int fd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && hold(name, fd))
        return true;
    if (fd >= 0)
        ::close(fd);
    // Without its lock the file is still usable; it is only not protected
    // from the clean-up of a run that starts while this one uses it.
    return true;
}

bool drop_temp_file(const char* name)
{
    bool removed = remove_file(name);
    for (Held& h : held) {
        if (h.in_use && std::strcmp(h.name, name) == 0) {
            h.in_use = 0;
            ::close(h.lock_fd);
        }
    }
    return removed;
}

int remove_stale_temp_files()
{
    DIR* d = ::opendir(".");
    if (!d)
        return 0;
    int removed = 0;
    while (struct dirent* e = ::readdir(d)) {
        if (is_temp_name(e->d_name) && remove_if_stale(e->d_name))
            ++removed;
    }
    ::closedir(d);
    return removed;
}

void install_signal_handlers()
{
    (void)::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = end_by_signal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}
