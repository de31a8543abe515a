// log_socket - sends one datagram to a Unix domain datagram socket, such as
// /dev/log. The socket is made, used and closed within the call and is
// never inherited by a program the caller starts. The datagram is sent
// without waiting: a listener whose queue is full loses it, and the
// caller goes on. Nothing here prints.
#include "log_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool send_log_datagram(const std::string& path, const std::string& data)
{
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t sent;
    do {
        sent = sendto(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&addr),
                      sizeof addr);
    } while (sent < 0 && errno == EINTR);
    int err = errno;
    close(fd);
    errno = err;
    return sent == static_cast<ssize_t>(data.size());
}
