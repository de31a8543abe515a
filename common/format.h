// format - printf into a string, of any length. FMT is always one of the
// programs' own formats (never outside text); the compiler checks the
// arguments against it.
#pragma once

#include <string>

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
