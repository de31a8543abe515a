// log_socket - one datagram to a local (Unix domain) datagram socket, the
// way the system log takes its lines.
#pragma once

#include <string>

// send_log_datagram - send DATA as one datagram to the socket at PATH;
// false, errno set, when the socket can't be made or the datagram isn't
// taken (no such socket, no listener, a path too long, a full queue:
// EAGAIN, for the send never waits)
bool send_log_datagram(const std::string& path, const std::string& data);
