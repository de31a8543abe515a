// fuzz_dos_text - DOS streams over any file bytes and any sequence of
// reads. Input: a flags byte (bit 0: binary mode; bit 1: write the bytes
// instead of reading them), a count N, N operations of two bytes (kind,
// size), then the file's bytes. Reading: every byte that getc, read and
// gets hand out, in order, with a drain by getc at the end, is exactly the
// file as a DOS reader sees it (text mode: carriage returns dropped, the
// first Ctrl-Z ends the file and it stays ended; binary: unchanged);
// gets takes at most size-1 bytes up to a line feed into a buffer of
// exactly size bytes and terminates it; a rewind starts over. Writing:
// the file holds the bytes written, each "\n" as CR LF in text mode.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "dos_file.h"
#include "fuzz_support.h"

namespace {

enum op_kind { OP_GETC, OP_READ, OP_GETS, OP_REWIND, OP_KINDS };

struct input {
    bool binary = false;
    bool writes = false;
    std::string ops;     // pairs of bytes: kind, size
    std::string bytes;   // the file's bytes, or those to write
};

input split(const uint8_t* data, size_t size)
{
    input in;
    if (size < 2)
        return in;
    in.binary = data[0] & 1;
    in.writes = data[0] & 2;
    size_t ops_len = 2 * static_cast<size_t>(data[1]);
    if (ops_len > size - 2)
        ops_len = (size - 2) & ~static_cast<size_t>(1);
    in.ops.assign(reinterpret_cast<const char*>(data + 2), ops_len);
    in.bytes.assign(reinterpret_cast<const char*>(data + 2 + ops_len), size - 2 - ops_len);
    return in;
}

// reader_view - what a DOS reader of the file gets
std::string reader_view(const std::string& raw, bool binary)
{
    return binary ? raw : fuzz::dos_reader_view(raw);
}

// do_gets - one gets of SIZE bytes, checked against the model at POS
void do_gets(DosFile& f, const std::string& want, size_t& pos, int size)
{
    std::unique_ptr<char[]> buf(new char[size > 0 ? size : 1]);
    buf[0] = 'Q';
    bool got = f.gets(buf.get(), size);
    if (size <= 0) {
        FUZZ_CHECK(!got && buf[0] == 'Q', "gets with no room reads nothing", std::string(1, buf[0]), "Q");
        return;
    }
    size_t n = 0;
    while (n + 1 < static_cast<size_t>(size) && pos + n < want.size() && want[pos + n] != '\n')
        ++n;
    if (n + 1 < static_cast<size_t>(size) && pos + n < want.size())
        ++n;   // the line feed itself
    std::string expect = want.substr(pos, n);
    FUZZ_CHECK(got == (n > 0), "gets result", got ? "true" : "false", n > 0 ? "true" : "false");
    FUZZ_CHECK(std::memcmp(buf.get(), expect.data(), n) == 0 && buf[n] == '\0', "gets text",
               std::string(buf.get(), n + 1), expect + '\0');
    pos += n;
}

void do_read(DosFile& f, const std::string& want, size_t& pos, size_t size)
{
    std::unique_ptr<char[]> buf(new char[size ? size : 1]);
    size_t got = f.read(buf.get(), size);
    std::string expect = want.substr(pos, size);
    FUZZ_CHECK(std::string(buf.get(), got) == expect, "read", std::string(buf.get(), got), expect);
    pos += got;
}

void do_getc(DosFile& f, const std::string& want, size_t& pos)
{
    int c = f.getc();
    int expect = pos < want.size() ? static_cast<unsigned char>(want[pos]) : EOF;
    FUZZ_CHECK(c == expect, "getc", std::to_string(c), std::to_string(expect));
    if (c != EOF)
        ++pos;
}

void check_reads(const input& in)
{
    static const std::string path = fuzz::scratch_path("text.in");
    fuzz::write_file(path, reinterpret_cast<const uint8_t*>(in.bytes.data()), in.bytes.size());
    DosFile f;
    FUZZ_CHECK(f.open(path.c_str(), in.binary ? "rb" : "r"), "open for reading", "failed", "open");
    std::string want = reader_view(in.bytes, in.binary);
    size_t pos = 0;
    for (size_t i = 0; i + 1 < in.ops.size(); i += 2) {
        int kind = static_cast<unsigned char>(in.ops[i]) % OP_KINDS;
        int n = static_cast<unsigned char>(in.ops[i + 1]);
        if (kind == OP_GETC)
            do_getc(f, want, pos);
        else if (kind == OP_READ)
            do_read(f, want, pos, static_cast<size_t>(n));
        else if (kind == OP_GETS)
            do_gets(f, want, pos, n);
        else {
            f.rewind();
            pos = 0;
        }
    }
    while (pos < want.size())
        do_getc(f, want, pos);
    do_getc(f, want, pos);
    do_getc(f, want, pos);   // an ended file stays ended, whatever follows a Ctrl-Z
    FUZZ_CHECK(f.eof() && !f.error(), "end of file, no error", f.error() ? "error" : "not at end", "end");
    FUZZ_CHECK(f.close(), "close after reading", "failed", "closed");
}

void check_writes(const input& in)
{
    static const std::string path = fuzz::scratch_path("text.out");
    DosFile f;
    FUZZ_CHECK(f.open(path.c_str(), in.binary ? "wb" : "w"), "open for writing", "failed", "open");
    // The ops bytes give the sizes of the writes; what is left goes at once.
    size_t pos = 0;
    for (size_t i = 1; i < in.ops.size() && pos < in.bytes.size(); i += 2) {
        size_t n = std::min(static_cast<size_t>(static_cast<unsigned char>(in.ops[i])), in.bytes.size() - pos);
        FUZZ_CHECK(n == 1 ? f.putc(in.bytes[pos]) : f.write(in.bytes.data() + pos, n), "write", "failed", "written");
        pos += n;
    }
    FUZZ_CHECK(f.write(in.bytes.data() + pos, in.bytes.size() - pos), "write", "failed", "written");
    FUZZ_CHECK(f.close(), "close after writing", "failed", "closed");
    std::string want;
    for (char c : in.bytes) {
        if (c == '\n' && !in.binary)
            want += '\r';
        want += c;
    }
    std::string got = fuzz::read_file(path);
    FUZZ_CHECK(got == want, "file as written", got, want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input in = split(data, size);
    if (in.writes)
        check_writes(in);
    else
        check_reads(in);
    return 0;
}
