// dos_file - DOS text and binary streams over the system's files.
//
// The file itself is always opened without translation; text mode is done
// here, byte by byte: on reading, carriage returns are dropped and a Ctrl-Z
// ends the file for good (until a rewind or seek); on writing, "\n" becomes
// CR LF. Switching between reading and writing on one stream is done with
// the positioning call that the C library requires in between. A file
// without any write permission is read-only, as under DOS: opening it for
// writing fails with EACCES even for the super-user.
#include "dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "server_file.h"
#include "server_path.h"

namespace {
constexpr int OP_NONE = 0;
constexpr int OP_READ = 1;
constexpr int OP_WRITE = 2;
constexpr int CTRL_Z = 0x1A;
}  // namespace

DosFile::~DosFile() { close(); }

DosFile::DosFile(DosFile&& other) noexcept
    : fp_(other.fp_), text_(other.text_), ctrl_z_(other.ctrl_z_), last_op_(other.last_op_), failed_(other.failed_),
      write_failed_(other.write_failed_)
{
    other.fp_ = nullptr;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept
{
    if (this != &other) {
        close();
        fp_ = other.fp_;
        text_ = other.text_;
        ctrl_z_ = other.ctrl_z_;
        last_op_ = other.last_op_;
        failed_ = other.failed_;
        write_failed_ = other.write_failed_;
        other.fp_ = nullptr;
    }
    return *this;
}

// binary_mode - the C library mode for a DOS mode: "r+", "r+b" -> "r+b"
static bool binary_mode(const char* mode, std::string& out, bool& text)
{
    if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')
        return false;
    bool plus = std::strchr(mode + 1, '+') != nullptr;
    text = std::strchr(mode + 1, 'b') == nullptr;
    out = std::string(1, mode[0]) + (plus ? "+b" : "b");
    return true;
}

// is_directory - whether the open stream FP is a folder
static bool is_directory(FILE* fp)
{
    struct stat st;
    return ::fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode);
}

bool read_only(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
}

// open_flags - the open(2) flags of C library mode CMODE ("r+b" and so on)
static int open_flags(const std::string& cmode)
{
    bool plus = cmode.find('+') != std::string::npos;
    switch (cmode[0]) {
    case 'r':
        return plus ? O_RDWR : O_RDONLY;
    case 'w':
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    default:
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    }
}

// open_stream - the stream for NAME in C library mode CMODE. A server path
// is opened by the rules of server_file.h (nothing followed, regular files
// only); any other name as the C library opens it, a file that nobody may
// write refused for writing. The stream is closed in the programs that are
// run (net), which have no business with the store or the report.
static FILE* open_stream(const char* name, const std::string& cmode)
{
    if (!is_server_path(name)) {
        bool writes = cmode[0] != 'r' || cmode.find('+') != std::string::npos;
        if (writes && read_only(name)) {
            errno = EACCES;
            return nullptr;
        }
        return std::fopen(name, (cmode + "e").c_str());
    }
    int fd = open_server_file(name, open_flags(cmode), 0666);
    if (fd < 0)
        return nullptr;
    FILE* fp = fdopen(fd, cmode.c_str());
    if (!fp) {
        int err = errno;
        ::close(fd);
        errno = err;
    }
    return fp;
}

bool DosFile::open(const char* name, const char* mode)
{
    close();
    std::string cmode;
    bool text = false;
    if (!binary_mode(mode, cmode, text)) {
        errno = EINVAL;
        return false;
    }
    fp_ = open_stream(name, cmode);
    if (!fp_)
        return false;
    if (is_directory(fp_)) {
        // A folder is no file under DOS: refuse it as DOS does (access
        // denied), instead of giving a stream whose every read fails.
        (void)std::fclose(fp_);
        fp_ = nullptr;
        errno = EISDIR;
        return false;
    }
    return start(text);
}

bool DosFile::create_new(const char* name, bool text)
{
    close();
    int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = is_server_path(name) ? open_server_file(name, flags, 0600) : ::open(name, flags, 0600);
    if (fd < 0)
        return false;
    fp_ = fdopen(fd, "w+b");
    if (!fp_) {
        int err = errno;
        ::close(fd);
        remove_file(name);
        errno = err;
        return false;
    }
    return start(text);
}

// start - the state of a stream just opened: TEXT or binary mode, nothing
// read or written yet, no Ctrl-Z met and no failure; true
bool DosFile::start(bool text)
{
    text_ = text;
    ctrl_z_ = false;
    last_op_ = OP_NONE;
    failed_ = false;
    return true;
}

bool DosFile::close()
{
    if (!fp_)
        return true;
    bool ok = !failed_ && !write_failed_ && !std::ferror(fp_);
    if (std::fclose(fp_) != 0)
        ok = false;
    fp_ = nullptr;
    write_failed_ = false;
    return ok;
}

// prepare - make the stream ready for OP; a read after a write (or the
// reverse) needs a positioning call in between
bool DosFile::prepare(int op)
{
    if (!fp_)
        return false;
    if (last_op_ != OP_NONE && last_op_ != op) {
        // A switch that fails leaves the stream in error, so that a loop
        // testing eof() and error() stops instead of retrying for ever.
        if (std::fseek(fp_, 0, SEEK_CUR) != 0) {
            failed_ = true;
            return false;
        }
    }
    last_op_ = op;
    return true;
}

int DosFile::getc()
{
    if (!prepare(OP_READ) || ctrl_z_)
        return EOF;
    for (;;) {
        int c = std::fgetc(fp_);
        if (!text_ || c == EOF)
            return c;
        if (c == '\r')
            continue;
        if (c == CTRL_Z) {
            ctrl_z_ = true;
            return EOF;
        }
        return c;
    }
}

size_t DosFile::read(void* buf, size_t n)
{
    if (!prepare(OP_READ))
        return 0;
    if (!text_)
        return std::fread(buf, 1, n, fp_);
    unsigned char* out = static_cast<unsigned char*>(buf);
    size_t got = 0;
    while (got < n) {
        int c = getc();
        if (c == EOF)
            break;
        out[got++] = static_cast<unsigned char>(c);
    }
    return got;
}

bool DosFile::gets(char* buf, int n)
{
    if (n <= 0)
        return false;
    int got = 0;
    while (got < n - 1) {
        int c = getc();
        if (c == EOF)
            break;
        buf[got++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buf[got] = '\0';
    return got > 0;
}

bool DosFile::write(const void* buf, size_t n)
{
    if (!prepare(OP_WRITE))
        return false;
    const char* in = static_cast<const char*>(buf);
    if (!text_)
        return std::fwrite(in, 1, n, fp_) == n;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (in[i] != '\n')
            continue;
        if (std::fwrite(in + start, 1, i - start, fp_) != i - start || std::fputs("\r\n", fp_) == EOF)
            return false;
        start = i + 1;
    }
    return std::fwrite(in + start, 1, n - start, fp_) == n - start;
}

bool DosFile::puts(const char* s) { return write(s, std::strlen(s)); }

bool DosFile::putc(int c)
{
    char ch = static_cast<char>(c);
    return write(&ch, 1);
}

bool DosFile::printf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    bool ok = vprintf(fmt, ap);
    va_end(ap);
    return ok;
}

bool DosFile::vprintf(const char* fmt, va_list ap)
{
    va_list ap2;
    va_copy(ap2, ap);
    int len = std::vsnprintf(nullptr, 0, fmt, ap);
    if (len < 0) {
        va_end(ap2);
        return false;
    }
    std::vector<char> text(static_cast<size_t>(len) + 1);
    (void)std::vsnprintf(text.data(), text.size(), fmt, ap2);
    va_end(ap2);
    return write(text.data(), static_cast<size_t>(len));
}

bool DosFile::seek(long offset, int whence)
{
    if (!fp_)
        return false;
    if (std::fseek(fp_, offset, whence) != 0)
        return false;
    ctrl_z_ = false;
    last_op_ = OP_NONE;
    return true;
}

void DosFile::rewind()
{
    if (!fp_)
        return;
    // Rewinding flushes what was written and clears the stream's error; a
    // write that failed, before or in that flush, stays an error of the
    // stream, so that error() and close() still report it.
    if (last_op_ == OP_WRITE && (std::fflush(fp_) != 0 || std::ferror(fp_)))
        write_failed_ = true;
    std::rewind(fp_);
    ctrl_z_ = false;
    last_op_ = OP_NONE;
    failed_ = false;
}

bool DosFile::flush() { return fp_ && std::fflush(fp_) == 0; }

bool DosFile::sync() { return flush() && ::fsync(fileno(fp_)) == 0; }

bool DosFile::truncate(long len) { return flush() && ::ftruncate(fileno(fp_), len) == 0; }

long DosFile::size()
{
    if (!flush())
        return -1;
    struct stat st;
    if (::fstat(fileno(fp_), &st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

bool DosFile::eof() const { return !fp_ || ctrl_z_ || std::feof(fp_); }

bool DosFile::error() const { return fp_ && (failed_ || write_failed_ || std::ferror(fp_)); }

bool remove_file(const char* name)
{
    if (is_server_path(name))
        return remove_server_file(name);
    return ::unlink(name) == 0;
}

int DosFile::descriptor() const
{
    return fp_ ? fileno(fp_) : -1;
}
