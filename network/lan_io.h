// lan_io - what the network stand-in's jobs share: whole writes, flock,
// and folders under a server reached without following a link (whole reads
// are platform/whole_file.h's read_to_end, the descriptor that closes
// itself platform/descriptor.h's Descriptor).
// Nothing here prints; failures leave errno set.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "descriptor.h"

namespace lan_io {

// reason - WHAT, ": " and the system's text for errno
std::string reason(const std::string& what);
// lock - take the exclusive flock on FD, waiting for it
bool lock(int fd);
// write_all - N bytes of DATA at FD's position; false unless all went
bool write_all(int fd, const void* data, size_t n);
// pwrite_all - N bytes of DATA at offset AT of FD; false unless all went
bool pwrite_all(int fd, const void* data, size_t n, off_t at);
// make_dir - create DIR unless it is there already
bool make_dir(const std::string& dir);
// finish_file - flush FD to disk and close it; false on any failure
bool finish_file(Descriptor& fd);
// open_folder - the folder PARTS below server folder FOLDER, reached
// without following a link (see server_file.h); MAKE creates what is missing
bool open_folder(const std::string& folder, const std::vector<std::string>& parts, bool make, Descriptor& dir);

}  // namespace lan_io
