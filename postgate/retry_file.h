// retry_file - POSTGATE.RTY, beside the header file: for each item that
// the gateway could not move (a remote message, a network mail the store
// can't take, a bounce that can't be mailed), when a run first failed to
// move it, by the gateway's own clock. It is what the lifetime is counted
// from. retry_file.cpp describes the file.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

// The retry file's name, in the folder of the header file.
constexpr const char RETRY_NAME[] = "POSTGATE.RTY";

// RetryEntry - one item that waits
struct RetryEntry {
    std::string key;                     // as the journal keys the item ("m" + offset, "q" or "b" + mail key)
    std::vector<std::string> identity;   // what tells it from a later item of the same key
    long long first = 0;                 // clock seconds of the first failure (lifetime.h)
};

class RetryFile {
public:
    // open - the file beside HDR_PATH (a host path) read for a run that
    // rewrites it at close-down (none there: no item waits); NOW is the
    // run's clock. false with the reason in WHY when it can't be read, or
    // is not a regular file with one link owned by this user
    bool open(const std::string& hdr_path, long long now, std::string& why);
    // read - the same for a program that only looks: nothing is ever written
    bool read(const std::string& hdr_path, long long now, std::string& why);
    bool is_open() const { return opened_; }
    const std::string& path() const { return path_; }
    long long now() const { return now_; }
    // entries - the items as the file held them at open
    const std::vector<RetryEntry>& entries() const { return entries_; }

    // waited - the seconds the item KEY with IDENTITY has waited since a
    // run first failed to move it; -1 when none did
    long long waited(const std::string& key, const std::vector<std::string>& identity) const;
    // failed - the item could not be moved in this run: kept, or begun now
    void failed(const std::string& key, const std::vector<std::string>& identity);
    // moved - the item moved, or no longer waits: it leaves the file
    void moved(const std::string& key);
    // met - the item met by a pass: MOVED, or failed
    void met(const std::string& key, const std::vector<std::string>& identity, bool moved)
    {
        if (moved)
            this->moved(key);
        else
            failed(key, identity);
    }
    // held - the item is left to the journal in this run: kept as it is
    void held(const std::string& key);
    // covered - this run looked at every item of KIND (a key's first
    // letter): an item of that kind that it did not meet is gone
    void covered(char kind) { covered_.insert(kind); }

    // save - the file rewritten with the items that still wait (on disk
    // before this returns), removed when none does, untouched when nothing
    // changed or the run only looks; false with the reason in WHY
    bool save(std::string& why);

private:
    enum class Note { failed, moved, held };
    struct Seen {
        Note note;
        std::vector<std::string> identity;
    };
    const RetryEntry* find(const std::string& key) const;
    std::vector<RetryEntry> outcome() const;
    bool load(const std::string& hdr_path, long long now, std::string& why);

    bool opened_ = false;
    bool writes_ = false;    // the run's own: saved at close-down
    bool existed_ = false;   // there was a file at open
    long long now_ = 0;
    std::string path_, dir_;
    std::vector<RetryEntry> entries_;
    std::map<std::string, Seen> seen_;
    std::set<char> covered_;
};

// retry_line - ENTRY as a line of the file, "" when it can't be written
// as one (a key or an identity field with a blank or a control byte)
std::string retry_line(const RetryEntry& entry);
// parse_retry_line - LINE (without its line end) into ENTRY; false when it
// is not a line of the file
bool parse_retry_line(const std::string& line, RetryEntry& entry);
