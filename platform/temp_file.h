// temp_file - fresh temporary files in the current directory.
//
// Names are "PG" + six random characters of A to Z and 0 to 9 + ".TMP"
// (12 characters). The file is created exclusively with mode 0600
// whatever the umask, for it may hold mail, so an existing file or link
// of that name is never opened or followed.
#pragma once

#include "dos_file.h"

// create_temp_file - make a new temporary file, its name into NAME (13
// bytes), open for reading and writing in text or binary mode; on failure
// NAME holds the last name tried
bool create_temp_file(DosFile& file, char name[13], bool text);

// is_temp_name - whether NAME has the form of the names create_temp_file
// gives, so that a run's clean-up and gatectl take the same files for
// temporary ones
bool is_temp_name(const char* name);
