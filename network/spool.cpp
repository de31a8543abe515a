// spool - writing a new spool file (exclusive creation, synced with the
// MAIL folder that names it), choosing
// its number, and deleting spool files again, all in a MAIL folder reached
// without following links. Reads and changes only spool files; failures
// are returned, with a reason where the caller shows one.
#include "spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "folder_sync.h"
#include "lan.h"
#include "lan_io.h"
#include "sequence.h"
#include "server_file.h"
#include "server_path.h"
#include "text_rules.h"

namespace lan_io {

namespace {

// write_spool - DATA as the new spool file LEAF in MAIL (open as DIR),
// written and synced, and MAIL synced so that the file's name is on disk
// before its slot is written; false when LEAF exists already (EEXIST), or
// the file can't be written whole, which leaves none
bool write_spool(int dir, const std::string& leaf, const std::string& data)
{
    Descriptor fd(open_in_folder(dir, leaf, O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!fd.is_open())
        return false;
    if (!write_all(fd.get(), data.data(), data.size()) || !finish_file(fd) || !sync_folder_at(dir)) {
        int err = errno;
        unlinkat(dir, leaf.c_str(), 0);
        errno = err;
        return false;
    }
    return true;
}

// spool_number - the sequence number of spool file name LEAF
// ("0000002A.SPL"); false for any other name
bool spool_number(const char* leaf, uint32_t& seq)
{
    if (std::strlen(leaf) != 12 || std::strcmp(leaf + 8, ".SPL") != 0)
        return false;
    uint32_t n = 0;
    for (int i = 0; i < 8; ++i) {
        char c = leaf[i];
        if (is_digit(c))
            n = n * 16 + static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            n = n * 16 + static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
    }
    seq = n;
    return true;
}

// spool_numbers - the sequence numbers of the spool files in MAIL (open as
// DIR), appended to HELD
bool spool_numbers(int dir, std::vector<uint32_t>& held)
{
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    uint32_t seq = 0;
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        if (spool_number(e->d_name, seq))
            held.push_back(seq);
    }
    bool ok = errno == 0;
    closedir(d);
    return ok;
}

}  // namespace

// leaf_name - "0000002A.SPL", the name of SEQ's spool file in MAIL
std::string leaf_name(uint32_t seq)
{
    char name[16];
    (void)std::snprintf(name, sizeof name, "%08X.SPL", static_cast<unsigned>(seq));
    return name;
}

// spool_name - "\MAIL\0000002A.SPL" for sequence number SEQ
std::string spool_name(uint32_t seq)
{
    return "\\MAIL\\" + leaf_name(seq);
}

// local_spool - the local path of the spool file for SEQ in FOLDER
std::string local_spool(const std::string& folder, uint32_t seq)
{
    return folder + "/MAIL/" + leaf_name(seq);
}

// place_spool - write DATA as the spool file of the next sequence number
// after LAST whose spool file does not exist yet; after SEQUENCE_MAX, the
// lowest number that no slot (HELD) and no spool file holds. SEQ receives it.
bool place_spool(const std::string& folder, uint32_t last, std::vector<uint32_t>& held, const std::string& data,
                 uint32_t& seq, std::string& why)
{
    Descriptor dir;
    if (!open_folder(folder, {"MAIL"}, true, dir)) {
        why = reason(folder + "/MAIL");
        return false;
    }
    bool wrapped = false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (!wrapped && last == SEQUENCE_MAX) {
            wrapped = true;
            if (!spool_numbers(dir.get(), held)) {
                why = reason(folder + "/MAIL");
                return false;
            }
        }
        if (!wrapped)
            seq = ++last;
        else if (!lowest_free(held, seq)) {
            why = "no sequence numbers left on the server";
            return false;
        }
        if (write_spool(dir.get(), leaf_name(seq), data))
            return true;
        if (errno != EEXIST) {
            why = reason(local_spool(folder, seq));
            return false;
        }
        held.push_back(seq);
    }
    why = "spool files in the way of new sequence numbers";
    return false;
}

// remove_spool - delete the spool file named by ENTRY on SERVER; one that
// is gone already is no failure
bool remove_spool(const std::string& server, const QE& entry)
{
    std::string name;
    if (!spool_server_path("\\\\" + bare_server(server), entry.QE_spooled_file, name))
        return false;
    return remove_server_file(name.c_str()) || errno == ENOENT;
}

// drop_spool - delete the spool file of SEQ in FOLDER again, a file made
// by this very operation
void drop_spool(const std::string& folder, uint32_t seq)
{
    Descriptor dir;
    if (open_folder(folder, {"MAIL"}, false, dir))
        unlinkat(dir.get(), leaf_name(seq).c_str(), 0);
}

}  // namespace lan_io

using namespace lan_io;

bool spool_file_name(const std::string& server, const QE& entry, std::string& name)
{
    std::string bare = bare_server(server);
    return server_name_ok(bare) && spool_server_path("\\\\" + bare, entry.QE_spooled_file, name);
}

bool spool_path(const std::string& server, const QE& entry, std::string& path)
{
    std::string name;
    return spool_file_name(server, entry, name) && resolve_name(name.c_str(), path);
}
