// version - the project's version, which the build passes in as
// PG_VERSION from the CMake project version, so that every program reports
// the same one.
#include "version.h"

#include <cstring>

#ifndef PG_VERSION
#error "PG_VERSION must be given by the build"
#endif

const char* project_version() { return PG_VERSION; }

const char* long_option(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0)
            return argv[i];
    }
    return nullptr;
}
