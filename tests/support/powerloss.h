// powerloss - what the disk may hold after a power cut during a run, and
// the gateway run again on each such state. A run of the representative
// office (office_check.h) is recorded with strace, the gateway and every
// `net` it starts; its file system operations are replayed from a
// snapshot of the office taken before it. A state is a point in that
// sequence: every operation before it was issued, those that a sync has
// made durable stand, and of the rest (the volatile ones) none, each
// prefix in program order, or all but one are kept. Two models say what a
// sync makes durable:
//   ext4   (data=ordered) a create, rename, unlink, link or mkdir is
//          durable once any file or folder is fsynced after it; a file's
//          data (writes, cuts) once that file is fsynced or fdatasynced
//   posix  the least POSIX promises: a file's data once that file is
//          fsynced or fdatasynced; a create, rename, unlink, link or mkdir
//          once its folder is fsynced (a rename: both folders)
// Identical states are tried once. On each state the gateway runs with
// the recorded run's options, once more when the first run ended non-zero,
// and the checker of office_check states that every mail is there exactly
// once, store and queue consistent, no temporary file left.
//
// Environment:
//   PG_POWERLOSS_STATES  states tried per model: a number, or "all"
//   PG_POWERLOSS_LOG     a file that every faulty state is appended to
//   PG_POWERLOSS_KEEP    a folder that gets the trace and each faulty state
//                        as rebuilt (DIR/OPTIONS-MODEL-N)
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "office_check.h"

namespace powerloss {

// Op - one file system operation of the recorded run, names relative to
// the office folder ("" is the office itself)
struct Op {
    enum Kind { create, mkdir, write, truncate, rename, unlink, rmdir, link, sync, sync_all };
    Kind kind = write;
    std::string path;       // the name made, removed or renamed; the folder synced
    std::string to;         // rename, link: the new name
    int inode = -1;         // the file made, written, cut, renamed, linked or synced; -1: a folder
    long long at = 0;       // write: the offset; truncate: the new length
    std::string bytes;      // write: the data
    unsigned mode = 0600;   // create: the file's permission bits
    std::string who;        // "postgate", "net run 2"
    std::string call;       // the system call as strace named it
};

bool is_folder_change(const Op& op);   // create, mkdir, rename, unlink, rmdir, link

// Image - the office's files and folders as the disk holds them
struct Image {
    std::set<std::string> folders;           // every folder but the office itself
    std::map<std::string, int> names;        // file name -> inode
    std::map<int, std::string> data;         // inode -> bytes
    std::map<int, unsigned> modes;           // inode -> permission bits
};

// apply - OP done to IMAGE
void apply(Image& image, const Op& op);

// read_image - the files and folders under DIR, inodes numbered in name order
Image read_image(const std::string& dir);

// write_image - IMAGE as files in DIR (an empty folder); a name in a folder
// the image lacks is not there
void write_image(const Image& image, const std::string& dir);

// same_files - "" when A and B hold the same names with the same bytes,
// else the first difference
std::string same_files(const Image& a, const Image& b);

enum class Model { ext4, posix };
std::string model_name(Model m);

// durable_by - for each op, the index of the first op after it that makes
// it durable under MODEL, or OPS.size() when none does
std::vector<size_t> durable_by(const std::vector<Op>& ops, Model model);

// CrashState - the ops issued (the first POINT) less those LOST
struct CrashState {
    size_t point = 0;
    std::vector<size_t> lost;   // indexes into the ops, ascending
};

// crash_states - every distinct state that SNAPSHOT and OPS can leave under
// MODEL, in order of point, then none kept, each prefix, each one lost
std::vector<CrashState> crash_states(const Image& snapshot, const std::vector<Op>& ops, Model model);

// rebuild - the image of STATE
Image rebuild(const Image& snapshot, const std::vector<Op>& ops, const CrashState& state);

// parse_trace - the ops of a strace -f -y -xx output of a run whose working
// folder was OFFICE; SNAPSHOT is the office before the run. Throws on a
// call it can't model on a file of the office.
std::vector<Op> parse_trace(const std::string& trace_text, const std::string& office, const Image& snapshot);

// strace_words - strace and its options, writing to TRACE_FILE, for a run
// whose trace parse_trace reads
std::vector<std::string> strace_words(const std::string& trace_file);

// Tally - what one model's states came to for one option set
struct Tally {
    std::string title;          // "-q -r -n, ext4"
    size_t ops = 0;             // operations of the recorded run
    size_t states = 0;          // distinct states
    size_t tried = 0;           // states run (the sample)
    int lost = 0, doubled = 0, corrupt = 0, temp_left = 0, failed = 0;
    std::vector<std::string> faults;   // one paragraph per faulty state
    std::string summary() const;
    bool clean() const;
};

// OfficeKind - the office a sweep records: how it is made, the
// environment of a run in it, and the state its checker reads
struct OfficeKind {
    std::string name;   // "" for the LAN office; begins the titles and the kept folders
    void (*make)(const std::string& dir);
    std::vector<std::string> (*env)(const std::string& dir);
    office_check::State (*read)(const std::string& dir);
};
extern const OfficeKind LAN_OFFICE;           // office_check's representative office
extern const OfficeKind MAIL_SYSTEM_OFFICE;   // its mail-system office

// sweep - record the gateway with ARGS on KIND's office and try its crash
// states under both models
std::vector<Tally> sweep(const std::vector<std::string>& args, const OfficeKind& kind = LAN_OFFICE);

}  // namespace powerloss
