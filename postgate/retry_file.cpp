// retry_file - POSTGATE.RTY, in the folder of the header file: one line
// per item that waits after a run failed to move it, fields separated by
// one blank:
//   KEY FIRST IDENTITY...
// KEY is the item's key as the journal keys it ("m" + the header record's
// offset for a remote message, "q" + the mail's key for a network mail the
// store did not take, "b" + the mail's key for a bounce that was not
// mailed); FIRST is the clock second of the first failure (lifetime.h:
// the gateway's own local clock, never a date from a record); IDENTITY is
// what tells the item from a later one of the same key (the message's
// number; the mail's identity as the network gives it). The file is
// outside input: a line that is not of this form (a key of another kind,
// a number out of bounds, a field that is too long) is left out, and the
// item it was counts as new when a run next fails to move it.
//
// A run reads the file at start-up and rewrites it at close-down when what
// it holds changed: an item that failed is kept with its first failure (or
// added), an item that moved or no longer waits leaves it, and so does one
// that a pass which met every item of its kind did not meet (it left the
// store or the queue). The new file is written as POSTGATE.RTN, synced,
// renamed over the old one and the folder synced; when no item waits the
// file is removed and the folder synced. A cut loses at most the change of
// one run: an age that starts again later, or an item that moved listed
// once more until the next run; neither ever sends, stores or answers
// anything twice, which only the journal can.
//
// The file is the gateway's own: one that is not a regular file with one
// link, owned by the user the run is, is refused as the journal is. Only
// the run that holds the store's lock writes it.
#include "retry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "folder_sync.h"
#include "journal.h"
#include "text_rules.h"
#include "whole_file.h"

namespace {

// The replacement file of a rewrite, in the file's folder.
constexpr const char REWRITE_NAME[] = "POSTGATE.RTN";
// A field holds at most this many bytes; a line at most this many fields.
constexpr size_t FIELD_MOST = 256;
constexpr size_t FIELDS_MOST = 16;
// The latest first failure a line may name: far beyond any clock.
constexpr uint64_t SECONDS_MOST = 1ULL << 40;

// token - whether TEXT can be a field: 1 to FIELD_MOST bytes, none of them
// a blank, a control byte or above 126
bool token(const std::string& text)
{
    if (text.empty() || text.size() > FIELD_MOST)
        return false;
    for (char c : text) {
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

// item_kind - whether C is the first letter of a kind of item the file holds
bool item_kind(char c) { return c == 'm' || c == 'q' || c == 'b'; }

std::vector<std::string> split_blanks(const std::string& line)
{
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos <= line.size() && fields.size() <= FIELDS_MOST) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return fields;
}

// write_replacement - DATA as the file PATH, through a new file beside it
// that is on disk before it is renamed over PATH, the folder DIR synced
bool write_replacement(const std::string& dir, const std::string& path, const std::string& data, std::string& why)
{
    if (!replace_whole(dir + "/" + REWRITE_NAME, path, data)) {
        why = std::strerror(errno ? errno : EIO);
        return false;
    }
    if (!sync_folder(dir)) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::string retry_line(const RetryEntry& entry)
{
    if (!token(entry.key) || !item_kind(entry.key[0]) || entry.first < 0 || entry.identity.size() + 2 > FIELDS_MOST)
        return "";
    std::string line = entry.key + " " + std::to_string(entry.first);
    for (const std::string& field : entry.identity) {
        if (!token(field))
            return "";
        line += " " + field;
    }
    return line + "\n";
}

bool parse_retry_line(const std::string& line, RetryEntry& entry)
{
    std::vector<std::string> fields = split_blanks(line);
    uint64_t first = 0;
    if (fields.size() < 2 || fields.size() > FIELDS_MOST || !token(fields[0]) || fields[0].size() < 2 ||
        !item_kind(fields[0][0]) || !parse_decimal(fields[1], SECONDS_MOST, first))
        return false;
    for (size_t i = 2; i < fields.size(); ++i) {
        if (!token(fields[i]))
            return false;
    }
    entry.key = fields[0];
    entry.first = static_cast<long long>(first);
    entry.identity.assign(fields.begin() + 2, fields.end());
    return true;
}

bool RetryFile::load(const std::string& hdr_path, long long now, std::string& why)
{
    dir_ = folder_of(hdr_path);
    path_ = dir_ + "/" + RETRY_NAME;
    now_ = now;
    entries_.clear();
    seen_.clear();
    covered_.clear();
    Descriptor fd;
    int found = open_own_file(path_, O_RDONLY, fd, why);
    if (found < 0)
        return false;
    opened_ = true;
    existed_ = found > 0;
    if (found == 0)
        return true;
    std::string data;
    if (!read_to_end(fd.get(), data)) {
        why = std::strerror(errno);
        opened_ = false;
        return false;
    }
    // A last line without its line end was cut short: left out. A key
    // met twice counts from its first line.
    std::set<std::string> keys;
    size_t pos = 0;
    for (size_t end; (end = data.find('\n', pos)) != std::string::npos; pos = end + 1) {
        RetryEntry entry;
        if (parse_retry_line(data.substr(pos, end - pos), entry) && keys.insert(entry.key).second)
            entries_.push_back(entry);
    }
    return true;
}

bool RetryFile::open(const std::string& hdr_path, long long now, std::string& why)
{
    if (!load(hdr_path, now, why))
        return false;
    // A replacement that a crash left half made is of no use.
    (void)::unlink((dir_ + "/" + REWRITE_NAME).c_str());
    writes_ = true;
    return true;
}

bool RetryFile::read(const std::string& hdr_path, long long now, std::string& why)
{
    writes_ = false;
    return load(hdr_path, now, why);
}

const RetryEntry* RetryFile::find(const std::string& key) const
{
    for (const RetryEntry& e : entries_) {
        if (e.key == key)
            return &e;
    }
    return nullptr;
}

long long RetryFile::waited(const std::string& key, const std::vector<std::string>& identity) const
{
    const RetryEntry* e = find(key);
    if (!e || e->identity != identity)
        return -1;
    // A clock set back makes no item older.
    return now_ > e->first ? now_ - e->first : 0;
}

void RetryFile::failed(const std::string& key, const std::vector<std::string>& identity)
{
    seen_[key] = Seen{Note::failed, identity};
}

void RetryFile::moved(const std::string& key) { seen_[key] = Seen{Note::moved, {}}; }

void RetryFile::held(const std::string& key)
{
    if (!seen_.count(key))
        seen_[key] = Seen{Note::held, {}};
}

// outcome - the items that still wait after this run, in the order of
// the file, new ones after
std::vector<RetryEntry> RetryFile::outcome() const
{
    std::vector<RetryEntry> out;
    for (const RetryEntry& e : entries_) {
        auto it = seen_.find(e.key);
        if (it == seen_.end()) {
            if (!covered_.count(e.key[0]))
                out.push_back(e);
            continue;
        }
        const Seen& s = it->second;
        if (s.note == Note::held || (s.note == Note::failed && s.identity == e.identity))
            out.push_back(e);
        else if (s.note == Note::failed)
            out.push_back(RetryEntry{e.key, s.identity, now_});   // another item under the same key
    }
    for (const auto& [key, s] : seen_) {
        if (s.note == Note::failed && !find(key))
            out.push_back(RetryEntry{key, s.identity, now_});
    }
    return out;
}

bool RetryFile::save(std::string& why)
{
    if (!opened_ || !writes_)
        return true;
    std::string old_data, data;
    for (const RetryEntry& e : entries_)
        old_data += retry_line(e);
    for (const RetryEntry& e : outcome())
        data += retry_line(e);
    // Unchanged, the file is left as it is (and none is made for nothing).
    if (data == old_data && (!data.empty() || !existed_))
        return true;
    if (!data.empty())
        return write_replacement(dir_, path_, data, why);
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        why = std::strerror(errno);
        return false;
    }
    if (!sync_folder(dir_)) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}
