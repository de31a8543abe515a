// queue - a server's QUEUE: 162-byte slots, read, added and removed under
// an exclusive flock held for the whole of each operation and waited for
// at most the lock wait. A new entry's spool file is written and synced
// first (with the MAIL folder that names it), SEQUENCE replaced next (with
// the server folder, which also names MAIL and QUEUE), and the slot last,
// so that a power cut never leaves a slot whose file, folder or number is
// not on disk; a slot write that fails is taken back and the spool file
// deleted. A removal zeroes and syncs its slot before it deletes the spool
// file. QUEUE is never reached through a link. Failures are returned, with
// a reason where the caller shows one.
#include "lan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "lan_io.h"
#include "sequence.h"
#include "server_file.h"
#include "server_path.h"
#include "spool.h"

using namespace lan_io;

namespace {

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
    if (!pread_all(fd, bytes, QE_SIZE, static_cast<off_t>(i) * static_cast<off_t>(QE_SIZE)))
        return false;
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

// open_queue_locked - the server's QUEUE opened with FLAGS and locked; it is
// never reached through a link, and a read-only QUEUE can't be opened for
// changing
bool open_queue_locked(const std::string& folder, int flags, Descriptor& fd)
{
    Descriptor dir;
    if (!open_folder(folder, {}, false, dir))
        return false;
    Descriptor opened(open_in_folder(dir.get(), "QUEUE", flags, 0666));
    if (!opened.is_open())
        return false;
    if (!lock(opened.get()))
        return false;   // errno is kept: EWOULDBLOCK when the wait ran out
    fd.take(opened);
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
        if (entry.QE_status == QE_STATUS_EMPTY) {
            if (scan.free_slot == scan.count)
                scan.free_slot = i;
            continue;
        }
        scan.held.push_back(entry.QE_sequence);
        scan.highest = std::max(scan.highest, entry.QE_sequence);
    }
    return true;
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

bool queue_read(const std::string& server, uint16_t index, QE& entry, uint16_t& next)
{
    std::string folder = server_folder(server);
    Descriptor fd;
    unsigned count = 0;
    if (folder.empty() || !open_queue_locked(folder, O_RDONLY, fd) || !slot_count(fd.get(), count))
        return false;
    QE slot;
    for (unsigned i = index; i < count; ++i) {
        if (!read_slot(fd.get(), i, slot))
            return false;
        if (slot.QE_status != QE_STATUS_EMPTY) {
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
    Descriptor fd;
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
        if (slot.QE_status == QE_STATUS_EMPTY || slot.QE_sequence != seq)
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

bool queue_add(const std::string& server, QE& entry, const std::string& data, std::string& why)
{
    std::string folder = server_folder(server);
    if (folder.empty()) {
        why = lan_root().empty() ? "LANTASTIC_ROOT names no network" : server + " names no server";
        return false;
    }
    Descriptor dir, fd;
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
    if (!place_spool(folder, std::max(last, scan.highest), scan.held, data, seq, why))
        return false;
    entry.QE_sequence = seq;
    (void)std::snprintf(entry.QE_spooled_file, sizeof entry.QE_spooled_file, "%s", spool_name(seq).c_str());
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
    Descriptor fd;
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
        if (slot.QE_status != QE_STATUS_EMPTY)
            entries.emplace_back(i, slot);
    }
    return true;
}
