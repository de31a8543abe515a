// net_handoff - sends whose outcome is settled, and the queue search that
// settles them. Reads the login table, the queue and its spool files;
// changes nothing but what `net` changes. Nothing here prints.
#include "net_handoff.h"

#include <cstdint>
#include <vector>

#include "command_tail.h"
#include "dos_file.h"
#include "lan.h"
#include "net_services.h"
#include "queue_entry.h"
#include "whole_file.h"

namespace {

constexpr int SIGNALLED = 0x100;     // run_net: 0x100 + signal number
// The text net keeps of a field: its width less the terminating NUL.
constexpr size_t QE_USER_CHARS = QE_USER_WIDTH - 1;
constexpr size_t QE_DEST_CHARS = QE_DEST_WIDTH - 1;
constexpr size_t QE_COMMENT_CHARS = QE_COMMENT_WIDTH - 1;

// spool_bytes - the whole spool file of ENTRY on SERVER_PATH; false when
// it can't be read
bool spool_bytes(const std::string& server_path, const QE& entry, std::string& data)
{
    DosFile f;
    return open_spool_file(f, server_path, entry, "rb") && read_to_end(f, data);
}

}  // namespace

bool passable_name(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        if (c <= 0x20 || c == 0x7F || c == '"')
            return false;
    }
    return true;
}

std::string text_file_bytes(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

int queued_mail(const std::string& server, const std::string& u_name, const std::string& cmnt,
                const std::string& bytes)
{
    Login login;
    if (!find_login(server, login))
        return -1;
    std::vector<std::string> words = split_command_tail(mail_command("X", server.c_str(), u_name.c_str(), cmnt.c_str()));
    if (words.size() != 5)
        return -1;
    const std::string user = login.user.substr(0, QE_USER_CHARS);
    const std::string dest = words[3].substr(0, QE_DEST_CHARS);
    const std::string comment = words[4].substr(0, QE_COMMENT_CHARS);
    const std::string server_path = "\\\\" + server;
    // The whole queue in one read, so a read that fails is told apart
    // from the end of the queue.
    std::vector<std::pair<unsigned, QE>> entries;
    if (!list_entries(server, entries))
        return -1;
    int result = 0;
    for (const auto& slot : entries) {
        const QE& entry = slot.second;
        if (entry.QE_type != QE_TYPE_MAIL || user != entry.QE_user || dest != entry.QE_dest || comment != entry.QE_comment ||
            entry.QE_size != bytes.size())
            continue;
        std::string data;
        if (!spool_bytes(server_path, entry, data))
            result = -1;
        else if (data == bytes)
            return 1;
    }
    return result;
}

int send_outcome(const char* tfile, const char* server, const char* u_name, const char* cmnt,
                 const std::string& bytes)
{
    int status = mail_file(tfile, server, u_name, cmnt);
    if (status < SIGNALLED)
        return status;
    int found = queued_mail(server, u_name, cmnt, bytes);
    return found == 1 ? 0 : found == 0 ? status : SEND_UNKNOWN;
}
