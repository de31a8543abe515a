// fuzz_support - what the fuzz targets share: one scratch folder per
// process under $TMPDIR (made on first use, removed with everything in it
// when the process ends normally), whole-file writes and reads there, and
// the check that stops a run when a stated property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// scratch_path - NAME inside the scratch folder; the folder is made on
// the first call, and the process ends when it can't be
std::string scratch_path(const char* name);
// write_file - PATH holds exactly the SIZE bytes of DATA afterwards
void write_file(const std::string& path, const uint8_t* data, size_t size);
// read_file - every byte of PATH
std::string read_file(const std::string& path);
// fail - print WHAT (a constant text) with the two texts GOT and WANT
// shown byte by byte, then abort, which libFuzzer reports as a finding
[[noreturn]] void fail(const char* what, const std::string& got, const std::string& want);
// visible - S with every byte outside printable ASCII written as \xHH
std::string visible(const std::string& s);

}  // namespace fuzz

// FUZZ_CHECK - a property that must hold for every input
#define FUZZ_CHECK(cond, what, got, want) \
    do {                                  \
        if (!(cond))                      \
            fuzz::fail(what, got, want);  \
    } while (0)
