// net_services - the gateway's network services on the network stand-in:
// the first login's server, the queue walk, opening an entry's spool file,
// removing an entry by its sequence number, and sending a file as mail by
// running `net`.
//
// Reads the login table, a server's queue and opens spool files; changes
// the queue only through remove_entry; starts `net` (found in PATH's
// absolute directories, no shell) for mail_file. No failure is fatal: each
// is told to the caller by the result; only a queue whose lock another
// program holds for the whole lock wait is also told in the report and on
// standard error, naming the file, since nothing else shows who stops the
// run; after that every later queue operation on it fails at once, and the
// forwarding pass sends nothing more to that server, so a queue held for
// ever costs a run a few lock waits, not one or two a message.
#include "net_services.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_lock.h"
#include "lan.h"
#include "run_counts.h"
#include "run_net.h"
#include "server_path.h"
#include "settings.h"
#include "status_report.h"
#include "text_rules.h"

namespace {

constexpr size_t SERVER_SIZE = 80;     // the caller's server name buffer
constexpr size_t COMMENT_USED = 31;    // comment characters net is given

// safe_comment - the first 31 bytes of CMNT with every double quote made
// an apostrophe and every byte below 0x20 a blank, so that the comment
// stays one quoted word of net's command
std::string safe_comment(const char* cmnt)
{
    std::string s(cmnt, strnlen(cmnt, COMMENT_USED));
    for (char& c : s) {
        if (c == '"')
            c = '\'';
        else if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return s;
}

// tell_if_held - when the queue operation on SERVER (a bare name or a
// server path) that just failed gave up waiting for the lock (errno
// EWOULDBLOCK), the line that names the file goes into the report and
// onto standard error
void tell_if_held(const std::string& server)
{
    if (errno != EWOULDBLOCK)
        return;
    run_counts.held_queues.insert(bare_server(server));
    std::string line = queue_in_use(bare_server(server));
    sysop_log("\nPOSTGATE: %s\n", line.c_str());
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "POSTGATE: %s\n", line.c_str());
}

// given_up - whether the queue of SERVER was held for a whole lock wait
// earlier in this run; then the operation fails at once (EWOULDBLOCK),
// its line already told
bool given_up(const std::string& server)
{
    if (!queue_given_up(server))
        return false;
    errno = EWOULDBLOCK;
    return true;
}

}  // namespace

bool queue_given_up(const std::string& server) { return run_counts.held_queues.count(bare_server(server)) != 0; }

std::string queue_in_use(const std::string& server)
{
    int wait = LOCK_WAIT_DEFAULT;
    (void)lock_wait_setting(wait);
    return "The queue \\\\" + server + "\\QUEUE is in use by another program; gave up after " +
           std::to_string(wait) + " seconds";
}

int get_server(char server[80])
{
    std::vector<Login> logins = read_logins();
    if (logins.empty())
        return 1;
    // The name is cut to what SERVER holds before its end is trimmed.
    std::string name = std::string(logins[0].server.c_str()).substr(0, SERVER_SIZE - 1);
    (void)std::snprintf(server, SERVER_SIZE, "%s", trim_white_space_right(name).c_str());
    return 0;
}

int get_entry(QE& entry, const std::string& server, uint16_t& que_num)
{
    uint16_t next = 0;
    errno = 0;
    if (given_up(server))
        return 1;
    if (!queue_read(server, que_num, entry, next)) {
        tell_if_held(server);
        return 1;
    }
    que_num = next;
    return 0;
}

bool list_entries(const std::string& server, std::vector<std::pair<unsigned, QE>>& entries)
{
    std::string why;
    errno = 0;
    if (given_up(server))
        return false;
    if (queue_list(server, entries, why))
        return true;
    tell_if_held(server);
    return false;
}

int remove_entry(uint32_t seq_num, const std::string& server)
{
    QE entry;
    if (given_up(server))
        return 1;
    Removal r = queue_take(server, seq_num, nullptr, entry);
    if (r == Removal::failed)
        tell_if_held(server);
    return r == Removal::removed ? 0 : 1;
}

bool open_spool_file(DosFile& file, const std::string& server, const QE& entry, const char* mode)
{
    std::string name;
    if (!spool_server_path(server, entry.QE_spooled_file, name)) {
        file.close();
        errno = ENOENT;
        return false;
    }
    // A spool file with a second name is refused as a link is: a network
    // user could have given a file of someone else's that name.
    return file.open_single_link(name.c_str(), mode);
}

std::string mail_command(const char* tfile, const char* server_name, const char* u_name, const char* cmnt)
{
    // The text is never cut: a long server or file name makes a long
    // command, which net takes whole as its one argument.
    return std::string("mail ") + tfile + " \\\\" + server_name + " " + u_name + " \"" + safe_comment(cmnt) + "\"";
}

int mail_file(const char* tfile, const char* server_name, const char* u_name, const char* cmnt)
{
    if (options & OPT_NO_FORWARDING)
        return 0;
    if (!server_fault(server_name).empty())
        return -1;
    int status = run_net(mail_command(tfile, server_name, u_name, cmnt));
    if (status == NET_EXIT_QUEUE_HELD) {
        errno = EWOULDBLOCK;
        tell_if_held(server_name);
    }
    return status;
}
