// lan - the network stand-in on the folders under $LANTASTIC_ROOT.
//
// Reads and changes LOGINS, each server's QUEUE, SEQUENCE, spool files in
// MAIL/ and the accounts file. QUEUE is locked with an exclusive flock for
// the whole of each operation, and a new entry's sequence number, spool
// file and slot are all made under that one lock. LOGINS is locked the
// same way while it is changed. Writes are checked through to fsync and
// close; any failure fails the operation, and a half-made entry (its spool
// file) is removed again. This is the stand-in, not gateway code, so it
// uses POSIX directly.
#include "lan.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos_file.h"
#include "server_path.h"

namespace {

constexpr size_t ACCOUNT_SIZE = 128;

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
    Fd opened(::open(logins_path().c_str(), O_RDWR | O_CREAT, 0666));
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

// open_queue_locked - the server's QUEUE opened with FLAGS and locked; a
// read-only QUEUE can't be opened for changing
bool open_queue_locked(const std::string& folder, int flags, Fd& fd)
{
    if ((flags & O_ACCMODE) != O_RDONLY && read_only(queue_path(folder))) {
        errno = EACCES;
        return false;
    }
    Fd opened(::open(queue_path(folder).c_str(), flags, 0666));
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
bool read_sequence(const std::string& folder, uint32_t& value, std::string& why)
{
    std::string path = folder + "/SEQUENCE";
    Fd fd(::open(path.c_str(), O_RDONLY));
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

// write_sequence - SEQUENCE replaced whole by VALUE, through a new file
// renamed over it so that a failed write never loses the last number
bool write_sequence(const std::string& folder, uint32_t value, std::string& why)
{
    std::string path = folder + "/SEQUENCE";
    std::string fresh = path + ".NEW";
    std::string text = std::to_string(value) + "\n";
    Fd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (!fd.ok() || !write_all(fd.get(), text.data(), text.size()) || !finish_file(fd) ||
        rename(fresh.c_str(), path.c_str()) != 0) {
        why = reason(fresh);
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

// spool_name - "\MAIL\0000002A.SPL" for sequence number SEQ
std::string spool_name(uint32_t seq)
{
    char name[32];
    (void)std::snprintf(name, sizeof name, "\\MAIL\\%08X.SPL", static_cast<unsigned>(seq));
    return name;
}

// local_spool - the local path of the spool file for SEQ in FOLDER
std::string local_spool(const std::string& folder, uint32_t seq)
{
    char name[32];
    (void)std::snprintf(name, sizeof name, "/MAIL/%08X.SPL", static_cast<unsigned>(seq));
    return folder + name;
}

// write_spool - DATA as the new spool file PATH; false when PATH exists
// already (EEXIST) or the file can't be written whole
bool write_spool(const std::string& path, const std::string& data)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!fd.ok())
        return false;
    if (!write_all(fd.get(), data.data(), data.size()) || !finish_file(fd)) {
        int err = errno;
        unlink(path.c_str());
        errno = err;
        return false;
    }
    return true;
}

// queue_scan - the first empty slot (or the end) and the highest sequence
// number held by any entry
bool queue_scan(int fd, unsigned& free_slot, uint32_t& highest)
{
    unsigned count = 0;
    if (!slot_count(fd, count))
        return false;
    free_slot = count;
    highest = 0;
    QE entry;
    for (unsigned i = 0; i < count; ++i) {
        if (!read_slot(fd, i, entry))
            return false;
        if (entry.QE_status == 0) {
            if (free_slot == count)
                free_slot = i;
        } else if (entry.QE_sequence > highest) {
            highest = entry.QE_sequence;
        }
    }
    return true;
}

// place_spool - write DATA as the spool file of the first sequence number
// above LAST whose spool file does not exist yet; SEQ receives it
bool place_spool(const std::string& folder, uint32_t last, const std::string& data, uint32_t& seq,
                 std::string& why)
{
    if (!make_dir(folder + "/MAIL")) {
        why = reason(folder + "/MAIL");
        return false;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (last == 0xFFFFFFFFu) {
            why = "no sequence numbers left on the server";
            return false;
        }
        seq = ++last;
        if (write_spool(local_spool(folder, seq), data))
            return true;
        if (errno != EEXIST) {
            why = reason(local_spool(folder, seq));
            return false;
        }
    }
    why = "spool files in the way of new sequence numbers";
    return false;
}

bool account_name_ok(const std::string& name, std::string& why)
{
    if (name.empty()) {
        why = "the account name is empty";
        return false;
    }
    if (name.size() > ACCOUNT_SIZE - 1 || name.find('\0') != std::string::npos) {
        why = "an account name has at most 127 characters";
        return false;
    }
    return true;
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
    Fd fd(::open(logins_path().c_str(), O_RDONLY));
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
    if (user.empty() || user.find_first_of("\t\r\n") != std::string::npos) {
        why = "a user name must be one word";
        return false;
    }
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

bool queue_remove(const std::string& server, uint32_t seq)
{
    std::string folder = server_folder(server);
    Fd fd;
    unsigned count = 0;
    if (folder.empty() || !open_queue_locked(folder, O_RDWR, fd) || !slot_count(fd.get(), count))
        return false;
    QE slot;
    for (unsigned i = 0; i < count; ++i) {
        if (!read_slot(fd.get(), i, slot))
            return false;
        if (slot.QE_status == 0 || slot.QE_sequence != seq)
            continue;
        // A spool file that is gone already does not keep its entry alive.
        std::string path;
        if (spool_path(server, slot, path) && unlink(path.c_str()) != 0 && errno != ENOENT)
            return false;
        return clear_slot(fd.get(), i);
    }
    return false;
}

bool queue_add(const std::string& server, QE& entry, const std::string& data, std::string& why)
{
    std::string folder = server_folder(server);
    if (folder.empty()) {
        why = lan_root().empty() ? "LANTASTIC_ROOT names no network" : server + " names no server";
        return false;
    }
    Fd fd;
    unsigned free_slot = 0;
    uint32_t highest = 0, last = 0;
    if (!make_dir(folder) || !open_queue_locked(folder, O_RDWR | O_CREAT, fd) ||
        !queue_scan(fd.get(), free_slot, highest)) {
        why = reason(queue_path(folder));
        return false;
    }
    if (free_slot >= QUEUE_SLOTS_MAX) {
        why = queue_path(folder) + ": the queue is full";
        return false;
    }
    if (!read_sequence(folder, last, why))
        return false;
    // The highest number in the queue also counts, so that a SEQUENCE file
    // that fell behind never makes a number be given twice.
    uint32_t seq = 0;
    if (!place_spool(folder, last > highest ? last : highest, data, seq, why))
        return false;
    entry.QE_sequence = seq;
    (void)std::snprintf(entry.QE_spooled_file, sizeof entry.QE_spooled_file, "%s", spool_name(seq).c_str());
    bool ok = write_sequence(folder, seq, why);
    if (ok && !write_slot(fd.get(), free_slot, entry)) {
        why = reason(queue_path(folder));
        ok = false;
    }
    if (!ok)
        unlink(local_spool(folder, seq).c_str());
    return ok;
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

bool spool_path(const std::string& server, const QE& entry, std::string& path)
{
    std::string name = bare_server(server);
    if (!server_name_ok(name))
        return false;
    return resolve_name(("\\\\" + name + entry.QE_spooled_file).c_str(), path);
}

std::string accounts_path(const std::string& server)
{
    std::string folder = server_folder(server);
    return folder.empty() ? "" : folder + "/LANTASTI.NET/SYSTEM.NET/ACCOUNTS";
}

bool add_account(const std::string& server, const std::string& name, std::string& why)
{
    std::string folder = server_folder(server);
    if (folder.empty()) {
        why = lan_root().empty() ? "LANTASTIC_ROOT names no network" : server + " names no server";
        return false;
    }
    if (!account_name_ok(name, why))
        return false;
    std::string dir = folder + "/LANTASTI.NET";
    if (!make_dir(folder) || !make_dir(dir) || !make_dir(dir + "/SYSTEM.NET")) {
        why = reason(dir);
        return false;
    }
    unsigned char record[ACCOUNT_SIZE] = {};
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the record is zeros and account_name_ok keeps the name shorter than it
    std::memcpy(record, name.data(), name.size());
    std::string path = accounts_path(server);
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666));
    if (!fd.ok() || !lock(fd.get()) || !write_all(fd.get(), record, sizeof record) || !finish_file(fd)) {
        why = reason(path);
        return false;
    }
    return true;
}
