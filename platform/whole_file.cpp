// whole_file - reading a file to its end: the loop that every whole-file
// reader of the programs shares.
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
    return !file.error();
}
