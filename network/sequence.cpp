// sequence - reading SEQUENCE, replacing it whole through SEQUENCE.NEW
// (made with exclusive creation in a folder reached without links, renamed
// over it, then the folder synced), and the lowest free number. Reads and changes only SEQUENCE and SEQUENCE.NEW;
// failures are returned with a reason.
#include "sequence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "folder_sync.h"
#include "lan_io.h"
#include "server_file.h"
#include "text_rules.h"
#include "whole_file.h"

namespace lan_io {

namespace {

// parse_sequence - the decimal number of a SEQUENCE file, at most
// SEQUENCE_MAX, white space around it allowed; a file of white space
// alone, or empty, counts as 0
bool parse_sequence(const std::string& text, uint32_t& value)
{
    size_t start = 0;
    while (start < text.size() && is_white_space(text[start]))
        ++start;
    size_t end = start;
    while (end < text.size() && is_digit(text[end]))
        ++end;
    for (size_t i = end; i < text.size(); ++i) {
        if (!is_white_space(text[i]))
            return false;
    }
    uint64_t n = 0;
    if (end > start && !parse_decimal(text.substr(start, end - start), SEQUENCE_MAX, n))
        return false;
    value = static_cast<uint32_t>(n);
    return true;
}

// create_fresh - SEQUENCE.NEW made anew in DIR with exclusive creation, so
// that nothing planted at that name is ever opened or followed; a leftover
// of that name (a file or a link, never what a link points to) is removed
// first, which is safe under the queue's lock
int create_fresh(int dir)
{
    int fd = open_in_folder(dir, "SEQUENCE.NEW", O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    if (unlinkat(dir, "SEQUENCE.NEW", 0) != 0)
        return -1;
    return open_in_folder(dir, "SEQUENCE.NEW", O_WRONLY | O_CREAT | O_EXCL, 0666);
}

// put_on_disk - the rename of SEQUENCE in server folder FOLDER (open as
// DIR) synced; when there was no SEQUENCE before (FIRST), the network root
// is synced too, so that the server folder itself, whoever made it, is on
// disk before a slot relies on it
bool put_on_disk(int dir, const std::string& folder, bool first, std::string& why)
{
    if (!sync_folder_at(dir)) {
        why = reason(folder);
        return false;
    }
    if (first && !sync_folder_of(folder)) {
        why = reason(folder.substr(0, folder.find_last_of('/')));
        return false;
    }
    return true;
}

}  // namespace

// read_sequence - the last sequence number given; 0 when there is no file
bool read_sequence(int dir, const std::string& folder, uint32_t& value, std::string& why)
{
    std::string path = folder + "/SEQUENCE";
    Descriptor fd(open_in_folder(dir, "SEQUENCE", O_RDONLY, 0));
    if (!fd.is_open()) {
        if (errno == ENOENT) {
            value = 0;
            return true;
        }
        why = reason(path);
        return false;
    }
    std::string text;
    if (!read_to_end(fd.get(), text)) {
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
// renamed over it so that a failed write never loses the last number; the
// server folder is synced before this returns, so a power cut can never
// leave SEQUENCE behind a number that a slot holds
bool write_sequence(int dir, const std::string& folder, uint32_t value, std::string& why)
{
    std::string fresh = folder + "/SEQUENCE.NEW";
    std::string text = std::to_string(value) + "\n";
    struct stat st;
    bool first = fstatat(dir, "SEQUENCE", &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    Descriptor fd(create_fresh(dir));
    if (!fd.is_open()) {
        why = reason(fresh);
        return false;
    }
    if (!write_all(fd.get(), text.data(), text.size()) || !finish_file(fd) ||
        renameat(dir, "SEQUENCE.NEW", dir, "SEQUENCE") != 0) {
        why = reason(fresh);
        unlinkat(dir, "SEQUENCE.NEW", 0);
        return false;
    }
    return put_on_disk(dir, folder, first, why);
}

// lowest_free - the lowest sequence number from 1 on that HELD lacks; false
// when every number is held
bool lowest_free(std::vector<uint32_t> held, uint32_t& seq)
{
    std::sort(held.begin(), held.end());
    uint32_t want = 1;
    for (uint32_t n : held) {
        if (n > want)
            break;
        if (n == want) {
            if (want == SEQUENCE_MAX)
                return false;
            ++want;
        }
    }
    seq = want;
    return true;
}

}  // namespace lan_io
