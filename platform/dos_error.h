// dos_error - the DOS error code that stands for an errno value.
#pragma once

// dos_error_code - 2 ENOENT, 3 ENOTDIR, 4 EMFILE/ENFILE,
// 5 EACCES/EPERM/EROFS/EISDIR, 31 anything else
int dos_error_code(int err);
