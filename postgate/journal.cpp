// journal - POSTGATE.JNL, in the folder of the header file: one line per
// record, fields separated by one blank, the letter first; numbers in
// decimal, texts in hexadecimal ("-" for an empty text), so any byte of a
// name is safe. A record marked [sync] is on disk (fdatasync) before the
// step it guards is taken; the others are written without a sync, since
// losing one only makes the next run check again what it would find done.
// Only the run that holds the store's lock reads or writes the file.
//
// Remote to network, keyed by the header record's byte offset OFF:
//   S off num r server user       [sync] before `net mail` runs for it
//   F off                         net failed: the message stays unmarked
//   D off num k hdrlen r user     after net returned 0 (k "f"), or before a
//                                 refusal's receipt and mark (k "n"); [sync]
//                                 when a receipt is due or for a refusal (a
//                                 plain forward's mark is guarded by its S
//                                 record and the queue search, and the next
//                                 record's sync takes D along)
//   M off                         the forwarded mark is written
//   P off                         [sync] the store refused the receipt
//   R off                         the receipt is stored
// (r: 1 when a receipt is due; hdrlen: the header file's length where the
// receipt will land; user: the network user.)
// Next run: S alone - the send's outcome is unknown: the server's queue is
// searched for that mail (sender, addressee, comment, spool bytes); found,
// it goes on as D; not found, nothing (the pass sends it again). D - the
// mark is written unless there; a due receipt is stored unless the record
// at hdrlen is that receipt (after a P it is stored again). A mark or
// receipt that fails again stays open and is reported again; the pass
// never sends a message whose mark is open.
//
// Network to remote, keyed by the entry's sequence number SEQ (the entry
// is told apart from a later one of the same number by spool file, user,
// date and time):
//   T seq spool user date time hdrlen msglen server
//                                 [sync] before the store's append
//   W seq num                     [sync] the store took it as message num,
//                                 before the entry's removal
//   X seq                         done: the entry is removed, or the store
//                                 refused the mail (it stays for a later run)
// Next run: T alone - a whole record at hdrlen means the store took it
// (go on as W); otherwise both files are cut back to hdrlen and msglen and
// the item is dropped (the pass stores the mail). W - the entry, while it
// is still there, is removed; a removal that fails again stays open and
// is reported again, and the pass never stores that entry again.
//
// Bounces, keyed by SEQ:
//   B seq spool user date time server remote
//                                 [sync] before the bounce is mailed
//   b seq                         [sync] the bounce is mailed, "#" not yet
//   f seq                         the bounce failed: the "!" stays, the
//                                 next run bounces it again
//   h seq                         the "#" is written
// Next run: B alone - the queue is searched for the bounce; found, on as
// b; not found, dropped (the pass bounces again). b - the "#" is written
// (unless the entry is gone); the pass never bounces an entry with an
// open b.
//
// The file is made at the first record. At start-up, after the open
// hand-offs are finished, and at close-down, after the header file is on
// disk, it is rewritten with the hand-offs still open (a new file,
// POSTGATE.JNN, renamed over it), or removed when none is open, so a
// complete run leaves no journal behind.
#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "whole_file.h"

namespace {

Journal run_journal;

// sync_dir - the folder DIR's entries on disk
bool sync_dir(const std::string& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// split - LINE cut at blanks
Record split(const std::string& line)
{
    Record r;
    size_t pos = 0;
    while (pos <= line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        r.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return r;
}

std::string join(const Record& rec)
{
    std::string line;
    for (size_t i = 0; i < rec.size(); ++i) {
        if (i)
            line += ' ';
        line += rec[i];
    }
    return line + "\n";
}

// folder_of - the folder of the host path PATH ("." for a bare name)
std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// done - whether the remote-to-network hand-off ITEM needs nothing more
bool done(const JournalItem& item)
{
    const Record* d = item.last('D');
    if (!d || d->size() < 7 || !item.has('M'))
        return false;
    return (*d)[5] == "0" || item.has('R');
}

}  // namespace

const Record* JournalItem::last(char c) const
{
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (!it->empty() && (*it)[0].size() == 1 && (*it)[0][0] == c)
            return &*it;
    }
    return nullptr;
}

std::string hex(const std::string& text)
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

std::string from_hex(const std::string& digits)
{
    std::string out;
    auto value = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(value(digits[i]) * 16 + value(digits[i + 1]));
    return out;
}

std::string item_key(const Record& rec)
{
    if (rec.size() < 2 || rec[0].size() != 1)
        return "";
    switch (rec[0][0]) {
    case 'S': case 'F': case 'D': case 'M': case 'P': case 'R':
        return "m" + rec[1];
    case 'T': case 'W': case 'X':
        return "q" + rec[1];
    case 'B': case 'b': case 'f': case 'h':
        return "b" + rec[1];
    default:
        return "";
    }
}

Journal& the_journal() { return run_journal; }

void Journal::apply(const Record& rec)
{
    std::string key = item_key(rec);
    if (key.empty())
        return;
    char c = rec[0][0];
    if (c == 'F' || c == 'X' || c == 'f' || c == 'h') {
        items_.erase(key);
        return;
    }
    // A record that begins a hand-off starts it afresh.
    if (c == 'S' || c == 'T' || c == 'B' || (c == 'D' && !items_.count(key)))
        items_[key].records.clear();
    if (!items_.count(key) && c != 'D')
        return;   // a late record of a hand-off already finished
    JournalItem& item = items_[key];
    item.records.push_back(rec);
    if (key[0] == 'm' && done(item))
        items_.erase(key);
}

// apply_lines - every record of DATA, the file's bytes, in order. A last
// line without its line end was cut short by a crash: ignored.
void Journal::apply_lines(const std::string& data)
{
    size_t pos = 0;
    for (size_t end; (end = data.find('\n', pos)) != std::string::npos; pos = end + 1)
        apply(split(data.substr(pos, end - pos)));
}

bool Journal::open(const std::string& hdr_path, std::string& why)
{
    dir_ = folder_of(hdr_path);
    path_ = dir_ + "/" + JOURNAL_NAME;
    items_.clear();
    opened_ = true;
    // A replacement that a crash left half made is of no use.
    (void)::unlink((dir_ + "/POSTGATE.JNN").c_str());
    // The file exists only while a hand-off is open; none is no journal.
    fd_.reset(::open(path_.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_.is_open() && errno == ENOENT)
        return true;
    // Just opened, the file is read from its start; records are appended
    // (O_APPEND), so no write depends on where the reading left off.
    std::string data;
    if (!fd_.is_open() || !read_to_end(fd_.get(), data)) {
        why = std::strerror(errno);
        fd_.reset();
        opened_ = false;
        return false;
    }
    apply_lines(data);
    return true;
}

bool Journal::read(const std::string& hdr_path, std::string& why)
{
    path_ = folder_of(hdr_path) + "/" + JOURNAL_NAME;
    items_.clear();
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return true;
    std::string data;
    bool ok = fd >= 0 && read_to_end(fd, data);
    int err = errno;
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        why = std::strerror(err);
        return false;
    }
    apply_lines(data);
    return true;
}

// create - the journal file, made at its first record
bool Journal::create()
{
    if (fd_.is_open())
        return true;
    if (!opened_)
        return false;
    fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd_.is_open())
        return failed();
    // Its name must be on disk before a record in it can count.
    if (!sync_dir(dir_)) {
        failed();
        fd_.reset();
        return false;
    }
    return true;
}

// failed - note the current errno as the run's first journal failure
bool Journal::failed()
{
    if (failure_.empty())
        failure_ = std::strerror(errno ? errno : EIO);
    return false;
}

const JournalItem* Journal::item(const std::string& key) const
{
    auto it = items_.find(key);
    return it == items_.end() ? nullptr : &it->second;
}

bool Journal::add(const Record& rec, bool sync)
{
    // A pass run on its own, outside a run (a test), keeps no journal.
    if (!opened_)
        return true;
    if (!create())
        return false;
    if (!write_all(fd_.get(), join(rec)))
        return failed();
    if (sync && ::fdatasync(fd_.get()) != 0)
        return failed();
    apply(rec);
    return true;
}

bool Journal::compact()
{
    if (!fd_.is_open())
        return opened_;
    std::string data;
    for (const auto& kv : items_) {
        for (const Record& rec : kv.second.records)
            data += join(rec);
    }
    if (data.empty()) {
        // Nothing is open: no journal is left behind.
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
            return (::ftruncate(fd_.get(), 0) == 0 && ::fdatasync(fd_.get()) == 0) || failed();
        fd_.reset();
        return sync_dir(dir_) || failed();
    }
    // The open hand-offs go to a new file that replaces the old one whole,
    // so a crash on the way leaves one or the other.
    std::string fresh = dir_ + "/POSTGATE.JNN";
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed();
    bool ok = write_all(fd, data) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(fresh.c_str(), path_.c_str()) != 0) {
        failed();
        ::unlink(fresh.c_str());
        return false;
    }
    if (!sync_dir(dir_))
        failed();
    int nfd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (nfd < 0)
        return failed();
    fd_.reset(nfd);
    return true;
}
