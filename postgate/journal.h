// journal - the gateway's record of the hand-offs it has begun, so that a
// run killed at any point is finished by the next run without anything
// being sent, stored or bounced twice. The records and what the next run
// does with each are described at the top of journal.cpp.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "descriptor.h"

// The journal's file name, in the folder of the header file.
constexpr const char JOURNAL_NAME[] = "POSTGATE.JNL";

using Record = std::vector<std::string>;   // a record's fields, its letter first

// JournalItem - the records of one hand-off still open, in order
struct JournalItem {
    std::vector<Record> records;
    // last - the last record with letter C, nullptr when there is none
    const Record* last(char c) const;
    bool has(char c) const { return last(c) != nullptr; }
};

class Journal {
public:
    // open - the journal beside HDR_PATH (a host path), its open
    // hand-offs read (none when there is no file; it is made at the first
    // record); false with the reason in WHY, also when the file is not a
    // regular file with one link owned by this user (never followed,
    // never waited on). Every message's hand-off is kept open as read, so
    // that recovery checks its mark in the header itself.
    bool open(const std::string& hdr_path, std::string& why);
    // read - the open hand-offs of the journal beside HDR_PATH, for a
    // program that only looks: the file is read and closed again, and
    // nothing can be added; false with the reason in WHY (refused as open
    // refuses it)
    bool read(const std::string& hdr_path, std::string& why);
    // follow - read as open reads it, for the dry run: records added
    // afterwards change the open hand-offs in memory only, and nothing is
    // ever written
    bool follow(const std::string& hdr_path, std::string& why);
    bool is_open() const { return opened_; }
    const std::string& path() const { return path_; }

    // add - append one record; with SYNC it is on disk before this returns.
    // false when it could not be written (the step it guards must not be
    // taken then)
    bool add(const Record& rec, bool sync);
    // items - the hand-offs still open, by key ("m" + header offset,
    // "q" + sequence for a delivery, "b" + sequence for a bounce)
    const std::map<std::string, JournalItem>& items() const { return items_; }
    const JournalItem* item(const std::string& key) const;
    // close_item - forget the open hand-off KEY (no record is written)
    void close_item(const std::string& key) { items_.erase(key); }
    // compact - rewrite the file with the open hand-offs only, on disk;
    // no file when there are none. false when that failed (the old
    // file then stands, which the next run reads to the same effect)
    bool compact();
    // failure - the reason of the first record or rewrite that failed in
    // this run; empty when none did
    const std::string& failure() const { return failure_; }

private:
    void apply(const Record& rec);
    void apply_lines(const std::string& data);
    bool create();
    bool failed();

    Descriptor fd_;
    bool opened_ = false;
    bool check_marks_ = false;   // reading at start-up: no M closes a hand-off
    bool following_ = false;     // the dry run's: changed in memory only
    std::string failure_;
    std::string path_;
    std::string dir_;
    std::map<std::string, JournalItem> items_;
};

// open_own_file - the gateway's own file PATH opened with FLAGS into OUT,
// never following a link and never waiting: 1 opened, 0 when there is
// none, -1 with the reason in WHY (a link, not a regular file, more than
// one link, another user's)
int open_own_file(const std::string& path, int flags, Descriptor& out, std::string& why);

// hex - TEXT as hexadecimal digits, "-" when empty; from_hex undoes it
std::string hex(const std::string& text);
std::string from_hex(const std::string& digits);
// item_key - the key of the hand-off that record REC belongs to
std::string item_key(const Record& rec);
