// dos_file - DOS text and binary streams over the system's files.
//
// The file itself is always opened without translation; text mode is done
// here, byte by byte: on reading, carriage returns are dropped and a Ctrl-Z
// ends the file for good (until a rewind or seek); on writing, "\n" becomes
// CR LF. Switching between reading and writing on one stream is done with
// the positioning call that the C library requires in between. A file
// without any write permission is read-only, as under DOS: opening it for
// writing fails with EACCES even for the super-user. Only regular files
// are opened, and never with a wait: a FIFO, device or socket where a file
// should be fails with ENXIO at once, a folder with EISDIR.
#include "dos_file.h"

#include <fcntl.h>
#include <sys/mman.h>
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

// close_keeping_errno - close FD without losing the errno of the failure
static void close_keeping_errno(int fd)
{
    int err = errno;
    ::close(fd);
    errno = err;
}

// kind_error - the errno for a file of MODE that is no regular file:
// EISDIR for a folder, as DOS refuses one (access denied), and ENXIO for a
// FIFO, device or socket, which the programs never read or write
static int kind_error(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : ENXIO;
}

// regular_or_closed - FD when fstat finds it a regular file; otherwise FD
// is closed and -1 returned with errno set
static int regular_or_closed(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = kind_error(st.st_mode);
        return -1;
    }
    return fd;
}

// blocking_or_closed - FD with O_NONBLOCK cleared again; closed, -1, on failure
static int blocking_or_closed(int fd)
{
    int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

// open_local - open host path NAME with open(2) FLAGS and MODE, only ever
// a regular file: what stands at the name is looked at first, so a FIFO or
// a device is never opened at all, and the open itself never blocks (a
// FIFO put there since is refused once open, as anything else that is no
// regular file). A link is followed: the office's files are the operator's.
static int open_local(const char* name, int flags, mode_t mode)
{
    struct stat st;
    if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = kind_error(st.st_mode);
        return -1;
    }
    int fd = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    fd = regular_or_closed(fd);
    return fd < 0 ? -1 : blocking_or_closed(fd);
}

// open_any - open NAME (a server path by the rules of server_file.h, any
// other name by open_local's) with open(2) FLAGS and MODE
static int open_any(const char* name, int flags, mode_t mode)
{
    return is_server_path(name) ? open_server_file(name, flags, mode) : open_local(name, flags, mode);
}

// made_exactly - FD, just made, with mode MADE whatever the umask; when
// that fails the file is closed and removed again, -1 returned
static int made_exactly(int fd, const char* name, mode_t made)
{
    if (::fchmod(fd, made) == 0)
        return fd;
    close_keeping_errno(fd);
    int err = errno;
    remove_file(name);
    errno = err;
    return -1;
}

// open_made - open NAME with FLAGS; when FLAGS may create it and MADE is
// not 0, a file that this open makes gets mode MADE exactly (made
// exclusively, then fchmod), and an existing one keeps its own. A file
// removed between the two tries is tried again.
static int open_made(const char* name, int flags, mode_t made)
{
    if (!(flags & O_CREAT) || made == 0)
        return open_any(name, flags, 0666);
    for (int tries = 0; tries < 3; ++tries) {
        int fd = open_any(name, flags | O_EXCL, made);
        if (fd >= 0)
            return made_exactly(fd, name, made);
        if (errno != EEXIST)
            return -1;
        fd = open_any(name, flags & ~O_CREAT, 0);
        if (fd >= 0 || errno != ENOENT)
            return fd;
    }
    return -1;
}

// open_stream - the stream for NAME in C library mode CMODE, MADE as for
// open_made. Only a regular file is opened, never blocking; a server path
// by the rules of server_file.h (nothing followed); a file that nobody may
// write is refused for writing. The stream is closed in the programs that
// are run (net), which have no business with the store or the report.
static FILE* open_stream(const char* name, const std::string& cmode, mode_t made)
{
    if (!is_server_path(name)) {
        bool writes = cmode[0] != 'r' || cmode.find('+') != std::string::npos;
        if (writes && read_only(name)) {
            errno = EACCES;
            return nullptr;
        }
    }
    int fd = open_made(name, open_flags(cmode), made);
    if (fd < 0)
        return nullptr;
    FILE* fp = fdopen(fd, cmode.c_str());
    if (!fp)
        close_keeping_errno(fd);
    return fp;
}

bool DosFile::open(const char* name, const char* mode, mode_t made_mode)
{
    close();
    std::string cmode;
    bool text = false;
    if (!binary_mode(mode, cmode, text)) {
        errno = EINVAL;
        return false;
    }
    fp_ = open_stream(name, cmode, made_mode);
    if (!fp_)
        return false;
    return start(text);
}

bool DosFile::open_single_link(const char* name, const char* mode)
{
    if (!open(name, mode))
        return false;
    // A second name of the file may lie anywhere on its file system and
    // is as much the business of whoever made it as a link would be.
    struct stat st;
    int err = ::fstat(descriptor(), &st) != 0 ? errno : (st.st_nlink > 1 ? ELOOP : 0);
    if (err == 0)
        return true;
    close();
    errno = err;
    return false;
}

bool DosFile::create_new(const char* name, bool text)
{
    close();
    int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = is_server_path(name) ? open_server_file(name, flags, 0600) : ::open(name, flags, 0600);
    if (fd < 0 || made_exactly(fd, name, 0600) < 0)
        return false;
    fp_ = fdopen(fd, "w+b");
    if (!fp_) {
        close_keeping_errno(fd);
        int err = errno;
        remove_file(name);
        errno = err;
        return false;
    }
    return start(text);
}

bool DosFile::open_memory()
{
    close();
    int fd = ::memfd_create("postgate", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    fp_ = fdopen(fd, "w+b");
    if (!fp_) {
        close_keeping_errno(fd);
        return false;
    }
    return start(false);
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

std::string text_file_bytes(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}
