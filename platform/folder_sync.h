// folder_sync - a folder's entries on disk. A file that was made, renamed
// or removed survives a power cut only once the folder that holds it is
// synced; every step that a later step relies on calls one of these
// before that later step is taken. A failure is reported by the result
// (errno set), never taken for success.
#pragma once

#include <string>

// sync_folder - the entries of the folder DIR on disk; false when it
// could not be opened or synced
bool sync_folder(const std::string& dir);

// sync_folder_at - the same for the folder open as descriptor DIR_FD (an
// O_PATH descriptor is opened afresh for reading first)
bool sync_folder_at(int dir_fd);

// sync_folder_of - the entries of the folder that holds the file PATH (a
// host path; "." when PATH names no folder)
bool sync_folder_of(const std::string& path);

// folder_of - the folder that holds the file PATH (a host path; "." when
// PATH names no folder)
std::string folder_of(const std::string& path);

// replace_whole - DATA as the file PATH: written first as FRESH (made
// anew, mode 0600, never through a link) and put on disk, then renamed
// over PATH, so that a cut leaves the old file or the new one whole.
// false, errno set and FRESH removed, when any of it failed. The caller
// syncs the folder before the new file counts.
bool replace_whole(const std::string& fresh, const std::string& path, const std::string& data);
