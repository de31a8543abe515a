// common - what the commands of hostmail share: the usage text, messages
// on standard error, the store's lock, printable record texts, and
// reading the header file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos_file.h"
#include "folder_sync.h"
#include "hostmail.h"
#include "mail_store.h"
#include "server_path.h"
#include "text_rules.h"

// Backs the commands with reporting, locking and file access. A command that uses the store first
// calls lock_store, which checks the wait setting, has make_store_file create the header file if a
// writer needs one, and then takes the lock on that file. Readers next walk the records through
// for_each_header and turn text fields into printable strings with field_text. Failures are worded
// from errno by system_reason and printed by fail, whose result serves as the exit status.
void print_usage(FILE* out)
{
    (void)std::fputs(
        "usage: hostmail [-h HDRFILE] [-m MSGFILE] [-u USERFILE] COMMAND [ARGUMENTS]\n"
        "\n"
        "The host-mode mail of the remote users, for trying the gateway out.\n"
        "\n"
        "Commands:\n"
        "  leave [-p] [-f FILE] SENDER RECIPIENT SUBJECT\n"
        "                  leave a message as a remote user would; its text is read\n"
        "                  from FILE, or from standard input without -f or with -f -;\n"
        "                  -p makes the message private\n"
        "  list            show the messages of the store as a table\n"
        "  read N          show message number N with its text\n"
        "  user FIRST LAST [NOTE]\n"
        "                  add a remote user to the user list (NOTE, default \"-\",\n"
        "                  is the line's third field)\n"
        "\n"
        "Options:\n"
        "  -h HDRFILE      message header file (default pcplus.hdr)\n"
        "  -m MSGFILE      message text file (default pcplus.msg)\n"
        "  -u USERFILE     remote user list (default pcplus.usr)\n"
        "  --help          show this text\n"
        "\n"
        "Environment:\n"
        "  POSTGATE_LOCK_WAIT  seconds to wait for the store's lock (default 60)\n"
        "\n"
        "Exit status: 0 when the command did its work, 1 on a usage error or failure,\n"
        "75 when the store stayed locked by another program for the whole wait.\n",
        out);
}

int usage_error(const std::string& what)
{
    (void)std::fprintf(stderr, "hostmail: %s\n", what.c_str());
    (void)std::fputs("Try \"hostmail --help\" for the usage text.\n", stderr);
    return EXIT_FAILURE;
}

// The status is returned so that a command can end with "return fail(...)". Functions returning
// bool write "fail(...), false" instead, because the 1 would convert to true.
int fail(const std::string& what)
{
    (void)std::fprintf(stderr, "hostmail: %s\n", what.c_str());
    return EXIT_FAILURE;
}

void warn(const std::string& what) { (void)std::fprintf(stderr, "hostmail: %s\n", what.c_str()); }

// Call this before anything else that can change errno, or the message names the wrong reason.
std::string system_reason() { return std::strerror(errno); }

std::string field_text(const char* field, size_t max)
{
    size_t len = 0;
    // A field may fill its width without a NUL, so the bound is tested first: a date of 8
    // characters with max 8 stops at len 8 and field[8] is never read.
    while (len < max && field[len] != '\0')
        ++len;
    return shown(std::string(field, len));
}

// Takes no lock itself; the caller holds it. Each call opens the file anew, which lets list make
// two passes.
bool for_each_header(const std::string& hdr_name, const std::function<void(const msg_header&)>& each,
                     bool tell_tail)
{
    DosFile hdr;
    if (!hdr.open(hdr_name.c_str(), "rb")) {
        fail("can't open " + hdr_name + ": " + system_reason());
        return false;
    }
    msg_header rec;
    // The same rec is overwritten by the next read, so a callback must copy what it wants to keep.
    while (read_msg_header(hdr, rec))
        each(rec);
    // The loop also stops on a read error, which only this check tells from the end of the file.
    if (hdr.error()) {
        fail("can't read " + hdr_name + ": " + system_reason());
        return false;
    }
    long size = hdr.size();
    if (tell_tail && size >= 0 && size % static_cast<long>(MSG_HEADER_SIZE) != 0)
        warn(hdr_name + ": " + std::to_string(size % static_cast<long>(MSG_HEADER_SIZE)) +
             " bytes after the last whole record are not a message");
    return true;
}

// store_file_made - NAME, a store file this command has just made, kept
// by its folder through a power cut (the folder synced)
static bool store_file_made(const std::string& name)
{
    std::string path;
    return resolve_name(name.c_str(), path) && sync_folder_of(path);
}

bool make_store_file(const std::string& name, bool& created)
{
    DosFile f;
    // Only ENOENT counts as missing; after another open error created stays false and the append
    // open decides.
    created = !f.open(name.c_str(), "rb") && errno == ENOENT;
    // Append mode never truncates, so a file that appears since the check above keeps its
    // contents.
    return f.open(name.c_str(), "ab", STORE_FILE_MODE) && f.close() && (!created || store_file_made(name));
}

int lock_store(const StoreFiles& files, LockMode mode, bool make_header, StoreLock& lock, bool& created)
{
    int wait = LOCK_WAIT_DEFAULT;
    created = false;
    // Checked before the loop, so a bad setting creates no file.
    if (!lock_wait_setting(wait))
        return fail("POSTGATE_LOCK_WAIT must be a whole number of seconds");
    // A header file made here may be removed by a writer that failed
    // before this got the lock; then it is made again.
    for (int tries = 0; tries < 3; ++tries) {
        bool made = false;
        if (make_header && !make_store_file(files.hdr, made))
            return fail("can't create " + files.hdr + ": " + system_reason());
        created = created || made;
        int err = lock.acquire(files.hdr, mode, wait);
        if (err == 0)
            return EXIT_SUCCESS;
        // The comma operator drops fail's 1, so the caller gets EXIT_INCOMPLETE (75).
        if (err == EWOULDBLOCK)
            return fail("the store " + files.hdr + " is in use by another program; gave up after " +
                        std::to_string(wait) + " seconds"),
                   EXIT_INCOMPLETE;
        if (err == ENOENT && !make_header)
            return EXIT_SUCCESS;
        // acquire hands back its error number, hence strerror(err) rather than system_reason.
        if (err != ENOENT && err != EAGAIN)
            return fail("can't lock " + files.hdr + ": " + std::strerror(err));
    }
    return fail("can't lock " + files.hdr + ": it keeps being replaced");
}
