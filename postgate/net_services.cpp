// net_services - the gateway's network services on the network stand-in:
// the first login's server, the queue walk, opening an entry's spool file,
// removing an entry by its sequence number, and sending a file as mail by
// running `net`.
//
// Reads the login table, a server's queue and opens spool files; changes
// the queue only through remove_entry; starts `net` (found in PATH's
// absolute directories, no shell) for mail_file. Nothing here prints, and no failure is fatal: each is told to
// the caller by the result alone.
#include "net_services.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lan.h"
#include "run_net.h"
#include "server_path.h"
#include "settings.h"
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

}  // namespace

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
    if (!queue_read(server, que_num, entry, next))
        return 1;
    que_num = next;
    return 0;
}

int remove_entry(uint32_t seq_num, const std::string& server)
{
    return queue_remove(server, seq_num) ? 0 : 1;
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
    return run_net(mail_command(tfile, server_name, u_name, cmnt));
}
