// dos_file - files opened the DOS way: text mode or binary mode.
//
// A DosFile owns one open file and closes it when it goes away. Text mode
// is an explicit property of the stream, chosen by the mode string:
// reading drops every carriage return and stops for good at a Ctrl-Z
// byte; writing stores each "\n" as carriage return and line feed.
// Binary mode passes bytes unchanged. Names beginning with two backslashes
// are server paths (see server_path.h), opened, created and removed by the
// rules of server_file.h: nothing below a server folder is followed. Only
// regular files are opened, anywhere, and an open never waits: a FIFO, a
// device or a socket fails with ENXIO at once. Nothing here prints;
// failures are returned, with errno left as the system set it.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

class DosFile {
public:
    DosFile() = default;
    ~DosFile();
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    // open - open NAME with a DOS mode ("r", "r+", "w", "w+", "a", "a+",
    // each optionally with "b"); false, errno set, when it can't (a
    // folder is refused with EISDIR, as DOS refuses it, and a file that
    // nobody may write is refused with EACCES for any mode that writes,
    // anything but a regular file with ENXIO). A file that the open makes
    // gets MADE_MODE exactly, whatever the umask, or 0666 less the umask
    // when MADE_MODE is 0; a file that exists keeps its mode.
    bool open(const char* name, const char* mode, mode_t made_mode = 0);
    // open_single_link - open() for a file that must have one name only: a
    // file with further hard links is refused with ELOOP, as a link is
    bool open_single_link(const char* name, const char* mode);
    // create_new - create NAME exclusively (never an existing file or a
    // link), mode 0600 whatever the umask, open for reading and writing;
    // TEXT picks the mode
    bool create_new(const char* name, bool text);
    // open_memory - a fresh binary stream for reading and writing that
    // lives in memory only and is no file of any folder: for a caller that
    // must see what a writer would write without writing a file
    bool open_memory();
    // close - flush and close; false when any of it failed
    bool close();
    bool is_open() const { return fp_ != nullptr; }

    // getc - next byte (text mode: carriage returns dropped), EOF at end
    int getc();
    // read - up to N bytes; the count that came
    size_t read(void* buf, size_t n);
    // gets - at most N-1 bytes up to and including a line feed, always
    // terminated, as fgets does; false when nothing could be read
    bool gets(char* buf, int n);

    // write - N bytes (text mode: "\n" stored as CR LF); false on failure
    bool write(const void* buf, size_t n);
    bool puts(const char* s);
    bool putc(int c);
    // printf - formatted write; false on failure
    bool printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool vprintf(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

    // seek - position as fseek does (text streams: start and end only)
    bool seek(long offset, int whence);
    // rewind - back to the start, end-of-file and error states cleared,
    // except that a failed write stays an error until close() reports it
    void rewind();
    bool flush();
    // sync - flush and ask the system to put the file on disk
    bool sync();
    // truncate - cut the file to LEN bytes
    bool truncate(long len);
    // size - the file's length in bytes, -1 on failure
    long size();

    bool eof() const;
    bool error() const;
    // descriptor - the open file's descriptor (for locks), -1 when closed
    int descriptor() const;

private:
    bool prepare(int op);
    bool start(bool text);

    FILE* fp_ = nullptr;
    bool text_ = false;
    bool ctrl_z_ = false;   // a Ctrl-Z ended the text: end of file from here
    int last_op_ = 0;       // 0 none or positioned, 1 read, 2 write
    bool failed_ = false;   // a read/write switch failed: an error until rewind
    bool write_failed_ = false;   // a write failed before a rewind: an error until close
};

// remove_file - delete NAME (server paths allowed: there only a regular
// file, reached without following a link); false when it can't
bool remove_file(const char* name);

// read_only - whether PATH (a host path) is a file that nobody may write,
// which is how a DOS read-only attribute shows here; DOS refuses to open
// such a file for writing whoever asks, so the super-user is refused too
bool read_only(const std::string& path);

// text_file_bytes - TEXT as a file written in text mode holds it (each
// "\n" as carriage return and line feed)
std::string text_file_bytes(const std::string& text);
