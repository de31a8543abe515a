// fuzz_support - what the fuzz targets share: one scratch folder per
// process under $TMPDIR (made on first use, removed with everything in it
// when the process ends normally), whole-file writes and reads there, the
// check that stops a run when a stated property does not hold, the
// decode-then-encode check of a fixed-size record, and the pieces of the
// models: what a DOS text reader gets, line reads of a bounded size, and
// letter case folded as the C locale folds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

// scratch_path - NAME inside the scratch folder; the folder is made on
// the first call, and the process ends when it can't be
std::string scratch_path(const char* name);
// write_file - PATH holds exactly the SIZE bytes of DATA afterwards
void write_file(const std::string& path, const uint8_t* data, size_t size);
// read_file - every byte of PATH
std::string read_file(const std::string& path);
// set_setting - PATH into the text setting SETTING; the process ends when
// it doesn't fit, since a cut name would be another file (keep $TMPDIR short)
void set_setting(std::string& setting, const std::string& path);
// fail - print WHAT (a constant text) with the two texts GOT and WANT
// shown byte by byte, then abort, which libFuzzer reports as a finding
[[noreturn]] void fail(const char* what, const std::string& got, const std::string& want);
// visible - S with every byte outside printable ASCII written as \xHH
std::string visible(const std::string& s);
// as_bytes - the N bytes at P as a string
std::string as_bytes(const unsigned char* p, size_t n);
// terminated - the text field FIELD of SIZE bytes ends within them
bool terminated(const char* field, size_t size);
// dos_reader_view - the bytes a DOS text-mode reader gets from RAW:
// carriage returns dropped, the first Ctrl-Z ends the text
std::string dos_reader_view(const std::string& raw);
// next_piece - what one line read of at most LIMIT bytes takes from TEXT
// at POS (up to and after a line feed), its text ending at its first NUL;
// POS moves past every byte the read took
std::string next_piece(const std::string& text, size_t& pos, size_t limit);
// folded - S with its letters in upper case, as the C locale's toupper
std::string folded(std::string s);

}  // namespace fuzz

// FUZZ_CHECK - a property that must hold for every input
#define FUZZ_CHECK(cond, what, got, want) \
    do {                                  \
        if (!(cond))                      \
            fuzz::fail(what, got, want);  \
    } while (0)

namespace fuzz {

// check_round_trip - the record of SIZE bytes at the start of DATA (a
// short input padded with zeros, bytes past SIZE not used) decoded into REC
// and encoded again gives the same bytes; WHAT names the check
template <typename Record, size_t Size>
void check_round_trip(const uint8_t* data, size_t size, Record& rec, void (*decode)(const unsigned char*, Record&),
                      void (*encode)(const Record&, unsigned char*), const char* what)
{
    unsigned char in[Size] = {};
    std::memcpy(in, data, size < Size ? size : Size);
    // A field that decode forgot would show as these bytes in the output.
    std::memset(&rec, 0xA5, sizeof rec);
    decode(in, rec);
    unsigned char out[Size];
    std::memset(out, 0x5A, sizeof out);
    encode(rec, out);
    FUZZ_CHECK(std::memcmp(in, out, Size) == 0, what, as_bytes(out, Size), as_bytes(in, Size));
}

}  // namespace fuzz
