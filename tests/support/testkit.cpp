// testkit - helpers of the end-to-end tests; see testkit.h.
#include "testkit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace testkit {

std::string bin(const std::string& program) { return std::string(PG_BIN_DIR) + "/" + program; }

void remove_tree(const std::string& path)
{
    // lstat looks at the entry itself, so a symbolic link is unlinked and the folder it points to
    // keeps its contents. A missing path simply returns.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // A test may have taken away the folder's permissions; without them its entries could be
        // neither listed nor removed, and rmdir would then fail.
        chmod(path.c_str(), 0700);
        for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

Scratch::Scratch()
{
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/pgtest.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    // mkdtemp replaces the X's in place and expects a C string, hence a writable copy with its own
    // NUL.
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    dir = buf.data();
}

Scratch::~Scratch() { remove_tree(dir); }

static std::string read_fd(int fd)
{
    std::string data;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

// Starts from this process's environment and applies the changes in order. Each change first drops
// every entry of that name, so the last one wins: "TZ=UTC" followed by "TZ=EST" leaves only
// "TZ=EST", and a bare "TZ" leaves none. Comparing with the "=" included keeps a change to "PATH"
// from touching "PATHEXT=x".
static std::vector<std::string> child_environment(const std::vector<std::string>& env)
{
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) result.push_back(*e);
    for (const std::string& change : env) {
        std::string name = change.substr(0, change.find('='));
        result.erase(std::remove_if(result.begin(), result.end(),
                                    [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; }),
                     result.end());
        if (change.find('=') != std::string::npos) result.push_back(change);
    }
    return result;
}

// scratch_fd - an unnamed file in the scratch base folder, for a run's
// standard streams; it is gone from the folder before it is used
static int scratch_fd(const char* what)
{
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/pg" + what + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    unlink(buf.data());
    return fd;
}

// read_pipes - both pipes read to their ends at once, so that neither
// writer waits on a full pipe; both are closed afterwards
static void read_pipes(int out_fd, int err_fd, std::string& out, std::string& err)
{
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* into[2] = {&out, &err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            // A finished pipe has its descriptor set to -1, which poll skips and reports with
            // revents 0. Every other event, a hang-up included, leads to a read, which returns 0
            // once the writers are gone.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                into[i]->append(buf, static_cast<size_t>(n));
                // Back to poll rather than reading again: the descriptors block, so a second read
                // could wait on this pipe while the other one fills.
                continue;
            }
            close(fds[i].fd);
            fds[i].fd = -1;
            --open_pipes;
        }
    }
}

// Only the soft limit changes; the hard limit stays as it was. In run() this is called in the
// child, between fork and exec, so the test process keeps its own limit.
bool limit_file_size(long long bytes, bool keep_xfsz)
{
    if (!keep_xfsz) std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim;
    if (getrlimit(RLIMIT_FSIZE, &lim) != 0) return false;
    lim.rlim_cur = static_cast<rlim_t>(bytes);
    return setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

FullDisk::FullDisk()
{
    // The signal must be ignored before the limit drops, as its default action would end the test
    // process at the first write past the limit.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit none = saved;
    // Lowering only the soft limit lets the destructor raise it again without privileges.
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
}

FullDisk::~FullDisk() { setrlimit(RLIMIT_FSIZE, &saved); }

// Throws when the preparation in this process fails. A failure in the child after the fork shows
// only as a status: 126 for the folder, 125 for the limit, 127 for the exec.
Run run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd, const Options& opts)
{
    std::vector<std::string> env;
    if (!opts.frozen_at.empty())
        env = frozen_clock_env(opts.frozen_at);
    // The caller's entries follow those of the frozen clock, so a caller's own TZ or ASAN_OPTIONS
    // replaces the one set there.
    env.insert(env.end(), opts.env.begin(), opts.env.end());
    std::vector<std::string> envs = child_environment(env);
    std::vector<char*> envp;
    // These pointers lead into the strings of envs, which must stay unchanged until execve; the
    // same holds for argv and argv_s.
    for (std::string& e : envs) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argv_s(opts.wrapper);
    // With a wrapper its first word becomes argv[0], the path given to execve. No PATH search
    // takes place, and a relative path is resolved from cwd, because the child changes folder
    // first.
    argv_s.push_back(exe);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    Run result;
    // Under a file size limit the output comes through pipes, which the
    // limit does not touch; else through files, read when the run ended.
    bool piped = opts.file_size_limit >= 0;
    // Close-on-exec drops the child's spare copies of the pipe ends; the copies dup2 makes on 1
    // and 2 don't carry the flag and stay open.
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (piped && (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed");
    int out_fd = piped ? out_pipe[1] : scratch_fd("out");
    int err_fd = piped ? err_pipe[1] : scratch_fd("err");
    int in_fd = scratch_fd("in");
    // The input goes into a file whole before the fork, so its size can't make this process wait
    // for the child to read it.
    if (::write(in_fd, opts.input.data(), opts.input.size()) != static_cast<ssize_t>(opts.input.size()))
        throw std::runtime_error("write failed");
    // The child shares this file offset; without the rewind it would start at the end and see no
    // input.
    lseek(in_fd, 0, SEEK_SET);

    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // _exit leaves without running the exit handlers and stream flushes that belong to the
        // test process.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // The limit and the ignored signal both pass on through exec.
        if (opts.file_size_limit >= 0 && !limit_file_size(opts.file_size_limit, opts.keep_xfsz)) _exit(125);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (piped) {
        // The write ends held here must go first, or the pipes would never come to their end and
        // read_pipes would wait for ever. Reading comes before waitpid because a child blocked on
        // a full pipe would not exit.
        close(out_fd);
        close(err_fd);
        read_pipes(out_pipe[0], err_pipe[0], result.out, result.err);
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL, signal 9, gives 137.
    result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (!piped) {
        // The child's writes moved the shared offset to the end, so it goes back to the start
        // before reading.
        lseek(out_fd, 0, SEEK_SET);
        lseek(err_fd, 0, SEEK_SET);
        result.out = read_fd(out_fd);
        result.err = read_fd(err_fd);
        close(out_fd);
        close(err_fd);
    }
    close(in_fd);
    return result;
}

Run run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
        const std::vector<std::string>& env, const std::string& input)
{
    Options opts;
    opts.env = env;
    opts.input = input;
    return run(exe, args, cwd, opts);
}

std::vector<std::string> frozen_clock_env(const std::string& when)
{
    // Zeroed first, since strptime sets only the fields its format names. timegm reads the result
    // as UTC whatever the local zone: "1970-01-02 00:00:00" becomes 86400.
    std::tm tm{};
    if (strptime(when.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr)
        throw std::runtime_error("bad frozen time: " + when);
    // The clock library of the tests, preloaded: it keeps nothing outside
    // the process, so a killed run leaves nothing behind.
    return {"LD_PRELOAD=" FIXED_CLOCK_LIBRARY, "FIXED_CLOCK_EPOCH=" + std::to_string(static_cast<long long>(timegm(&tm))),
            // The preloaded library comes before the sanitizer runtime.
            "ASAN_OPTIONS=verify_asan_link_order=0", "TZ=UTC"};
}

Run run_at(const std::string& when, const std::string& exe, const std::vector<std::string>& args,
           const std::string& cwd, const std::vector<std::string>& env, const std::string& input)
{
    Options opts;
    opts.frozen_at = when;
    opts.env = env;
    opts.input = input;
    return run(exe, args, cwd, opts);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return "";
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned mode_of(const std::string& path)
{
    struct stat st;
    // 010000 lies just above the mask 07777, so it can't equal a real file's permission bits.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 010000;
}

// "/a/b" gives "/a"; a path without a slash comes back whole.
std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Goes up two levels from the program: "/b/bin/postgate" gives "/b/bin", then "/b".
std::string build_dir() { return folder_of(folder_of(bin("postgate"))); }

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void write_file(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> list_dir(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    // A folder that can't be opened counts as empty, with no error raised.
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    // readdir promises no order; sorting makes the result fit for comparison with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

Office::Office(const std::string& server, const std::string& user)
{
    root = path("lan");
    fakebin = path("fakebin");
    mkdir(root.c_str(), 0755);
    mkdir(fakebin.c_str(), 0755);
    std::string upper = server;
    // The server's folder gets the upper-case name while LOGINS keeps the name as given. The cast
    // matters because toupper is undefined for negative values other than EOF.
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    mkdir((root + "/" + upper).c_str(), 0755);
    write_file(root + "/LOGINS", server + "\t" + user + "\n");
}

std::vector<std::string> Office::env() const
{
    std::string first = fake ? fakebin : std::string(PG_BIN_DIR);
    return {"LANTASTIC_ROOT=" + root, "PATH=" + first + ":/usr/bin:/bin"};
}

Run Office::postgate(const std::vector<std::string>& args, const Options& opts) const
{
    Options all = opts;
    all.env = env();
    // Entries from the caller come last and so override the office's own, as child_environment
    // lets the last one win.
    all.env.insert(all.env.end(), opts.env.begin(), opts.env.end());
    return run(bin("postgate"), args, dir, all);
}

void Office::install_fake_net()
{
    // The call's number is the line count of net.log after the append, so the first call is 1;
    // $((n)) strips any blanks wc puts before it. The one argument is split into words by "set --
    // $1", with "set -f" keeping wildcards in it from matching file names; word 2 is then the file
    // and word 4 the addressee. The spaces around both sides of the FAKE_NET_FAIL match compare
    // whole words, so "BOB" doesn't fail "BOBBY".
    std::string script =
        "#!/bin/sh\n"
        "d=$(dirname \"$0\")\n"
        "printf '%s\\n' \"$1\" >> \"$d/net.log\"\n"
        "n=$(wc -l < \"$d/net.log\")\n"
        "echo $(ls | grep -c '^PG.*\\.TMP$') >> \"$d/tmp.log\"\n"
        "cmd=$1\n"
        "if [ -n \"$FAKE_NET_NEW_ALIASES\" ]; then printf '%s' \"$FAKE_NET_NEW_ALIASES\" > alias.dat; fi\n"
        "set -f\n"
        "set -- $1\n"
        "cp \"$2\" \"$d/net-file.$((n))\" 2>/dev/null\n"
        "case \" $FAKE_NET_FAIL \" in *\" $4 \"*) exit 3;; esac\n"
        "case \"$cmd\" in *'\"POSTGATE Status\"') exit ${FAKE_REPORT_STATUS:-0};; esac\n"
        "exit ${FAKE_NET_STATUS:-0}\n";
    write_file(fakebin + "/net", script);
    chmod((fakebin + "/net").c_str(), 0755);
    // From here on env() puts fakebin first in PATH; runs started earlier used the built programs'
    // folder.
    fake = true;
}

// lines - the lines of TEXT, each without its "\n"
static std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    // Text after the last "\n" is dropped, so "a\nb" gives only "a"; lines_of keeps such a tail.
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    return out;
}

std::string Office::net_log() const { return read_if_any(fakebin + "/net.log"); }

std::vector<std::string> Office::net_calls() const { return lines(net_log()); }

std::string Office::net_file(int n) const { return read_file(fakebin + "/net-file." + std::to_string(n)); }

std::vector<std::string> Office::temp_counts() const { return lines(read_if_any(fakebin + "/tmp.log")); }

// The check comes first because read_file records a test failure for a file it can't open.
std::string read_if_any(const std::string& path) { return exists(path) ? read_file(path) : ""; }

void copy_tree(const std::string& from, const std::string& to)
{
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        throw std::runtime_error("copy_tree: " + from + " is missing");
    if (S_ISDIR(st.st_mode)) {
        // Made with full owner access so that it can be filled even when the source is read-only;
        // the source's mode follows once the contents are in. A folder already there is accepted.
        if (mkdir(to.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("copy_tree: can't make " + to);
        for (const std::string& name : list_dir(from))
            copy_tree(from + "/" + name, to + "/" + name);
        chmod(to.c_str(), st.st_mode & 07777);
    } else if (S_ISREG(st.st_mode)) {
        write_file(to, read_file(from));
        chmod(to.c_str(), st.st_mode & 07777);
    } else {
        throw std::runtime_error("copy_tree: " + from + " is neither a file nor a folder");
    }
}

std::vector<std::string> temp_files(const std::string& dir)
{
    std::vector<std::string> found;
    for (const std::string& name : list_dir(dir)) {
        // Six is the length of "PG.TMP", the shortest match. The test also keeps size() - 4 from
        // wrapping round on shorter names.
        if (name.size() >= 6 && name.compare(0, 2, "PG") == 0 && name.compare(name.size() - 4, 4, ".TMP") == 0)
            found.push_back(name);
    }
    return found;
}

// The header record's layout: where each field starts and how wide it is.
namespace {
// The fields join without gaps: 9 + 31 = 40, 40 + 31 = 71, 71 + 31 = 102, 102 + 6 = 108, 108 + 9 =
// 117, 117 + 9 = 126, and 126 + 2 = 128, the record's size.
constexpr size_t NUM_AT = 0, OFFSET_AT = 2, AT4 = 4, LEN_AT = 6, STATUS_AT = 8;
constexpr size_t RECIP_AT = 9, SENDER_AT = 40, SUBJ_AT = 71, TEXT_WIDTH = 31;
constexpr size_t AT102 = 102, DATE_AT = 108, TIME_AT = 117, STAMP_WIDTH = 9, AT126 = 126;

// Low byte first: 0x1234 is stored as 0x34, 0x12. Bits above the sixteenth are dropped.
void put_u16(std::string& rec, size_t at, unsigned n)
{
    rec[at] = static_cast<char>(n & 0xFF);
    rec[at + 1] = static_cast<char>((n >> 8) & 0xFF);
}

unsigned get_u16(const std::string& rec, size_t at)
{
    // Without the unsigned casts a byte such as 0xFF could be sign-extended and spoil the other
    // half.
    return static_cast<unsigned char>(rec[at]) | static_cast<unsigned>(static_cast<unsigned char>(rec[at + 1])) << 8;
}

// put_bytes - S at AT, cut to WIDTH; the rest of the field stays NUL
void put_bytes(std::string& rec, size_t at, const std::string& s, size_t width)
{
    // Removes exactly as many bytes as it puts in, so the record keeps its length and later fields
    // their places. A text as wide as its field leaves no NUL, which get_text copes with by taking
    // the full width.
    rec.replace(at, std::min(s.size(), width), s.substr(0, width));
}

std::string get_text(const std::string& rec, size_t at, size_t width)
{
    std::string s = rec.substr(at, width);
    return s.substr(0, s.find('\0'));
}
}  // namespace

std::string header_record(const HeaderRecord& r)
{
    std::string rec(HEADER_RECORD_BYTES, '\0');
    // A negative number is stored in two's complement: -1 becomes 0xFFFF, and the int16_t cast in
    // read_header_record turns it back into -1.
    put_u16(rec, NUM_AT, static_cast<unsigned>(r.num) & 0xFFFF);
    put_u16(rec, OFFSET_AT, r.offset);
    put_bytes(rec, AT4, r.at4, 2);
    put_u16(rec, LEN_AT, r.len);
    rec[STATUS_AT] = static_cast<char>(r.status);
    put_bytes(rec, RECIP_AT, r.recip, TEXT_WIDTH);
    put_bytes(rec, SENDER_AT, r.sender, TEXT_WIDTH);
    put_bytes(rec, SUBJ_AT, r.subj, TEXT_WIDTH);
    put_bytes(rec, AT102, r.at102, 6);
    put_bytes(rec, DATE_AT, r.date, STAMP_WIDTH);
    put_bytes(rec, TIME_AT, r.time, STAMP_WIDTH);
    put_bytes(rec, AT126, r.at126, 2);
    return rec;
}

HeaderRecord read_header_record(const std::string& bytes, size_t at)
{
    std::string rec = bytes.substr(at, HEADER_RECORD_BYTES);
    // A record cut short by the end of the bytes is filled up with NULs, so the fixed positions
    // below stay in range. A start beyond the end makes substr throw.
    rec.resize(HEADER_RECORD_BYTES, '\0');
    HeaderRecord r;
    r.num = static_cast<int16_t>(get_u16(rec, NUM_AT));
    r.offset = get_u16(rec, OFFSET_AT);
    r.at4 = rec.substr(AT4, 2);
    r.len = get_u16(rec, LEN_AT);
    r.status = static_cast<unsigned char>(rec[STATUS_AT]);
    r.recip = get_text(rec, RECIP_AT, TEXT_WIDTH);
    r.sender = get_text(rec, SENDER_AT, TEXT_WIDTH);
    r.subj = get_text(rec, SUBJ_AT, TEXT_WIDTH);
    r.at102 = rec.substr(AT102, 6);
    r.date = get_text(rec, DATE_AT, STAMP_WIDTH);
    r.time = get_text(rec, TIME_AT, STAMP_WIDTH);
    r.at126 = rec.substr(AT126, 2);
    return r;
}

std::vector<HeaderRecord> header_records(const std::string& hdr)
{
    std::vector<HeaderRecord> records;
    // An incomplete tail is left out: 300 bytes give two records.
    for (size_t at = 0; at + HEADER_RECORD_BYTES <= hdr.size(); at += HEADER_RECORD_BYTES)
        records.push_back(read_header_record(hdr, at));
    return records;
}

std::string journal_hex(const std::string& text)
{
    if (text.empty())
        return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string crlf(std::string text)
{
    // The search resumes two bytes on, past the new CR LF; one byte on it would find the same "\n"
    // again and never end. A CR already before the "\n" is kept, giving CR CR LF.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\r\n");
    return text;
}

std::string visible(const std::string& bytes)
{
    std::string s;
    char buf[8];
    for (unsigned char c : bytes) {
        if (c == '\r') s += "\\r";
        else if (c == '\n') s += "\\n\n";
        else if (c == '\t') s += "\\t";
        else if (c < 0x20 || c >= 0x7f) {
            snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        } else s += static_cast<char>(c);
    }
    return s;
}

InFolder::InFolder(const std::string& dir, const std::vector<std::string>& env)
{
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0)
        throw std::runtime_error("can't change to " + dir);
    saved_dir = here;
    for (const std::string& e : env) {
        size_t eq = e.find('=');
        std::string name = e.substr(0, eq);
        const char* old = std::getenv(name.c_str());
        // A lone NUL marks a variable that was unset, as no environment value can contain one; an
        // empty value thus stays distinct. The old value is copied before setenv can change what
        // getenv pointed to.
        saved.emplace_back(name, old ? old : std::string(1, '\0'));
        if (eq == std::string::npos)
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), e.substr(eq + 1).c_str(), 1);
    }
}

InFolder::~InFolder()
{
    // Undone in reverse, for a name may occur twice. With X=1 at first and entries X=2 and X=3,
    // the saved values are 1 and 2; restoring 2 and then 1 ends at the original.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->second == std::string(1, '\0'))
            unsetenv(it->first.c_str());
        else
            setenv(it->first.c_str(), it->second.c_str(), 1);
    }
    // A destructor can't report this by throwing, and later tests would run in the wrong folder.
    if (chdir(saved_dir.c_str()) != 0)
        std::abort();
}

LogSocket::LogSocket(const std::string& where) : path(where)
{
    fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address starts zeroed and one byte is held back, so the path always ends in a NUL.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        ADD_FAILURE() << "can't bind " << path << ": " << std::strerror(errno);
}

LogSocket::~LogSocket()
{
    if (fd >= 0)
        close(fd);
}

std::vector<std::string> LogSocket::lines() const
{
    std::vector<std::string> got;
    char buf[2048];
    ssize_t n;
    // Each recv takes one datagram off the queue, so a later call returns only newer ones.
    // MSG_DONTWAIT ends the loop when the queue is empty, and an empty datagram still counts as an
    // entry.
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) >= 0)
        got.emplace_back(buf, static_cast<size_t>(n));
    return got;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace testkit
