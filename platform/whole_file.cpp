// whole_file - reading a file to its end, and reading and writing runs of
// bytes whole: the loops that every reader and writer of the programs
// shares.
#include "whole_file.h"

#include <cerrno>

#include <unistd.h>

bool read_to_end(int fd, std::string& data)
{
    data.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // On failure data keeps the bytes read before the error, so only the result tells a whole
        // file from a part.
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.append(buf, static_cast<size_t>(n));
    }
}

bool read_to_end(DosFile& file, std::string& data)
{
    data.clear();
    char buf[8192];
    size_t n;
    while ((n = file.read(buf, sizeof buf)) > 0)
        data.append(buf, n);
    // A count of 0 ends the loop whatever its cause, so the error state decides the result.
    return !file.error();
}

bool pread_all(int fd, void* data, size_t n, off_t at)
{
    char* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, at);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended with n bytes still wanted, which counts as failure.
        if (got <= 0)
            return false;
        p += got;
        at += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool write_all(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        // A result of 0 is treated as failure, since retrying with nothing written could loop
        // forever.
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

bool pwrite_all(int fd, const void* data, size_t n, off_t at)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = ::pwrite(fd, p, n, at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        // A short write moves all three together: of 10 bytes at offset 100, a write of 4 leaves 6
        // to go at 104.
        p += done;
        at += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}
