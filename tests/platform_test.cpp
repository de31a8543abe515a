// Tests of the platform layer: DOS text and binary streams, server paths,
// temporary files, locks, the error codes of real failures and the local
// clock as a program stamps it; what a network user can plant under a server
// folder, and where `net` is looked for.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptor.h"
#include "dos_error.h"
#include "dos_file.h"
#include "file_lock.h"
#include "log_socket.h"
#include "mail_office.h"
#include "run_net.h"
#include "server_path.h"
#include "temp_file.h"
#include "testkit.h"

using testkit::FullDisk;
using testkit::mode_of;
using testkit::read_file;
using testkit::UmaskFor;
using testkit::visible;
using testkit::write_file;

namespace {

// read_all - the whole file through a stream opened with MODE
std::string read_all(const std::string& path, const char* mode)
{
    DosFile f;
    EXPECT_TRUE(f.open(path.c_str(), mode));
    std::string got;
    // c is an int so that EOF stays apart from a stored byte 0xFF. The first EOF ends the loop, so
    // in text mode whatever lies behind a Ctrl-Z is left out of the result.
    for (int c; (c = f.getc()) != EOF;)
        got += static_cast<char>(c);
    return got;
}

// Every row is read twice from the same stored bytes, once as text and once as binary, so a
// translation that leaked into "rb" would show as well as one missing from "r". The lone CR row
// shows that text mode drops a CR even without a line feed after it.
TEST(TextMode, ReadingDropsCarriageReturnsAndStopsAtCtrlZ)
{
    struct Row {
        const char* label;
        // The Ctrl-Z literals are split because \x1A would otherwise take the following c and d as
        // further hex digits. The explicit lengths keep embedded NULs: std::string("a\0b", 3)
        // holds three bytes, where the plain literal would end after the a.
        std::string stored;
        std::string text;
        std::string binary;
    } rows[] = {
        {"plain", "abc", "abc", "abc"},
        {"CR LF line ends", "a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
        {"lone CR", "a\rb", "ab", "a\rb"},
        {"Ctrl-Z mid-file", std::string("ab\x1A" "cd", 5), "ab", std::string("ab\x1A" "cd", 5)},
        {"Ctrl-Z first", std::string("\x1A" "x", 2), "", std::string("\x1A" "x", 2)},
        {"NUL passes", std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    testkit::Scratch s;
    for (const Row& r : rows) {
        write_file(s.path("f"), r.stored);
        EXPECT_EQ(read_all(s.path("f"), "r"), r.text) << r.label;
        EXPECT_EQ(read_all(s.path("f"), "rb"), r.binary) << r.label;
    }
}

// After a Ctrl-Z the file position alone doesn't tell that the text has ended, as "cd" still lies
// ahead. The end must therefore be remembered, and repeated reads must not slip past the mark.
TEST(TextMode, CtrlZStaysEndOfFileUntilRewind)
{
    testkit::Scratch s;
    write_file(s.path("f"), std::string("ab\x1A" "cd", 5));
    DosFile f;
    ASSERT_TRUE(f.open(s.path("f").c_str(), "r"));
    char buf[16];
    // Sixteen bytes are asked for and two come back: the bulk read stops at the mark just as getc
    // does, and the mark itself isn't counted or delivered.
    EXPECT_EQ(f.read(buf, sizeof buf), 2u);
    EXPECT_TRUE(f.eof());
    EXPECT_EQ(f.getc(), EOF);
    EXPECT_EQ(f.getc(), EOF);
    // Rewinding has to clear the remembered end as well as move the position; otherwise the getc
    // below would still give EOF instead of the first byte.
    f.rewind();
    EXPECT_FALSE(f.eof());
    EXPECT_EQ(f.getc(), 'a');
}

// n counts the closing NUL, as with fgets. With n = 4 the stored "abcdefgh" and its line end come
// back as "abc", "def" and "gh\n": a long line is handed out in pieces and nothing is dropped. An
// empty file gives no line at all, not one empty line.
TEST(TextMode, LineReadsTakeAtMostNMinusOneAndKeepTheLineFeed)
{
    struct Row {
        const char* label;
        std::string stored;
        // Must not exceed the 128 bytes of buf in the loop below, since gets is told this size and
        // not the real one.
        int n;
        std::vector<std::string> lines;
    } rows[] = {
        {"two lines", "one\r\ntwo\r\n", 128, {"one\n", "two\n"}},
        {"no final line end", "one\r\ntwo", 128, {"one\n", "two"}},
        {"cut at n-1", "abcdefgh\r\n", 4, {"abc", "def", "gh\n"}},
        {"exactly n-1 then LF", "abc\r\n", 4, {"abc", "\n"}},
        {"empty file", "", 128, {}},
    };
    testkit::Scratch s;
    for (const Row& r : rows) {
        write_file(s.path("f"), r.stored);
        DosFile f;
        ASSERT_TRUE(f.open(s.path("f").c_str(), "r"));
        std::vector<std::string> got;
        char buf[128];
        while (f.gets(buf, r.n))
            got.push_back(buf);
        EXPECT_EQ(got, r.lines) << r.label;
    }
}

// Just the line feed is translated, and just in text mode. A CR written by the program is stored
// as it is, so "a\rb" keeps its three bytes.
TEST(TextMode, WritingStoresNewlineAsCrLf)
{
    struct Row {
        const char* label;
        const char* mode;
        std::string written;
        std::string stored;
    } rows[] = {
        {"text", "w", "a\nb\n", "a\r\nb\r\n"},
        {"text, CR passes", "w", "a\rb", "a\rb"},
        {"text, empty lines", "w", "\n\n", "\r\n\r\n"},
        {"binary", "wb", "a\nb\n", "a\nb\n"},
    };
    testkit::Scratch s;
    for (const Row& r : rows) {
        DosFile f;
        ASSERT_TRUE(f.open(s.path("f").c_str(), r.mode));
        ASSERT_TRUE(f.write(r.written.data(), r.written.size()));
        // Closing comes before the file is read back, because written bytes may still sit in the
        // stream's buffer; it also brings out a write that fails late.
        ASSERT_TRUE(f.close());
        EXPECT_EQ(visible(read_file(s.path("f"))), visible(r.stored)) << r.label;
    }
}

// This is how a mark at the head of a message can be changed without rewriting the file: one byte
// is replaced, and the other 14 of the 15 stored bytes stay where they are.
TEST(TextMode, UpdateStreamReadsThenWritesInPlace)
{
    testkit::Scratch s;
    write_file(s.path("f"), "!remote\r\nbody\r\n");
    DosFile f;
    ASSERT_TRUE(f.open(s.path("f").c_str(), "r+"));
    char buf[128];
    ASSERT_TRUE(f.gets(buf, sizeof buf));
    // The rewind brings the position back to 0 after the line read. Without it the '#' would not
    // land on the '!', and in C streams a read may not be followed directly by a write without
    // repositioning or reaching the end.
    f.rewind();
    ASSERT_TRUE(f.putc('#'));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_file(s.path("f")), "#remote\r\nbody\r\n");
}

TEST(TextMode, AppendPlusReadsFromStartAndWritesAtEnd)
{
    testkit::Scratch s;
    write_file(s.path("f"), "old\r\n");
    DosFile f;
    ASSERT_TRUE(f.open(s.path("f").c_str(), "a+"));
    // This positions the stream for the read; the write further down belongs at the end of the
    // file whatever the position is.
    f.rewind();
    char buf[128];
    ASSERT_TRUE(f.gets(buf, sizeof buf));
    EXPECT_STREQ(buf, "old\n");
    // Text translation holds for appended data too: four characters are written and five bytes,
    // "new\r\n", are stored.
    ASSERT_TRUE(f.puts("new\n"));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_file(s.path("f")), "old\r\nnew\r\n");
}

TEST(UpdateStream, FailedSwitchFromWritingToReadingIsAnError)
{
    // The switch flushes the pending byte; on a full disk that fails, and
    // the stream must say so rather than look merely short of data.
    testkit::Scratch s;
    write_file(s.path("f"), "");
    DosFile f;
    ASSERT_TRUE(f.open(s.path("f").c_str(), "r+b"));
    size_t got = 1;
    bool error = false, closed = true;
    {
        FullDisk full;
        ASSERT_TRUE(f.write("x", 1));
        char c;
        got = f.read(&c, 1);
        error = f.error();
        closed = f.close();
    }
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(error) << "got no error after a failed switch, want one";
    EXPECT_FALSE(closed) << "got a clean close after a lost write, want a failure";
}

// Only a name that starts with two backslashes is mapped; others pass through untouched, single
// backslashes included. The server part is turned to upper case and the rest keeps its case, so
// \\Srv\lantasti.net becomes SRV/lantasti.net. Empty parts, "." and ".." and slashes in a server
// name are refused, while "..." is an ordinary folder name.
TEST(ServerPath, MapsUnderTheNetworkRoot)
{
    setenv("LANTASTIC_ROOT", "/lan/top", 1);
    struct Row {
        // Each backslash is doubled by C++ quoting: "\\\\srv\\x" is the name \\srv\x.
        const char* name;
        const char* want;   // nullptr: names no file
    } rows[] = {
        {"plain.txt", "plain.txt"},
        {"dir/a b", "dir/a b"},
        {"\\single\\x", "\\single\\x"},
        {"\\\\mailsrv\\MAIL\\0000002A.SPL", "/lan/top/MAILSRV/MAIL/0000002A.SPL"},
        {"\\\\Srv\\lantasti.net\\system.net\\accounts", "/lan/top/SRV/lantasti.net/system.net/accounts"},
        {"\\\\\\x", nullptr},
        {"\\\\srv", nullptr},
        {"\\\\srv\\", nullptr},
        {"\\\\s/v\\x", nullptr},
        {"\\\\srv\\a\\\\b", nullptr},
        {"\\\\srv\\a\\", nullptr},
        {"\\\\srv\\.\\x", nullptr},
        {"\\\\srv\\..\\x", nullptr},
        {"\\\\srv\\a\\..", nullptr},
        {"\\\\srv\\a/../../etc", nullptr},
        // The server name itself must name a folder below the root.
        {"\\\\..\\x", nullptr},
        {"\\\\.\\x", nullptr},
        {"\\\\..\\..\\etc\\passwd", nullptr},
        {"\\\\...\\x", "/lan/top/.../x"},
    };
    for (const Row& r : rows) {
        std::string got;
        bool ok = resolve_name(r.name, got);
        // The mapped text is compared only after success; for a refused name, got merely helps the
        // failure message.
        if (r.want) {
            EXPECT_TRUE(ok) << r.name;
            EXPECT_EQ(got, r.want) << r.name;
        } else {
            EXPECT_FALSE(ok) << r.name << " gave " << got;
        }
    }
    // Besides cleaning up for later tests in this process, this sets up the last case: with no
    // root, even a well-formed server name can't be resolved.
    unsetenv("LANTASTIC_ROOT");
    std::string got;
    EXPECT_FALSE(resolve_name("\\\\srv\\x", got)) << "no network root";
}

// A name that resolve_name refuses has to look to callers like a file that isn't there. Followed
// literally, this one would lead from /tmp/SRV back up to /tmp/passwd.
TEST(ServerPath, RefusedNameFailsToOpenWithEnoent)
{
    setenv("LANTASTIC_ROOT", "/tmp", 1);
    DosFile f;
    // Cleared first so that a value left by an earlier call can't satisfy the check on errno.
    errno = 0;
    EXPECT_FALSE(f.open("\\\\srv\\..\\passwd", "rb"));
    EXPECT_EQ(errno, ENOENT);
    unsetenv("LANTASTIC_ROOT");
}

// The C library's fopen lets a folder be opened with "r" on Linux and fails at the first read, so
// the refusal at open time needs its own check. Callers can rely on one errno, EISDIR, for reading
// and writing modes alike.
TEST(DosFileOpen, FolderIsRefusedInEveryMode)
{
    testkit::Scratch s;
    for (const char* mode : {"r", "rb", "r+", "r+b", "a+", "w"}) {
        DosFile f;
        errno = 0;
        EXPECT_FALSE(f.open(s.dir.c_str(), mode)) << "mode " << mode;
        EXPECT_EQ(errno, EISDIR) << "mode " << mode;
        EXPECT_FALSE(f.is_open()) << "mode " << mode;
    }
}

TEST(DosFileOpen, ReadOnlyFileOpensForReadingOnly)
{
    testkit::Scratch s;
    write_file(s.path("ro"), "keep");
    // The kernel lets root write to a file whatever its mode bits say, so when the suite runs as
    // root the refusals below have to come from a look at the bits themselves.
    ASSERT_EQ(chmod(s.path("ro").c_str(), 0444), 0);
    for (const char* mode : {"r+", "r+b", "w", "wb", "a", "a+b", "w+"}) {
        DosFile f;
        errno = 0;
        EXPECT_FALSE(f.open(s.path("ro").c_str(), mode)) << "mode " << mode;
        EXPECT_EQ(errno, EACCES) << "mode " << mode;
    }
    // The modes with "w" are the risky ones: the refusal must come before the file is truncated,
    // or the data would be gone although the open failed.
    EXPECT_EQ(read_file(s.path("ro")), "keep") << "a refused write mode truncated the file";
    DosFile f;
    EXPECT_TRUE(f.open(s.path("ro").c_str(), "rb"));
    // 0200 leaves the owner's write bit alone and takes away all read bits.
    ASSERT_EQ(chmod(s.path("ro").c_str(), 0200), 0);
    EXPECT_TRUE(f.open(s.path("ro").c_str(), "r+b")) << "one write bit is enough";
}

// Anything but a regular file, reached by its name or through a link, is
// refused at once in every mode, and nothing is created or changed. A
// blocking open of the FIFO would never return: no writer ever comes.
TEST(DosFileOpen, OnlyARegularFileOpensAndNothingWaits)
{
    testkit::Scratch s;
    ASSERT_EQ(mkfifo(s.path("fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink(s.path("fifo").c_str(), s.path("to-fifo").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", s.path("to-zero").c_str()), 0);
    write_file(s.path("plain"), "plain");
    ASSERT_EQ(symlink(s.path("plain").c_str(), s.path("to-plain").c_str()), 0);
    for (const char* name : {"fifo", "to-fifo", "to-zero", "/dev/null"}) {
        for (const char* mode : {"r", "rb", "r+", "r+b", "w", "wb", "a", "a+b"}) {
            std::string path = name[0] == '/' ? name : s.path(name);
            DosFile f;
            errno = 0;
            EXPECT_FALSE(f.open(path.c_str(), mode, 0600)) << name << " mode " << mode;
            EXPECT_EQ(errno, ENXIO) << name << " mode " << mode << ": got " << std::strerror(errno);
            EXPECT_FALSE(f.is_open()) << name << " mode " << mode;
        }
    }
    DosFile f;
    EXPECT_TRUE(f.open(s.path("to-plain").c_str(), "r+b")) << "a link to a regular file is the operator's";
    EXPECT_EQ((std::vector<std::string>{"fifo", "plain", "to-fifo", "to-plain", "to-zero"}), testkit::list_dir(s.dir));
    EXPECT_EQ(read_file(s.path("plain")), "plain");
}

// A file an open makes gets the mode asked for exactly, whatever the
// umask; without one it gets 0666 less the umask; a file that is there
// keeps its own. A temporary file is 0600 whatever the umask.
TEST(DosFileOpen, MadeFilesGetTheirModeWhateverTheUmask)
{
    struct Row {
        mode_t mask;
        const char* mode;
        mode_t made;
        unsigned want;
    } rows[] = {
        {000, "ab", 0600, 0600},  {022, "ab", 0600, 0600},  {077, "ab", 0600, 0600},
        {000, "a+", 0640, 0640},  {022, "a+", 0640, 0640},  {0277, "w", 0640, 0640},
        {000, "wb", 0, 0666},     {022, "a+b", 0, 0644},    {027, "w", 0, 0640},
    };
    for (const Row& r : rows) {
        testkit::Scratch s;
        std::string label = std::string(r.mode) + " umask " + std::to_string(r.mask) + " made " +
                            std::to_string(r.made);
        {
            UmaskFor mask(r.mask);
            DosFile f;
            ASSERT_TRUE(f.open(s.path("new").c_str(), r.mode, r.made)) << label;
            ASSERT_TRUE(f.close()) << label;
        }
        EXPECT_EQ(mode_of(s.path("new")), r.want) << label;
        write_file(s.path("old"), "old");
        ASSERT_EQ(chmod(s.path("old").c_str(), 0604), 0);
        DosFile f;
        ASSERT_TRUE(f.open(s.path("old").c_str(), r.mode, r.made)) << label;
        EXPECT_EQ(mode_of(s.path("old")), 0604u) << label << ": an existing file's mode changed";
    }
    for (mode_t mask : {000, 022, 0277}) {
        testkit::Scratch s;
        UmaskFor set(mask);
        DosFile f;
        ASSERT_TRUE(f.create_new(s.path("t").c_str(), true));
        EXPECT_EQ(mode_of(s.path("t")), 0600u) << "temporary file under umask " << mask;
    }
}

// A log datagram is never waited for: a listener whose queue is full
// loses it, and the send says so at once.
TEST(LogSocket, AFullQueueDropsTheDatagramWithoutWaiting)
{
    testkit::Scratch s;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = s.path("log");
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int filled = 0;
    while (send_log_datagram(path, "<14>filling"))
        ++filled;
    EXPECT_EQ(errno, EAGAIN) << "got " << std::strerror(errno) << " after " << filled << " datagrams";
    EXPECT_GT(filled, 0);
    errno = 0;
    EXPECT_FALSE(send_log_datagram(path, "<14>one more"));
    EXPECT_EQ(errno, EAGAIN);
    close(fd);
}

TEST(TempFile, FreshNameCreatedExclusivelyWithMode0600)
{
    testkit::Scratch s;
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(s.dir.c_str()), 0);
    DosFile a, b;
    char name_a[13], name_b[13];
    ASSERT_TRUE(create_temp_file(a, name_a, true));
    ASSERT_TRUE(create_temp_file(b, name_b, false));
    EXPECT_LE(std::strlen(name_a), 12u);
    EXPECT_STRNE(name_a, name_b);
    EXPECT_TRUE(is_temp_name(name_a)) << name_a;
    EXPECT_TRUE(is_temp_name(name_b)) << name_b;
    struct stat st;
    ASSERT_EQ(stat(name_a, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(a.puts("x\n"));
    ASSERT_TRUE(a.close());
    EXPECT_EQ(read_file(s.path(name_a)), "x\r\n");
    ASSERT_EQ(chdir(cwd), 0);
}

// The form that a run's clean-up removes and gatectl names: "PG", six of A
// to Z and 0 to 9, ".TMP", nothing else.
TEST(TempFile, NameFormIsPGSixOfAToZOr0To9AndDotTMP)
{
    struct Row {
        const char* name;
        bool temp;
    } rows[] = {
        {"PGAB12CD.TMP", true},   {"PGZZZZZZ.TMP", true},  {"PG000009.TMP", true},
        {"PGab12cd.TMP", false},  {"PGAB-2CD.TMP", false}, {"PGAB 2CD.TMP", false},
        {"PGAB12C.TMP", false},   {"PGAB12CDE.TMP", false}, {"pgAB12CD.TMP", false},
        {"PGAB12CD.tmp", false},  {"PGAB12CDXTMP", false}, {"XXAB12CD.TMP", false},
        {"PGAB12CD.TMPX", false}, {"", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(is_temp_name(r.name), r.temp) << "\"" << r.name << "\"";
}

// Exclusive creation fails on any existing name, and a symbolic link counts as one even though its
// target could be opened. The target's text is read at the end to show that neither attempt went
// through to it.
TEST(TempFile, ExistingFileOrLinkIsNeverOpened)
{
    testkit::Scratch s;
    write_file(s.path("taken"), "keep");
    ASSERT_EQ(symlink(s.path("taken").c_str(), s.path("link").c_str()), 0);
    DosFile f;
    EXPECT_FALSE(f.create_new(s.path("taken").c_str(), true));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(f.create_new(s.path("link").c_str(), true));
    EXPECT_EQ(read_file(s.path("taken")), "keep");
}

// errno_of - the errno that FAILURE leaves, caused in a child process so
// that a limit it sets ends with it; -1 when the failure did not happen
int errno_of(const std::function<bool()>& failure)
{
    pid_t pid = fork();
    if (pid == 0) {
        errno = 0;
        bool failed = failure();
        // An exit status carries eight bits, so errno travels as 1 to 254 and 255 is kept for "did
        // not fail as wanted"; ENOENT, for one, leaves as status 2. _exit skips exit handlers and
        // stream flushing, which would otherwise repeat output the child inherited from the
        // parent's buffers.
        _exit(failed && errno > 0 && errno < 255 ? errno : 255);
    }
    int status = 0;
    // The status is looked at only after fork and waitpid have succeeded. A child killed by a
    // signal has no exit code and also counts as -1.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

// open_fails - whether opening PATH with MODE fails
bool open_fails(const std::string& path, const char* mode)
{
    DosFile f;
    return !f.open(path.c_str(), mode);
}

// The code a message shows beside errno, for failures really caused: the
// gateway's reports show the same pair (see net_mail_kept_in_queue_test and
// run_status_test for a missing spool file, a folder and a read error).
TEST(DosError, CodeOfARealFailure)
{
    testkit::Scratch s;
    write_file(s.path("file"), "x");
    write_file(s.path("ro"), "keep");
    ASSERT_EQ(chmod(s.path("ro").c_str(), 0444), 0);
    struct Row {
        const char* label;
        // Runs in the child of errno_of. It returns true if the failure happened, with errno still
        // set by it.
        std::function<bool()> failure;
        int want_errno;
        int want_code;
    };
    const Row rows[] = {
        {"a missing file", [&] { return open_fails(s.path("missing"), "rb"); }, ENOENT, 2},
        {"a path through a file", [&] { return open_fails(s.path("file/x"), "rb"); }, ENOTDIR, 3},
        {"every descriptor in use",
         [&] {
             // The number is learned by taking the descriptor and giving it back at once. If it is
             // 3, a soft limit of 3 allows descriptors 0 to 2, all in use, so the next open fails
             // with EMFILE.
             int next = dup(0);   // the lowest free descriptor
             if (next < 0 || close(next) != 0)
                 return false;
             struct rlimit lim;
             getrlimit(RLIMIT_NOFILE, &lim);
             lim.rlim_cur = static_cast<rlim_t>(next);
             return setrlimit(RLIMIT_NOFILE, &lim) == 0 && open_fails(s.path("file"), "rb");
         },
         EMFILE, 4},
        {"a folder", [&] { return open_fails(s.dir, "rb"); }, EISDIR, 5},
        {"a read-only file opened for writing", [&] { return open_fails(s.path("ro"), "r+b"); }, EACCES, 5},
        {"a full disk (file size limit)",
         [&] {
             // The default action of SIGXFSZ would kill the child; with the signal ignored, the
             // write returns EFBIG instead.
             signal(SIGXFSZ, SIG_IGN);
             struct rlimit lim;
             getrlimit(RLIMIT_FSIZE, &lim);
             // A limit of 0 still lets an empty file be created but refuses its first byte, so the
             // open succeeds and the failure belongs to the write.
             lim.rlim_cur = 0;
             DosFile f;
             // The write alone may just fill the buffer, so the flush is needed to make the
             // failure show.
             return setrlimit(RLIMIT_FSIZE, &lim) == 0 && f.open(s.path("big").c_str(), "wb") &&
                    !(f.write("x", 1) && f.flush());
         },
         EFBIG, 31},
    };
    for (const Row& r : rows) {
        // If the failure could not be brought about, this is -1, which matches no row and so fails
        // the test rather than passing it silently.
        int err = errno_of(r.failure);
        EXPECT_EQ(err, r.want_errno) << r.label << ": got errno " << err << ", want " << r.want_errno;
        EXPECT_EQ(dos_error_code(err), r.want_code) << r.label;
    }
}

// The same pairs as the gateway's report shows them, for the failures a
// test can't cause for real: the open of a spool file fails as injected.
TEST(DosError, TheGatewayReportsErrnoAndCodeOfASpoolFileThatWontOpen)
{
    struct Row {
        const char* err;
        const char* want;   // errno and DOS code as the report shows them
    };
    const Row rows[] = {
        {"EPERM", "errno=1 5"},   {"EROFS", "errno=30 5"},  {"ENFILE", "errno=23 4"},
        {"EMFILE", "errno=24 4"}, {"ENOTDIR", "errno=20 3"}, {"EINVAL", "errno=22 31"},
    };
    for (const Row& r : rows) {
        mailoffice::MailOffice o;
        write_file(o.path("alias.dat"), "kim KIM\r\nsysop SYSOP\r\n");
        write_file(o.path("pcplus.usr"), "LANE;KIM;-\r\n");
        o.net_mail("BOB", "kim", "!remote!n!Kim Lane!Hi!\nhello\n");
        // One more message that goes out, so that the run mails its report.
        o.leave("AL", "SYSOP", "Ok", "fine\n");
        // The gateway opens the spool file by its own name within its folder.
        testkit::Run run = o.gate({"-q", "-n"}, testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-P",
                                                                          "00000001.SPL", "-e",
                                                                          std::string("inject=openat:error=") + r.err}));
        EXPECT_EQ(run.status, 75) << r.err << ": the mail stays in the queue: " << run.err;
        std::string want = "Net to remote: Couldn't open spool file: \\\\MAILSRV\\MAIL\\00000001.SPL " +
                           std::string(r.want) + "\r\n";
        EXPECT_NE(o.report().find(want), std::string::npos) << r.err << ": want \"" << visible(want) << "\" in\n"
                                                             << visible(o.report());
    }
}

// The local date and time a program writes come from the system clock in
// the zone of TZ: one frozen second, as hostmail stamps a message left in
// a scratch store under three zones. (That a fixed clock set in-process
// reaches the record is shown by StoreFiles.AppendDateAndTimeTexts.)
TEST(Clock, ProgramsStampTheSystemClockInTheLocalZone)
{
    struct Row {
        // In POSIX zone texts the number is what must be added to local time to get UTC, so EST5
        // lies five hours behind and JST-9 nine hours ahead. 23:30:05 UTC thus becomes 08:30:05 on
        // the next day in JST-9, and XYZ1 takes the first hour of 2000 back to 12/31/99.
        const char* zone;   // POSIX zone texts, which need no zone files
        const char* when;   // UTC
        const char* date;
        const char* time;
    };
    const Row rows[] = {
        {"UTC", "2026-12-21 23:30:05", "12/21/26", "23:30:05"},
        {"EST5", "2026-12-21 23:30:05", "12/21/26", "18:30:05"},
        {"JST-9", "2026-12-21 23:30:05", "12/22/26", "08:30:05"},
        {"XYZ1", "2000-01-01 00:59:58", "12/31/99", "23:59:58"},
    };
    for (const Row& r : rows) {
        testkit::Scratch s;
        std::vector<std::string> env = testkit::frozen_clock_env(r.when);
        // The zone is set for the started program alone; the test process keeps its own.
        env.push_back(std::string("TZ=") + r.zone);
        testkit::Run run = testkit::run(testkit::bin("hostmail"), {"leave", "Pat Field", "Kim Lane", "Hi"}, s.dir,
                                        env, "Hello.\n");
        ASSERT_EQ(run.status, 0) << r.zone << ": " << run.err;
        std::string hdr = read_file(s.path("pcplus.hdr"));
        // One message left in an empty store makes exactly one header record of 128 bytes; the
        // fixed offsets below count from its start.
        ASSERT_EQ(hdr.size(), 128u) << r.zone;
        // Each field is eight characters and a NUL, nine bytes in all, so the time starts at 108 +
        // 9 = 117. Comparing the NUL too shows that the field is properly ended.
        EXPECT_EQ(hdr.substr(108, 9), std::string(r.date) + '\0') << r.zone << ": date";
        EXPECT_EQ(hdr.substr(117, 9), std::string(r.time) + '\0') << r.zone << ": time";
    }
}

}  // namespace

// Locks taken through separately opened descriptors exclude each other as
// two processes would: shared with shared, never with exclusive; a
// stream's lock is one of them.
TEST(LockWait, SharedAndExclusiveOnSeparateOpens)
{
    testkit::Scratch s;
    std::string name = s.path("LOCK");
    write_file(name, "");
    auto opened = [&] { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); };
    Descriptor first(opened()), second(opened());
    ASSERT_TRUE(first.is_open() && second.is_open());
    ASSERT_EQ(lock_wait(first.get(), LockMode::exclusive, 0), 0);
    EXPECT_EQ(lock_wait(second.get(), LockMode::shared, 0), EWOULDBLOCK) << "shared beside exclusive";
    first.reset(opened());   // closing the descriptor drops its lock
    ASSERT_EQ(lock_wait(first.get(), LockMode::shared, 0), 0);
    EXPECT_EQ(lock_wait(second.get(), LockMode::shared, 0), 0) << "shared beside shared";
    second.reset(opened());
    EXPECT_EQ(lock_wait(second.get(), LockMode::exclusive, 0), EWOULDBLOCK) << "exclusive beside shared";

    DosFile f;
    ASSERT_TRUE(f.open(name.c_str(), "r"));
    EXPECT_EQ(lock_stream(f, LockMode::shared, 0), 0) << "a stream's lock beside another shared one";
    EXPECT_EQ(lock_wait(second.get(), LockMode::exclusive, 0), EWOULDBLOCK) << "exclusive beside a stream's lock";
}

namespace {

// A network root with server folder SRV (and an outside folder beside it)
// set as LANTASTIC_ROOT for the test's duration.
class ServerFiles : public ::testing::Test {
protected:
    testkit::Scratch scratch;
    std::string root, srv, outside;
    void SetUp() override
    {
        root = scratch.path("lan");
        srv = root + "/SRV";
        outside = scratch.path("outside");
        for (const std::string& d : {root, srv, srv + "/MAIL", outside})
            mkdir(d.c_str(), 0755);
        // Holds a known text so that a test can tell afterwards whether anything reached through a
        // link or ".." changed it.
        write_file(outside + "/secret", "outside text");
        setenv("LANTASTIC_ROOT", root.c_str(), 1);
    }
    void TearDown() override { unsetenv("LANTASTIC_ROOT"); }
    // The target is stored as given and need not exist, which allows dangling links. Within the
    // fixture this name hides the system's link(), which makes hard links.
    void link(const std::string& target, const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0); }
};

// open_errno - errno of opening NAME with MODE, 0 when it opened
int open_errno(const char* name, const char* mode)
{
    DosFile f;
    errno = 0;
    return f.open(name, mode) ? 0 : errno;
}

// Links are refused with ELOOP both as the last part and as a folder on the way. The dangling ones
// matter for "w" and "a", which would otherwise create the missing target outside the root.
// Refusing a FIFO with ENXIO also avoids waiting: a plain open for reading blocks until a writer
// comes. The plain file, opened with "r+", shows that the rule doesn't shut out ordinary mail.
TEST_F(ServerFiles, NothingBelowAServerFolderIsFollowed)
{
    link(outside + "/secret", srv + "/MAIL/LINK.SPL");
    link(outside + "/nothing", srv + "/MAIL/DANGLING.SPL");
    link(outside, srv + "/LINKED");
    link(outside, srv + "/MAIL/SUB");
    ASSERT_EQ(mkfifo((srv + "/MAIL/FIFO.SPL").c_str(), 0666), 0);
    write_file(srv + "/MAIL/PLAIN.SPL", "plain");
    struct Row {
        const char* name;
        const char* mode;
        int want;
    } rows[] = {
        {"\\\\SRV\\MAIL\\PLAIN.SPL", "r+", 0},
        {"\\\\SRV\\MAIL\\LINK.SPL", "r", ELOOP},
        {"\\\\SRV\\MAIL\\LINK.SPL", "r+", ELOOP},
        {"\\\\SRV\\MAIL\\LINK.SPL", "w", ELOOP},
        {"\\\\SRV\\MAIL\\DANGLING.SPL", "w", ELOOP},
        {"\\\\SRV\\MAIL\\DANGLING.SPL", "a", ELOOP},
        {"\\\\SRV\\LINKED\\secret", "r", ELOOP},
        {"\\\\SRV\\LINKED\\new", "w", ELOOP},
        {"\\\\SRV\\MAIL\\SUB\\secret", "rb", ELOOP},
        {"\\\\SRV\\MAIL\\FIFO.SPL", "r+", ENXIO},
        {"\\\\SRV\\MAIL\\FIFO.SPL", "r", ENXIO},
        {"\\\\SRV\\MAIL\\FIFO.SPL", "w", ENXIO},
        {"\\\\SRV\\MAIL", "r", EISDIR},
        {"\\\\SRV\\MAIL\\PLAIN.SPL\\x", "r", ENOTDIR},
        {"\\\\.\\SRV\\MAIL\\PLAIN.SPL", "r", ENOENT},
        {"\\\\..\\outside\\secret", "r", ENOENT},
        {"\\\\..\\outside\\pcplus.hdr", "w", ENOENT},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.want, open_errno(r.name, r.mode)) << r.name << " mode " << r.mode;
    EXPECT_EQ("outside text", read_file(outside + "/secret")) << "an outside file changed";
    // Catches files made by the writing rows, such as "nothing" through the dangling link, "new"
    // through the linked folder or pcplus.hdr through "..".
    EXPECT_EQ((std::vector<std::string>{"secret"}), testkit::list_dir(outside)) << "a file was made outside";
}

// A spool file is opened only under its one name: a second hard link
// (which a network user may make to a file of someone else's) is refused
// as a link is, and nothing is changed.
TEST_F(ServerFiles, ASpoolFileWithASecondNameIsRefused)
{
    write_file(srv + "/MAIL/ONE.SPL", "one");
    write_file(srv + "/MAIL/TWO.SPL", "two");
    ASSERT_EQ(::link((srv + "/MAIL/TWO.SPL").c_str(), (outside + "/two").c_str()), 0);
    DosFile f;
    EXPECT_TRUE(f.open_single_link("\\\\SRV\\MAIL\\ONE.SPL", "r+"));
    errno = 0;
    EXPECT_FALSE(f.open_single_link("\\\\SRV\\MAIL\\TWO.SPL", "r+"));
    EXPECT_EQ(errno, ELOOP) << "got " << std::strerror(errno);
    EXPECT_FALSE(f.is_open());
    EXPECT_TRUE(f.open("\\\\SRV\\MAIL\\TWO.SPL", "rb")) << "other files may have several names";
    EXPECT_EQ(read_file(srv + "/MAIL/TWO.SPL"), "two");
}

TEST_F(ServerFiles, ADeviceIsRefusedWithoutBeingOpened)
{
    // Making a device node takes privileges that a normal user or a container may lack, hence the
    // skip.
    if (mknod((srv + "/NULL").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "can't make a device here";
    EXPECT_EQ(ENXIO, open_errno("\\\\SRV\\NULL", "w"));
    EXPECT_EQ(ENXIO, open_errno("\\\\SRV\\NULL", "rb"));
}

// The ban on links starts below the server folder. The folder directly under the root may be a
// link, so one store can be reached under two server names; "shared" also finds SHARED through the
// upper-casing.
TEST_F(ServerFiles, TheServerFolderItselfMayBeALink)
{
    link(srv, root + "/SHARED");
    write_file(srv + "/MAIL/A.SPL", "shared");
    DosFile f;
    ASSERT_TRUE(f.open("\\\\shared\\MAIL\\A.SPL", "rb")) << std::strerror(errno);
    // Zero-filled so that the six bytes read are followed by a NUL for the string comparison.
    char buf[16] = {};
    EXPECT_EQ(6u, f.read(buf, sizeof buf));
    EXPECT_STREQ("shared", buf);
}

// Opening is not the only way to reach a file, so removing and creating must walk the path by the
// same checks. A removal that followed the linked folder would delete the outside file.
TEST_F(ServerFiles, RemovalAndCreationFollowTheSameRule)
{
    link(outside, srv + "/MAIL/SUB");
    link(outside + "/secret", srv + "/MAIL/LINK.SPL");
    EXPECT_FALSE(remove_file("\\\\SRV\\MAIL\\SUB\\secret"));
    EXPECT_EQ(ELOOP, errno);
    EXPECT_FALSE(remove_file("\\\\SRV\\MAIL\\LINK.SPL"));
    EXPECT_EQ(ELOOP, errno);
    EXPECT_FALSE(remove_file("\\\\..\\outside\\secret"));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ("outside text", read_file(outside + "/secret"));
    EXPECT_TRUE(testkit::exists(srv + "/MAIL/LINK.SPL")) << "the link itself went";

    DosFile f;
    EXPECT_FALSE(f.create_new("\\\\SRV\\MAIL\\SUB\\PG1.TMP", true));
    EXPECT_EQ(ELOOP, errno);
    // Here the link is the last part, and exclusive creation reports the name as taken, EEXIST;
    // the linked folder on the way above gives ELOOP.
    EXPECT_FALSE(f.create_new("\\\\SRV\\MAIL\\LINK.SPL", true));
    EXPECT_EQ(EEXIST, errno);
    // An ordinary name goes through creation and removal, which shows that the refusals above are
    // due to the links.
    ASSERT_TRUE(f.create_new("\\\\SRV\\MAIL\\NEW.TMP", true));
    ASSERT_TRUE(f.close());
    EXPECT_TRUE(remove_file("\\\\SRV\\MAIL\\NEW.TMP"));
    EXPECT_FALSE(testkit::exists(srv + "/MAIL/NEW.TMP"));
    EXPECT_EQ((std::vector<std::string>{"secret"}), testkit::list_dir(outside));
}

// The server name and the spool path are simply joined, so the backslash between them has to come
// from the spool path. Without the check, "2\MAIL\0000002A.SPL" would turn \\MAILSRV into
// \\MAILSRV2, another server.
TEST(SpoolName, MustBeginWithABackslash)
{
    struct Row {
        const char* spool;
        const char* want;   // nullptr: names nothing
    } rows[] = {
        {"\\MAIL\\0000002A.SPL", "\\\\MAILSRV\\MAIL\\0000002A.SPL"},
        {"2\\MAIL\\0000002A.SPL", nullptr},
        {"C:\\AUTOEXEC.BAT", nullptr},
        {"", nullptr},
    };
    for (const Row& r : rows) {
        std::string got;
        bool ok = spool_server_path("\\\\MAILSRV", r.spool, got);
        EXPECT_EQ(r.want != nullptr, ok) << r.spool;
        if (ok && r.want) {
            EXPECT_EQ(r.want, got) << r.spool;
        }
    }
}

// NetSearch - a folder "here" that holds a `net` of its own, made the
// current directory, and a folder "bin" that holds another
class NetSearch : public ::testing::Test {
protected:
    testkit::Scratch scratch;
    std::string saved_cwd, saved_path;
    // Keeps an unset PATH apart from an empty one, so that TearDown can restore either.
    bool had_path = false;
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        saved_cwd = cwd;
        had_path = std::getenv("PATH") != nullptr;
        saved_path = had_path ? std::getenv("PATH") : "";
        for (const char* d : {"here", "bin", "rel"}) {
            mkdir(scratch.path(d).c_str(), 0755);
            // A script that runs leaves a line in a shared log and exits with 7, so a test can
            // tell both that one ran and that its status came back.
            std::string script = std::string("#!/bin/sh\necho ran >> ") + scratch.path("log") + "\nexit 7\n";
            write_file(scratch.path(d) + "/net", script);
            chmod((scratch.path(d) + "/net").c_str(), 0755);
        }
        // From here an empty PATH entry or "." would mean a folder that does hold a runnable net,
        // and "../rel" leads to another, so a wrong search would really find something.
        ASSERT_EQ(chdir(scratch.path("here").c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
        if (had_path)
            setenv("PATH", saved_path.c_str(), 1);
        else
            unsetenv("PATH");
    }
};

// A shell takes an empty PATH entry for the current directory, where anyone able to write could
// leave a net. The rows check the search through find_net, which is given the text, and through
// run_net, which goes by the environment.
TEST_F(NetSearch, OnlyAbsoluteDirectoriesOfPathAreSearched)
{
    struct Row {
        const char* label;
        const char* path;   // nullptr: PATH unset
        std::string want;
    } rows[] = {
        {"unset", nullptr, ""},
        {"empty", "", ""},
        {"leading colon", ":/nonexistent", ""},
        {"trailing colon", "/nonexistent:", ""},
        {"dot", ".", ""},
        {"dot first", ".:/nonexistent", ""},
        {"relative", "../rel", ""},
        {"dot and an empty entry", ".:", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.want, find_net(r.path)) << r.label;
        if (r.path)
            setenv("PATH", r.path, 1);
        else
            unsetenv("PATH");
        // With no net found, run_net gives -1, which can't be mistaken for the scripts' exit
        // status 7.
        EXPECT_EQ(-1, run_net("queue \\\\MAILSRV")) << r.label;
    }
    EXPECT_FALSE(testkit::exists(scratch.path("log"))) << "a net outside PATH's absolute directories ran";

    // The "." and the empty entry come first and must be skipped rather than end the search. The
    // trailing slash must not be doubled: the result is the bin folder plus "/net".
    std::string path = ".::" + scratch.path("bin") + "/";
    EXPECT_EQ(scratch.path("bin") + "/net", find_net(path.c_str()));
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(7, run_net("queue \\\\MAILSRV"));
    // A single line in the log means that one script ran, once.
    EXPECT_EQ("ran\n", read_file(scratch.path("log")));
}

}  // namespace
