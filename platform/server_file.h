// server_file - files under a server folder, reached without following
// anything a network user could plant there.
//
// Every network user may write in a server folder, so below it nothing is
// followed: each folder on the way is opened with O_NOFOLLOW, a link (or a
// path below one) fails with ELOOP, and only regular files are opened (a
// FIFO, device or socket fails with ENXIO at once, without blocking; a
// folder with EISDIR). The server folder itself may be a link, which is how
// a second machine sees the same server. A file that nobody may write is
// refused for writing with EACCES, as DOS refuses a read-only file. Nothing
// here prints; failures are returned with errno set.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// open_server_folder - a descriptor (O_PATH) of the folder PARTS below
// server folder FOLDER (PARTS empty: the server folder itself); MAKE
// creates the missing ones (0777 less the umask). -1, errno set, on failure.
int open_server_folder(const std::string& folder, const std::vector<std::string>& parts, bool make);

// open_in_folder - open LEAF in the folder open as DIR with open(2) FLAGS
// (O_NOFOLLOW, O_NOCTTY and O_CLOEXEC added) and MODE, by the rules above;
// O_NONBLOCK is cleared again once the file is known to be regular, unless
// FLAGS asked for it. A descriptor, or -1 with errno set.
int open_in_folder(int dir, const std::string& leaf, int flags, mode_t mode);

// remove_in_folder - delete regular file LEAF in DIR; a link fails with
// ELOOP, a folder with EISDIR, and neither is touched
bool remove_in_folder(int dir, const std::string& leaf);

// open_server_file - open server path NAME ("\\SERVER\REST") by the rules
// above; a name that names no file fails with ENOENT
int open_server_file(const char* name, int flags, mode_t mode);

// remove_server_file - delete the regular file at server path NAME
bool remove_server_file(const char* name);
