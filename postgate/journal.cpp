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
//   D off num k hdrlen r user [days]
//                                 after net returned 0 (k "f"), or before a
//                                 refusal's receipt and mark (k "n"), or
//                                 before the receipt and mark of a message
//                                 given up after its lifetime (k "x", r 1,
//                                 user empty, then the whole days it
//                                 waited, which its receipt names); [sync]
//                                 when a receipt is due or for a refusal (a
//                                 plain forward's mark is guarded by its S
//                                 record and the queue search, and the next
//                                 record's sync takes D along)
//   M off                         the forwarded mark is written (not
//                                 synced: the next run checks the
//                                 header's mark itself, see below)
//   P off                         the store refused the receipt
//   R off                         the receipt is stored (the store put it,
//                                 and a mark written before it, on disk)
// (r: 1 when a receipt is due; hdrlen: the header file's length where the
// receipt will land; user: the network user.)
// Next run: S alone - the send's outcome is unknown: the server's queue is
// searched for that mail (sender, addressee, comment, spool bytes); found,
// it goes on as D; not found, nothing (the pass sends it again). D - the
// mark is written unless the header record has it, whatever M says, for
// an M may reach the disk before the mark does; a due receipt is stored
// unless the record at the last D's hdrlen is that receipt (also after a
// P: an append whose undo failed may have left it there). A receipt
// stored again by the next run gets a new D first, with the length where
// it lands. A mark or receipt that fails again stays open and is
// reported again; the pass never sends a message whose mark is open.
//
// Network to remote, keyed by the entry's sequence number SEQ (the entry
// is told apart from a later one of the same number by spool file, user,
// date and time):
//   T seq spool user date time hdrlen msglen server
//                                 [sync] before the store's append
//   W seq num                     [sync] the store took it as message num,
//                                 before the entry's removal
//   X seq                         done: the entry is removed (its slot
//                                 synced), or the store refused the mail
//                                 with both files back at their lengths
//                                 (it stays for a later run)
// Next run: T alone - a whole record at hdrlen means the store took it
// (go on as W); otherwise both files are cut back to hdrlen and msglen and
// the item is dropped (the pass stores the mail). Lengths that can't be an
// append's in this store (not whole records, or a message length inside
// text that records below hdrlen claim) are reported and the item is
// dropped with nothing cut. W - the entry, while it is still there, is
// removed; a removal that fails again stays open and is reported again,
// and the pass never stores that entry again.
//
// On the office's mail system (POSTGATE_TRANSPORT=sendmail) the same
// records key a mail of the Maildir by its file name without the ":2,"
// flags, in hexadecimal, in place of SEQ; its spool, user, date and time
// fields hold the file's place below the Maildir ("new/NAME" or
// "cur/NAME:2,S", hexadecimal), its sender, its size and "-". The name is
// looked for in new and cur alike, whatever its flags, since a reader may
// move the mail; a copy of the Maildir keeps it. "The entry is removed" is the
// file removed and its folder synced; a bounce's "#" is the file removed
// too. Remote to network is keyed as above; an S of unknown outcome
// is never found (the mail system can't be asked), so the message is
// sent again, with the same Message-ID.
//
// Bounces, keyed by SEQ:
//   B seq spool user date time server remote [days]
//                                 [sync] before the bounce is mailed; with
//                                 days, the return of a mail no run could
//                                 store for longer than the lifetime, whose
//                                 text names the days
//   b seq                         [sync] the bounce is mailed, "#" not yet
//   f seq                         the bounce failed: the "!" stays, the
//                                 next run bounces it again
//   h seq                         the "#" is written
// Next run: B alone - the queue is searched for the bounce (the return's
// text when B has its days); found, on as
// b; not found, dropped (the pass bounces again). b - the "#" is written
// (unless the entry is gone); the pass never bounces an entry with an
// open b.
//
// The file is made at the first record, its folder synced before the
// record counts. At start-up, after the open hand-offs are finished, and
// at close-down, each time after the store's files are on disk, it is
// rewritten with the hand-offs still open (a new file, POSTGATE.JNN, on
// disk and renamed over it, the folder synced), or removed when none is
// open (the folder synced), so a complete run leaves no journal behind. A
// cut that undoes the rename or the removal brings back records of steps
// that are all on disk, which the next run checks and finds done.
//
// The file is the gateway's own: a journal that is not a regular file
// with one link, owned by the user the run is, is refused (never read,
// never followed, never waited on).
#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "folder_sync.h"
#include "journal_letters.h"
#include "whole_file.h"

using namespace journal_letter;

namespace {


// The replacement file of a rewrite, in the journal's folder.
constexpr const char REWRITE_NAME[] = "POSTGATE.JNN";

// foreign - why the open file FD is no journal of this gateway's making
// ("" when it is one): a regular file with one link, owned by this user
std::string foreign(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    if (st.st_nlink != 1)
        return "it has more than one link";
    if (st.st_uid != ::geteuid())
        return "it belongs to another user";
    return "";
}

// open_existing - the journal PATH opened with FLAGS into OUT, never
// following a link and never waiting (a FIFO is refused before it is
// opened, and opened without blocking should it appear in between): 1
// opened, 0 when there is none, -1 with the reason in WHY
int open_existing(const std::string& path, int flags, Descriptor& out, std::string& why)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return 0;
        why = std::strerror(errno);
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        why = "it is a symbolic link";
        return -1;
    }
    Descriptor fd(S_ISREG(st.st_mode) ? ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return -1;
    }
    if (!fd.is_open()) {
        why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return -1;
    }
    why = foreign(fd.get());
    if (!why.empty())
        return -1;
    out.take(fd);
    return 1;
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


// done - whether the remote-to-network hand-off ITEM needs nothing more
// by its records
bool done(const JournalItem& item)
{
    const Record* d = item.last(DEALT_WITH);
    if (!d || d->size() < 7 || !item.has(MARKED))
        return false;
    return (*d)[5] == "0" || item.has(RECEIPT_STORED);
}

}  // namespace

int open_own_file(const std::string& path, int flags, Descriptor& out, std::string& why)
{
    return open_existing(path, flags, out, why);
}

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
    case SENDING: case SEND_FAILED: case DEALT_WITH: case MARKED: case RECEIPT_REFUSED: case RECEIPT_STORED:
        return journal_key::MESSAGE + rec[1];
    case STORING: case STORED: case DELIVERY_DONE:
        return journal_key::DELIVERY + rec[1];
    case BOUNCING: case BOUNCE_SENT: case BOUNCE_FAILED: case BOUNCE_MARKED:
        return journal_key::BOUNCE + rec[1];
    default:
        return "";
    }
}

void Journal::apply(const Record& rec)
{
    std::string key = item_key(rec);
    if (key.empty())
        return;
    char c = rec[0][0];
    if (c == SEND_FAILED || c == DELIVERY_DONE || c == BOUNCE_FAILED || c == BOUNCE_MARKED) {
        items_.erase(key);
        return;
    }
    // A record that begins a hand-off starts it afresh.
    if (c == SENDING || c == STORING || c == BOUNCING || (c == DEALT_WITH && !items_.count(key)))
        items_[key].records.clear();
    if (!items_.count(key) && c != DEALT_WITH)
        return;   // a late record of a hand-off already finished
    JournalItem& item = items_[key];
    item.records.push_back(rec);
    // Read back at start-up, a message's hand-off stays open whatever its
    // records say: its M may be on disk without the mark, so recovery
    // looks at the header record itself.
    if (key[0] == journal_key::MESSAGE && !check_marks_ && done(item))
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
    (void)::unlink((dir_ + "/" + REWRITE_NAME).c_str());
    // The file exists only while a hand-off is open; none is no journal.
    int found = open_existing(path_, O_RDWR | O_APPEND, fd_, why);
    if (found == 0)
        return true;
    // Just opened, the file is read from its start; records are appended
    // (O_APPEND), so no write depends on where the reading left off.
    std::string data;
    if (found < 0 || !read_to_end(fd_.get(), data)) {
        if (found > 0)
            why = std::strerror(errno);
        fd_.reset();
        opened_ = false;
        return false;
    }
    check_marks_ = true;
    apply_lines(data);
    check_marks_ = false;
    return true;
}

bool Journal::read(const std::string& hdr_path, std::string& why)
{
    path_ = folder_of(hdr_path) + "/" + JOURNAL_NAME;
    items_.clear();
    Descriptor fd;
    int found = open_existing(path_, O_RDONLY, fd, why);
    if (found <= 0)
        return found == 0;
    std::string data;
    if (!read_to_end(fd.get(), data)) {
        why = std::strerror(errno);
        return false;
    }
    apply_lines(data);
    return true;
}

bool Journal::follow(const std::string& hdr_path, std::string& why)
{
    check_marks_ = true;
    bool ok = read(hdr_path, why);
    check_marks_ = false;
    following_ = ok;
    return ok;
}

// create - the journal file, made at its first record
bool Journal::create()
{
    if (fd_.is_open())
        return true;
    if (!opened_)
        return false;
    // Made afresh, so nothing that appeared under the name since start-up
    // (a link, a FIFO) is ever written into; 0600 whatever the umask.
    fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     0600));
    if (!fd_.is_open())
        return failed();
    if (::fchmod(fd_.get(), 0600) != 0) {
        failed();
        fd_.reset();
        return false;
    }
    // Its name must be on disk before a record in it can count.
    if (!sync_folder(dir_)) {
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
    // Followed by the dry run, the journal changes in memory only.
    if (following_) {
        apply(rec);
        return true;
    }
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
        return sync_folder(dir_) || failed();
    }
    // The open hand-offs go to a new file that replaces the old one whole,
    // so a crash on the way leaves one or the other.
    if (!replace_whole(dir_ + "/" + REWRITE_NAME, path_, data))
        return failed();
    // The new name must be on disk before the records the rewrite left
    // out stop counting; the old file's are all done, so a cut that loses
    // the rename only makes the next run check them again.
    if (!sync_folder(dir_))
        failed();
    fd_.reset(::open(path_.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return fd_.is_open() || failed();
}
