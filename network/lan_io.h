// lan_io - what the network stand-in's jobs share: flock with a bounded
// wait, files flushed and closed, and folders under a server reached
// without following a link
// (whole reads and writes are platform/whole_file.h's, the descriptor that
// closes itself platform/descriptor.h's Descriptor).
// Nothing here prints; failures leave errno set.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "descriptor.h"
#include "whole_file.h"

namespace lan_io {

// reason - WHAT, ": " and the system's text for errno; for EWOULDBLOCK,
// which here only a lock not had in time gives, "WHAT is in use by
// another program; gave up after N seconds"
std::string reason(const std::string& what);
// lock - take the exclusive flock on FD, waiting at most the seconds that
// POSTGATE_LOCK_WAIT says (lock_wait_setting, file_lock.h); false with
// errno set, EWOULDBLOCK when the wait ran out
bool lock(int fd);
// make_dir - create DIR unless it is there already
bool make_dir(const std::string& dir);
// finish_file - flush FD to disk and close it; false on any failure
bool finish_file(Descriptor& fd);
// open_folder - the folder PARTS below server folder FOLDER, reached
// without following a link (see server_file.h); MAKE creates what is missing
bool open_folder(const std::string& folder, const std::vector<std::string>& parts, bool make, Descriptor& dir);

}  // namespace lan_io
