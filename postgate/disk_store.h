// disk_store - the run's store on disk: the header file and the message
// file that the settings name, open from start-up to close-down, written
// under the lock the run takes at start-up.
#pragma once

#include "dos_file.h"
#include "mail_store.h"
#include "run_store.h"

struct Settings;

class DiskStore : public RunStore {
public:
    explicit DiskStore(const Settings& set) : set_(set) {}

    DosFile hdrs;     // header file, "r+b", start-up to close-down
    DosFile msgs;     // message file, "rb", start-up to close-down
    StoreLock lock;   // held exclusively from start-up to close-down

    bool read_next(msg_header& rec) override;
    bool at_end() override { return hdrs.eof(); }
    bool seek(long off) override { return hdrs.seek(off, SEEK_SET); }
    bool record_at(long off, msg_header& rec) override;
    long header_size() override { return hdrs.size(); }
    long message_size() override { return msgs.size(); }
    bool read_text(const msg_header& rec, std::string& text) override;
    bool mark(msg_header& rec, bool unforward) override;
    bool append(msg_header& new_msg, const AppendRequest& req, std::string& why) override;
    bool learn_claimed_end() override;
    bool claimed_end(long hdr_len, long& end) override;
    bool cut_back(long hdr_len, long msg_len) override;
    bool on_disk() override { return hdrs.sync() && msgs.sync(); }
    bool header_on_disk() override { return !hdrs.is_open() || hdrs.sync(); }
    // close - both streams closed at close-down
    void close();

private:
    const Settings& set_;
};
