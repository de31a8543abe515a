// whole_file - the one read loop and the one write loop of the programs:
// a file read to its end (from an open descriptor, or from an open
// DosFile), a run of bytes read or written whole at an offset, bytes
// written whole at the file's position. Calls interrupted by a signal are
// retried; a failure is reported by the result (errno set), never taken
// for the end or for success.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "dos_file.h"

// read_to_end - DATA becomes every byte from FD's current position to its
// end (reads interrupted by a signal are retried); false on a read error
bool read_to_end(int fd, std::string& data);

// read_to_end - DATA becomes every byte FILE still gives (text mode
// conversions as FILE makes them); false when FILE reports an error
bool read_to_end(DosFile& file, std::string& data);

// pread_all - N bytes at offset AT of FD into DATA; false on an error or
// when the file ends before them
bool pread_all(int fd, void* data, size_t n, off_t at);

// write_all - N bytes of DATA at FD's position; false unless all went
bool write_all(int fd, const void* data, size_t n);
inline bool write_all(int fd, const std::string& data) { return write_all(fd, data.data(), data.size()); }

// pwrite_all - N bytes of DATA at offset AT of FD; false unless all went
bool pwrite_all(int fd, const void* data, size_t n, off_t at);
