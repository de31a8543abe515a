// lan - the network stand-in on the folders under $LANTASTIC_ROOT.
//
// Reads and changes LOGINS, each server's QUEUE, SEQUENCE, spool files in
// MAIL/ and the accounts file. None of them is ever reached through a link:
// LOGINS is opened with O_NOFOLLOW, and everything below a server folder by
// the platform's rules (server_file.h), which also refuse anything but a
// regular file without blocking on it. QUEUE is locked with an exclusive
// flock for the whole of each operation, and a new entry's sequence number,
// spool file and slot are all made under that one lock: the spool file is
// written and synced first, SEQUENCE is replaced through SEQUENCE.NEW (made
// with exclusive creation), and the slot last; a slot write that fails is
// taken back and the spool file deleted. A removal zeroes and syncs its
// slot before it deletes the spool file. LOGINS is locked the same way
// while it is changed. Any failure fails the operation, with a reason.
// This is the stand-in, not gateway code, so it uses POSIX directly.
#include "lan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos_file.h"
#include "server_file.h"
#include "server_path.h"

namespace {

constexpr size_t ACCOUNT_SIZE = 128;
constexpr uint32_t SEQUENCE_MAX = 0xFFFFFFFFu;

// Fd - one open file descriptor, closed when it goes away
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // take - hold OTHER's descriptor instead of this one's
    void take(Fd& other)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    // close - close now; false when the close reported an error
    bool close()
    {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string reason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// login_key - a server name as logins are matched: upper case, trailing
// white space dropped (the gateway drops it from the name it is given)
std::string login_key(const std::string& server)
{
    std::string s = upper(bare_server(server));
    while (!s.empty() && is_white(s.back()))
        s.pop_back();
    return s;
}

// lock - take the exclusive flock on FD, waiting for it
bool lock(int fd)
{
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool write_all(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

bool pwrite_all(int fd, const void* data, size_t n, off_t at)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = ::pwrite(fd, p, n, at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        at += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// read_all - everything from FD's current position on
bool read_all(int fd, std::string& data)
{
    data.clear();
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.append(buf, static_cast<size_t>(n));
    }
}

// make_dir - create DIR unless it is there already
bool make_dir(const std::string& dir)
{
    return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

// ---- logins ----

std::string logins_path()
{
    return lan_root() + "/LOGINS";
}

// parse_logins - the lines of a login table; a CR before a line's LF is
// not part of the line
std::vector<Login> parse_logins(const std::string& text)
{
    std::vector<Login> logins;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            logins.push_back(Login{line, ""});
        else
            logins.push_back(Login{line.substr(0, tab), line.substr(tab + 1)});
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return logins;
}

// open_logins_locked - LOGINS opened for changing and locked, made when missing
bool open_logins_locked(Fd& fd, std::string& text, std::string& why)
{
    if (lan_root().empty()) {
        why = "LANTASTIC_ROOT names no network";
        return false;
    }
    if (!make_dir(lan_root())) {
        why = reason(lan_root());
        return false;
    }
    Fd opened(open_in_folder(AT_FDCWD, logins_path(), O_RDWR | O_CREAT, 0666));
    if (!opened.ok() || !lock(opened.get()) || !read_all(opened.get(), text)) {
        why = reason(logins_path());
        return false;
    }
    fd.take(opened);
    return true;
}

// finish_file - flush FD to disk and close it; false on any failure
bool finish_file(Fd& fd)
{
    bool ok = fsync(fd.get()) == 0;
    return fd.close() && ok;
}

// ---- queue ----

std::string queue_path(const std::string& folder) { return folder + "/QUEUE"; }

// slot_count - the number of whole slots in the queue file
bool slot_count(int fd, unsigned& count)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    off_t slots = st.st_size / static_cast<off_t>(QE_SIZE);
    count = slots > static_cast<off_t>(QUEUE_SLOTS_MAX) ? QUEUE_SLOTS_MAX : static_cast<unsigned>(slots);
    return true;
}

// read_slot - slot I into ENTRY; false when it can't be read whole
bool read_slot(int fd, unsigned i, QE& entry)
{
    unsigned char bytes[QE_SIZE];
    size_t got = 0;
    off_t at = static_cast<off_t>(i) * static_cast<off_t>(QE_SIZE);
    while (got < QE_SIZE) {
        ssize_t n = ::pread(fd, bytes + got, QE_SIZE - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    decode_qe(bytes, entry);
    return true;
}

// write_slot - ENTRY's 162 bytes into slot I, then to disk
bool write_slot(int fd, unsigned i, const QE& entry)
{
    unsigned char bytes[QE_SIZE];
    encode_qe(entry, bytes);
    off_t at = static_cast<off_t>(i) * static_cast<off_t>(QE_SIZE);
    return pwrite_all(fd, bytes, QE_SIZE, at) && fsync(fd) == 0;
}

// clear_slot - 162 zero bytes over slot I, then to disk
bool clear_slot(int fd, unsigned i)
{
    unsigned char zero[QE_SIZE] = {};
    off_t at = static_cast<off_t>(i) * static_cast<off_t>(QE_SIZE);
    return pwrite_all(fd, zero, QE_SIZE, at) && fsync(fd) == 0;
}

// open_folder - the folder PARTS below server folder FOLDER, reached
// without following a link (see server_file.h); MAKE creates what is missing
bool open_folder(const std::string& folder, const std::vector<std::string>& parts, bool make, Fd& dir)
{
    Fd opened(open_server_folder(folder, parts, make));
    if (!opened.ok())
        return false;
    dir.take(opened);
    return true;
}

// open_queue_locked - the server's QUEUE opened with FLAGS and locked; it is
// never reached through a link, and a read-only QUEUE can't be opened for
// changing
bool open_queue_locked(const std::string& folder, int flags, Fd& fd)
{
    Fd dir;
    if (!open_folder(folder, {}, false, dir))
        return false;
    Fd opened(open_in_folder(dir.get(), "QUEUE", flags, 0666));
    if (!opened.ok() || !lock(opened.get()))
        return false;
    fd.take(opened);
    return true;
}

// parse_sequence - the decimal number of a SEQUENCE file, white space
// around it allowed; an empty file counts as 0
bool parse_sequence(const std::string& text, uint32_t& value)
{
    size_t i = 0;
    while (i < text.size() && is_white(text[i]))
        ++i;
    uint64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + static_cast<uint64_t>(text[i] - '0');
        if (n > 0xFFFFFFFFull)
            return false;
    }
    while (i < text.size() && is_white(text[i]))
        ++i;
    if (i != text.size())
        return false;
    value = static_cast<uint32_t>(n);
    return true;
}

// read_sequence - the last sequence number given; 0 when there is no file
bool read_sequence(int dir, const std::string& folder, uint32_t& value, std::string& why)
{
    std::string path = folder + "/SEQUENCE";
    Fd fd(open_in_folder(dir, "SEQUENCE", O_RDONLY, 0));
    if (!fd.ok()) {
        if (errno == ENOENT) {
            value = 0;
            return true;
        }
        why = reason(path);
        return false;
    }
    std::string text;
    if (!read_all(fd.get(), text)) {
        why = reason(path);
        return false;
    }
    if (!parse_sequence(text, value)) {
        why = path + ": holds no sequence number";
        return false;
    }
    return true;
}

// create_fresh - SEQUENCE.NEW made anew in DIR with exclusive creation, so
// that nothing planted at that name is ever opened or followed; a leftover
// of that name (a file or a link, never what a link points to) is removed
// first, which is safe under the queue's lock
int create_fresh(int dir)
{
    int fd = open_in_folder(dir, "SEQUENCE.NEW", O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    if (unlinkat(dir, "SEQUENCE.NEW", 0) != 0)
        return -1;
    return open_in_folder(dir, "SEQUENCE.NEW", O_WRONLY | O_CREAT | O_EXCL, 0666);
}

// write_sequence - SEQUENCE replaced whole by VALUE, through a new file
// renamed over it so that a failed write never loses the last number
bool write_sequence(int dir, const std::string& folder, uint32_t value, std::string& why)
{
    std::string fresh = folder + "/SEQUENCE.NEW";
    std::string text = std::to_string(value) + "\n";
    Fd fd(create_fresh(dir));
    if (!fd.ok()) {
        why = reason(fresh);
        return false;
    }
    if (!write_all(fd.get(), text.data(), text.size()) || !finish_file(fd) ||
        renameat(dir, "SEQUENCE.NEW", dir, "SEQUENCE") != 0) {
        why = reason(fresh);
        unlinkat(dir, "SEQUENCE.NEW", 0);
        return false;
    }
    return true;
}

// spool_name - "\MAIL\0000002A.SPL" for sequence number SEQ
std::string spool_name(uint32_t seq)
{
    char name[32];
    std::snprintf(name, sizeof name, "\\MAIL\\%08X.SPL", static_cast<unsigned>(seq));
    return name;
}

// leaf_name - "0000002A.SPL", the name of SEQ's spool file in MAIL
std::string leaf_name(uint32_t seq)
{
    char name[16];
    std::snprintf(name, sizeof name, "%08X.SPL", static_cast<unsigned>(seq));
    return name;
}

// local_spool - the local path of the spool file for SEQ in FOLDER
std::string local_spool(const std::string& folder, uint32_t seq)
{
    return folder + "/MAIL/" + leaf_name(seq);
}

// write_spool - DATA as the new spool file LEAF in MAIL (open as DIR),
// written and synced; false when LEAF exists already (EEXIST), or the file
// can't be written whole, which leaves none
bool write_spool(int dir, const std::string& leaf, const std::string& data)
{
    Fd fd(open_in_folder(dir, leaf, O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!fd.ok())
        return false;
    if (!write_all(fd.get(), data.data(), data.size()) || !finish_file(fd)) {
        int err = errno;
        unlinkat(dir, leaf.c_str(), 0);
        errno = err;
        return false;
    }
    return true;
}

// QueueScan - what adding an entry needs to know of the queue
struct QueueScan {
    unsigned count = 0;            // whole slots in the file
    unsigned free_slot = 0;        // the first empty slot, or COUNT
    uint32_t highest = 0;          // the highest sequence number held
    std::vector<uint32_t> held;    // every sequence number held by a slot
};

// queue_scan - the slots of the queue open as FD
bool queue_scan(int fd, QueueScan& scan)
{
    if (!slot_count(fd, scan.count))
        return false;
    scan.free_slot = scan.count;
    QE entry;
    for (unsigned i = 0; i < scan.count; ++i) {
        if (!read_slot(fd, i, entry))
            return false;
        if (entry.QE_status == 0) {
            if (scan.free_slot == scan.count)
                scan.free_slot = i;
            continue;
        }
        scan.held.push_back(entry.QE_sequence);
        scan.highest = std::max(scan.highest, entry.QE_sequence);
    }
    return true;
}

// spool_number - the sequence number of spool file name LEAF
// ("0000002A.SPL"); false for any other name
bool spool_number(const char* leaf, uint32_t& seq)
{
    if (std::strlen(leaf) != 12 || std::strcmp(leaf + 8, ".SPL") != 0)
        return false;
    uint32_t n = 0;
    for (int i = 0; i < 8; ++i) {
        char c = leaf[i];
        if (c >= '0' && c <= '9')
            n = n * 16 + static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            n = n * 16 + static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
    }
    seq = n;
    return true;
}

// spool_numbers - the sequence numbers of the spool files in MAIL (open as
// DIR), appended to HELD
bool spool_numbers(int dir, std::vector<uint32_t>& held)
{
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    uint32_t seq = 0;
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        if (spool_number(e->d_name, seq))
            held.push_back(seq);
    }
    bool ok = errno == 0;
    closedir(d);
    return ok;
}

// lowest_free - the lowest sequence number from 1 on that HELD lacks; false
// when every number is held
bool lowest_free(std::vector<uint32_t> held, uint32_t& seq)
{
    std::sort(held.begin(), held.end());
    uint32_t want = 1;
    for (uint32_t n : held) {
        if (n > want)
            break;
        if (n == want) {
            if (want == SEQUENCE_MAX)
                return false;
            ++want;
        }
    }
    seq = want;
    return true;
}

// place_spool - write DATA as the spool file of the next sequence number
// after LAST whose spool file does not exist yet; after SEQUENCE_MAX, the
// lowest number that no slot (SCAN) and no spool file holds. SEQ receives it.
bool place_spool(const std::string& folder, uint32_t last, QueueScan& scan, const std::string& data,
                 uint32_t& seq, std::string& why)
{
    Fd dir;
    if (!open_folder(folder, {"MAIL"}, true, dir)) {
        why = reason(folder + "/MAIL");
        return false;
    }
    bool wrapped = false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (!wrapped && last == SEQUENCE_MAX) {
            wrapped = true;
            if (!spool_numbers(dir.get(), scan.held)) {
                why = reason(folder + "/MAIL");
                return false;
            }
        }
        if (!wrapped)
            seq = ++last;
        else if (!lowest_free(scan.held, seq)) {
            why = "no sequence numbers left on the server";
            return false;
        }
        if (write_spool(dir.get(), leaf_name(seq), data))
            return true;
        if (errno != EEXIST) {
            why = reason(local_spool(folder, seq));
            return false;
        }
        scan.held.push_back(seq);
    }
    why = "spool files in the way of new sequence numbers";
    return false;
}

// remove_spool - delete the spool file named by ENTRY on SERVER; one that
// is gone already is no failure
bool remove_spool(const std::string& server, const QE& entry)
{
    std::string name;
    if (!spool_server_path("\\\\" + bare_server(server), entry.QE_spooled_file, name))
        return false;
    return remove_server_file(name.c_str()) || errno == ENOENT;
}

// drop_spool - delete the spool file of SEQ in FOLDER again, a file made
// by this very operation
void drop_spool(const std::string& folder, uint32_t seq)
{
    Fd dir;
    if (open_folder(folder, {"MAIL"}, false, dir))
        unlinkat(dir.get(), leaf_name(seq).c_str(), 0);
}

// undo_slot - take back a slot write into slot I of the queue open as FD,
// which held COUNT whole slots before: a slot added at the end is cut off
// again, one in the file is zeroed; then synced. False when that fails.
bool undo_slot(int fd, unsigned i, unsigned count)
{
    if (i >= count)
        return ftruncate(fd, static_cast<off_t>(count) * static_cast<off_t>(QE_SIZE)) == 0 && fsync(fd) == 0;
    return clear_slot(fd, i);
}

}  // namespace

std::string bare_server(const std::string& server)
{
    if (server.size() >= 2 && server[0] == '\\' && server[1] == '\\')
        return server.substr(2);
    return server;
}

bool server_name_ok(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

std::string server_folder(const std::string& server)
{
    std::string name = bare_server(server);
    std::string root = lan_root();
    if (root.empty() || !server_name_ok(name))
        return "";
    return root + "/" + upper(name);
}

std::vector<Login> read_logins()
{
    if (lan_root().empty())
        return {};
    Fd fd(open_in_folder(AT_FDCWD, logins_path(), O_RDONLY, 0));
    std::string text;
    if (!fd.ok() || !read_all(fd.get(), text))
        return {};
    return parse_logins(text);
}

bool find_login(const std::string& server, Login& login)
{
    std::string key = login_key(server);
    for (const Login& l : read_logins()) {
        if (login_key(l.server) == key) {
            login = l;
            return true;
        }
    }
    return false;
}

bool add_login(const std::string& server, const std::string& user, bool& already, std::string& why)
{
    already = false;
    std::string name = bare_server(server);
    // The login line keeps the name as given, trailing blanks included, as
    // the redirector reports it; the folder is the server the gateway
    // reaches under that login, whose name has no trailing white space.
    std::string trimmed = name;
    while (!trimmed.empty() && is_white(trimmed.back()))
        trimmed.pop_back();
    std::string folder = server_folder(trimmed);
    if (folder.empty()) {
        why = lan_root().empty() ? "LANTASTIC_ROOT names no network" : "\\\\" + name + " names no server";
        return false;
    }
    // Both names go into net's command text as one word each.
    if (trimmed.find(' ') != std::string::npos) {
        why = "a server name can't hold a blank";
        return false;
    }
    why = name_fault(user, NameUse::login);
    if (!why.empty())
        return false;
    Fd fd;
    std::string text;
    if (!open_logins_locked(fd, text, why))
        return false;
    for (const Login& l : parse_logins(text))
        already = already || login_key(l.server) == login_key(name);
    if (!already) {
        std::string line = (text.empty() || text.back() == '\n' ? "" : "\n") + name + "\t" + user + "\n";
        if (lseek(fd.get(), 0, SEEK_END) < 0 || !write_all(fd.get(), line.data(), line.size()) ||
            !finish_file(fd)) {
            why = reason(logins_path());
            return false;
        }
    }
    if (!make_dir(folder)) {
        why = reason(folder);
        return false;
    }
    return true;
}

bool remove_login(const std::string& server, std::string& why)
{
    Fd fd;
    std::string text;
    if (!open_logins_locked(fd, text, why))
        return false;
    std::string kept;
    bool found = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, stop - start);
        std::vector<Login> one = parse_logins(line);
        if (!one.empty() && login_key(one[0].server) == login_key(server))
            found = true;
        else
            kept += line;
        start = stop;
    }
    if (!found) {
        why = "not logged in to \\\\" + bare_server(server);
        return false;
    }
    if (ftruncate(fd.get(), 0) != 0 || !pwrite_all(fd.get(), kept.data(), kept.size(), 0) || !finish_file(fd)) {
        why = reason(logins_path());
        return false;
    }
    return true;
}

bool queue_read(const std::string& server, uint16_t index, QE& entry, uint16_t& next)
{
    std::string folder = server_folder(server);
    Fd fd;
    unsigned count = 0;
    if (folder.empty() || !open_queue_locked(folder, O_RDONLY, fd) || !slot_count(fd.get(), count))
        return false;
    QE slot;
    for (unsigned i = index; i < count; ++i) {
        if (!read_slot(fd.get(), i, slot))
            return false;
        if (slot.QE_status != 0) {
            entry = slot;
            next = static_cast<uint16_t>(i + 1);
            return true;
        }
    }
    return false;
}

Removal queue_take(const std::string& server, uint32_t seq, const std::function<bool(const QE&)>& allowed, QE& entry)
{
    std::string folder = server_folder(server);
    Fd fd;
    unsigned count = 0;
    if (folder.empty() || !open_queue_locked(folder, O_RDWR, fd))
        return errno == ENOENT || folder.empty() ? Removal::no_entry : Removal::failed;
    if (!slot_count(fd.get(), count))
        return Removal::failed;
    // Every slot is looked at: a damaged queue that holds the number twice
    // loses neither entry, since the one meant can't be told.
    unsigned found = 0, at = 0;
    QE slot;
    for (unsigned i = 0; i < count; ++i) {
        if (!read_slot(fd.get(), i, slot))
            return Removal::failed;
        if (slot.QE_status == 0 || slot.QE_sequence != seq)
            continue;
        if (found++ == 0) {
            at = i;
            entry = slot;
        }
    }
    if (found == 0)
        return Removal::no_entry;
    if (found > 1)
        return Removal::several;
    if (allowed && !allowed(entry))
        return Removal::refused;
    // The slot goes first and is on disk before the spool file is deleted:
    // a crash in between leaves an orphaned spool file, which is harmless,
    // never an entry without its file. A spool file that can't be deleted
    // stays as such an orphan; the entry is gone all the same.
    if (!clear_slot(fd.get(), at))
        return Removal::failed;
    remove_spool(server, entry);
    return Removal::removed;
}

bool queue_remove(const std::string& server, uint32_t seq)
{
    QE entry;
    return queue_take(server, seq, nullptr, entry) == Removal::removed;
}

bool queue_add(const std::string& server, QE& entry, const std::string& data, std::string& why)
{
    std::string folder = server_folder(server);
    if (folder.empty()) {
        why = lan_root().empty() ? "LANTASTIC_ROOT names no network" : server + " names no server";
        return false;
    }
    Fd dir, fd;
    QueueScan scan;
    uint32_t last = 0;
    if (!open_folder(folder, {}, true, dir) || !open_queue_locked(folder, O_RDWR | O_CREAT, fd) ||
        !queue_scan(fd.get(), scan)) {
        why = reason(queue_path(folder));
        return false;
    }
    if (scan.free_slot >= QUEUE_SLOTS_MAX) {
        why = queue_path(folder) + ": the queue is full";
        return false;
    }
    if (!read_sequence(dir.get(), folder, last, why))
        return false;
    // The highest number in the queue also counts, so that a SEQUENCE file
    // that fell behind never makes a number be given twice.
    uint32_t seq = 0;
    if (!place_spool(folder, std::max(last, scan.highest), scan, data, seq, why))
        return false;
    entry.QE_sequence = seq;
    std::snprintf(entry.QE_spooled_file, sizeof entry.QE_spooled_file, "%s", spool_name(seq).c_str());
    if (!write_sequence(dir.get(), folder, seq, why)) {
        drop_spool(folder, seq);
        return false;
    }
    if (write_slot(fd.get(), scan.free_slot, entry))
        return true;
    why = reason(queue_path(folder));
    // A slot that can't be taken back may be whole on disk, so its spool
    // file stays: an orphaned spool file is harmless, an entry without one
    // is not.
    if (undo_slot(fd.get(), scan.free_slot, scan.count))
        drop_spool(folder, seq);
    else
        why += "; the slot could not be taken back, so its spool file " + local_spool(folder, seq) + " stays";
    return false;
}

bool queue_list(const std::string& server, std::vector<std::pair<unsigned, QE>>& entries, std::string& why)
{
    entries.clear();
    std::string folder = server_folder(server);
    if (folder.empty()) {
        why = lan_root().empty() ? "LANTASTIC_ROOT names no network" : server + " names no server";
        return false;
    }
    Fd fd;
    unsigned count = 0;
    if (!open_queue_locked(folder, O_RDONLY, fd)) {
        if (errno == ENOENT)
            return true;
        why = reason(queue_path(folder));
        return false;
    }
    if (!slot_count(fd.get(), count)) {
        why = reason(queue_path(folder));
        return false;
    }
    QE slot;
    for (unsigned i = 0; i < count; ++i) {
        if (!read_slot(fd.get(), i, slot)) {
            why = reason(queue_path(folder));
            return false;
        }
        if (slot.QE_status != 0)
            entries.emplace_back(i, slot);
    }
    return true;
}

bool spool_file_name(const std::string& server, const QE& entry, std::string& name)
{
    std::string bare = bare_server(server);
    return server_name_ok(bare) && spool_server_path("\\\\" + bare, entry.QE_spooled_file, name);
}

bool spool_path(const std::string& server, const QE& entry, std::string& path)
{
    std::string name;
    return spool_file_name(server, entry, name) && resolve_name(name.c_str(), path);
}

std::string accounts_path(const std::string& server)
{
    std::string folder = server_folder(server);
    return folder.empty() ? "" : folder + "/LANTASTI.NET/SYSTEM.NET/ACCOUNTS";
}

std::string name_fault(const std::string& name, NameUse use)
{
    const char* what = use == NameUse::account ? "an account name" : "a user name";
    if (name.empty())
        return std::string(what) + " can't be empty";
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ' || c == '"' || u < 0x20 || u == 0x7F)
            return std::string(what) + " must be one word, without blanks, double quotes or control characters";
    }
    if (use == NameUse::account && name.size() > ACCOUNT_NAME_MAX)
        return std::string(what) + " has at most " + std::to_string(ACCOUNT_NAME_MAX) + " characters";
    return "";
}

bool add_account(const std::string& server, const std::string& name, std::string& why)
{
    std::string folder = server_folder(server);
    if (folder.empty()) {
        why = lan_root().empty() ? "LANTASTIC_ROOT names no network" : server + " names no server";
        return false;
    }
    why = name_fault(name, NameUse::account);
    if (!why.empty())
        return false;
    Fd dir;
    std::string path = accounts_path(server);
    if (!open_folder(folder, {"LANTASTI.NET", "SYSTEM.NET"}, true, dir)) {
        why = reason(folder + "/LANTASTI.NET/SYSTEM.NET");
        return false;
    }
    unsigned char record[ACCOUNT_SIZE] = {};
    std::memcpy(record, name.data(), name.size());
    Fd fd(open_in_folder(dir.get(), "ACCOUNTS", O_WRONLY | O_CREAT | O_APPEND, 0666));
    if (!fd.ok() || !lock(fd.get()) || !write_all(fd.get(), record, sizeof record) || !finish_file(fd)) {
        why = reason(path);
        return false;
    }
    return true;
}
