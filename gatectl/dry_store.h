// dry_store - the store as a dry run sees it: read once from the files,
// then changed in memory only, by the same rules the store's appends
// follow, so that the passes and recovery can run over it and every
// number, length and refusal they meet is the one a run would meet.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "run_store.h"

struct Settings;

namespace gatectl {

class DryStore : public RunStore {
public:
    explicit DryStore(const Settings& set) : set_(set) {}

    // load - the header file's records and the message file's length;
    // false, the reason in WHY, when they can't be read
    bool load(std::string& why);

    bool read_next(msg_header& rec) override;
    bool at_end() override { return true; }
    bool seek(long off) override;
    bool record_at(long off, msg_header& rec) override;
    long header_size() override { return hdr_len_; }
    long message_size() override { return msg_len_; }
    bool read_text(const msg_header& rec, std::string& text) override;
    bool mark(msg_header& rec, bool unforward) override;
    bool append(msg_header& new_msg, const AppendRequest& req, std::string& why) override;
    bool learn_claimed_end() override { return true; }
    bool claimed_end(long hdr_len, long& end) override;
    bool cut_back(long hdr_len, long msg_len) override;
    bool on_disk() override { return true; }
    bool header_on_disk() override { return true; }

private:
    long claimed(size_t records) const;

    const Settings& set_;
    std::vector<msg_header> records_;      // every whole record, as changed
    long hdr_len_ = 0;                     // the header file's length, as changed
    long msg_len_ = 0;                     // the message file's length, as changed
    long file_msg_len_ = 0;                // the message file's length on disk
    std::map<long, std::string> added_;    // texts appended, by where they start
    size_t next_ = 0;                      // the scan's next record
};

}  // namespace gatectl
