// file_lock - advisory locks (flock(2)) that the gateway's programs take
// so that two of them never write the same files at once.
//
// A lock belongs to an open file description: it goes when the file is
// closed or the process ends, so a process that dies leaves no stale lock.
// Nothing here prints; failures are returned as an errno value.
#pragma once

class DosFile;

enum class LockMode { shared, exclusive };

// The seconds a lock is waited for when POSTGATE_LOCK_WAIT is not set, and
// the most it may ask for.
constexpr int LOCK_WAIT_DEFAULT = 60;
constexpr int LOCK_WAIT_MOST = 100000000;

// lock_wait_setting - the seconds every lock of the programs is waited
// for: $POSTGATE_LOCK_WAIT when set, else LOCK_WAIT_DEFAULT; false (and
// SECONDS the default) when the variable holds anything but a whole
// number of seconds up to LOCK_WAIT_MOST. Every program but rollcall
// refuses to start then; rollcall waits the default.
bool lock_wait_setting(int& seconds);

// lock_wait - lock the file open as FD in MODE, trying until the lock is
// had or WAIT_SECONDS have passed (0: one try only; below 0: for ever).
// 0 on success, EWOULDBLOCK when the time ran out, else the errno of flock.
int lock_wait(int fd, LockMode mode, int wait_seconds);

// lock_stream - the same for the file open in F
int lock_stream(DosFile& f, LockMode mode, int wait_seconds);
