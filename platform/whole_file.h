// whole_file - reading a file to its end in one call, the one read loop of
// the programs: from an open descriptor, or from an open DosFile. Reads
// only; a read error is reported by the result, never taken for the end.
#pragma once

#include <string>

#include "dos_file.h"

// read_to_end - DATA becomes every byte from FD's current position to its
// end (reads interrupted by a signal are retried); false on a read error
bool read_to_end(int fd, std::string& data);

// read_to_end - DATA becomes every byte FILE still gives (text mode
// conversions as FILE makes them); false when FILE reports an error
bool read_to_end(DosFile& file, std::string& data);
