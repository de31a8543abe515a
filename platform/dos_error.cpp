// dos_error - errno values as the DOS error codes that messages show.
#include "dos_error.h"

#include <cerrno>

int dos_error_code(int err)
{
    switch (err) {
    case ENOENT:
        return 2;
    case ENOTDIR:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return 5;
    default:
        return 31;
    }
}
