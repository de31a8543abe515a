// descriptor - Descriptor, the owner of one open file descriptor: it is
// closed when the Descriptor goes away or takes another, so that no way
// out of a function leaves a descriptor open. Touches nothing else.
#pragma once

#include <unistd.h>

#include <cerrno>

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // take - hold OTHER's descriptor instead of this one's
    void take(Descriptor& other)
    {
        reset(other.fd_);
        other.fd_ = -1;
    }
    // close - close now; false when the close reported an error
    bool close()
    {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    // reset - close the descriptor held, if any, and hold FD (below 0:
    // none) instead; errno is left as it was, so that a caller can still
    // report the failure that made it let go
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};
