// lan_transport - the gateway's network on the network stand-in: the
// first login's server, the names net can take, `net mail` for every send
// (found in PATH's absolute directories, no shell), the queue search that
// settles a send of unknown outcome, the queue walk, spool files opened
// for the pass, entries removed by their sequence number, and the "#"
// over a bounced mail's control line.
//
// Changes the queue only by removing an entry and writing a spool file's
// first byte; everything else it only reads. No failure is fatal: each is
// told to the caller by the result, with a cause in a few words
// (failure()); only a queue whose lock another program holds for the
// whole lock wait is also told in the report and on standard error,
// naming the file, since nothing else shows who stops the run. After that
// every later operation on that queue fails at once, so a queue held for
// ever costs a run a few lock waits, not one or two a message.
#include "lan_transport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_tail.h"
#include "folder_sync.h"
#include "format.h"
#include "journal.h"
#include "lan.h"
#include "report_lines.h"
#include "run_net.h"
#include "server_path.h"
#include "settings.h"
#include "status_report.h"
#include "text_rules.h"
#include "whole_file.h"

namespace {

constexpr size_t COMMENT_USED = 31;   // comment characters net is given
constexpr int SIGNALLED = 0x100;      // run_net: 0x100 + signal number
// The text net keeps of a field: its width less the terminating NUL.
constexpr size_t QE_USER_CHARS = QE_USER_WIDTH - 1;
constexpr size_t QE_DEST_CHARS = QE_DEST_WIDTH - 1;
constexpr size_t QE_COMMENT_CHARS = QE_COMMENT_WIDTH - 1;
// The walk reads the queue again when a read stopped it early, this often.
constexpr int WALK_TRIES = 3;

// safe_comment - the first 31 bytes of CMNT with every double quote made
// an apostrophe and every byte below 0x20 a blank, so that the comment
// stays one quoted word of net's command
std::string safe_comment(const std::string& cmnt)
{
    std::string s = cmnt.substr(0, strnlen(cmnt.c_str(), COMMENT_USED));
    for (char& c : s) {
        if (c == '"')
            c = '\'';
        else if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return s;
}

// server_path - "\\" and bare name SERVER
std::string server_path(const std::string& server) { return "\\\\" + server; }

// entry_of - the queue entry MAIL stands for, as far as its key and
// identity tell (the sequence number and the spool file's name)
QE entry_of(const IncomingMail& mail)
{
    QE entry;
    clear_qe(entry);
    entry.QE_sequence = static_cast<uint32_t>(leading_unsigned_long(mail.key));
    const std::string spool = mail.identity.empty() ? "" : from_hex(mail.identity[0]);
    (void)std::snprintf(entry.QE_spooled_file, sizeof entry.QE_spooled_file, "%s", spool.c_str());
    return entry;
}

// open_spool - ENTRY's spool file on SERVER (bare name) in MODE. Its
// QE_spooled_file must begin with a backslash: any other text would glue
// onto the server's name and name a file on another server, so it opens
// nothing (false, ENOENT). A spool file with a second name is refused as a
// link is: a network user could have given a file of someone else's that name.
bool open_spool(DosFile& file, const std::string& server, const QE& entry, const char* mode)
{
    std::string name;
    if (!spool_server_path(server_path(server), entry.QE_spooled_file, name)) {
        file.close();
        errno = ENOENT;
        return false;
    }
    return file.open_single_link(name.c_str(), mode);
}

// spool_bytes - the whole spool file of ENTRY on SERVER; false when it
// can't be read
bool spool_bytes(const std::string& server, const QE& entry, std::string& data)
{
    DosFile f;
    return open_spool(f, server, entry, "rb") && read_to_end(f, data);
}

}  // namespace

bool forwarding_entry(const QE& entry)
{
    return (entry.QE_status == QE_STATUS_WAITING || entry.QE_status == QE_STATUS_RUSH) &&
           entry.QE_type == QE_TYPE_MAIL && (entry.QE_output_control & QE_OUTPUT_LEAVE_ALONE) == 0;
}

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

std::string mail_command(const std::string& file, const std::string& server, const std::string& user,
                         const std::string& cmnt)
{
    // The text is never cut: a long server or file name makes a long
    // command, which net takes whole as its one argument.
    return "mail " + file + " " + server_path(server) + " " + user + " \"" + safe_comment(cmnt) + "\"";
}

bool first_login_server(std::string& server)
{
    std::vector<Login> logins = read_logins();
    if (logins.empty())
        return false;
    // The name is cut to what a setting holds before its end is trimmed.
    server = trim_white_space_right(setting_text(logins[0].server.c_str()));
    return true;
}

std::string queue_in_use(const std::string& server, int wait)
{
    return format(close_line::QUEUE_IN_USE, server_path(server).c_str(), wait);
}

IncomingMail incoming_mail(const std::string& server, const QE& entry)
{
    IncomingMail mail;
    mail.where = server;
    mail.key = std::to_string(entry.QE_sequence);
    mail.identity = {hex(entry.QE_spooled_file), hex(entry.QE_user), std::to_string(entry.QE_date),
                     std::to_string(entry.QE_time)};
    mail.sender = entry.QE_user;
    mail.place = server_path(server) + entry.QE_spooled_file;
    mail.taken_up = forwarding_entry(entry);
    return mail;
}

std::string LanTransport::set_server() const { return set_.server_name; }

bool LanTransport::default_server(std::string& server) const { return first_login_server(server); }

std::string LanTransport::start_up_fault(const Settings& set, bool server_given) const
{
    const std::string where = server_given ? "-s" : logins_file();
    std::string why = server_fault(set.server_name);
    if (!why.empty())
        return "Mail server name \"" + shown(set.server_name) + "\" from " + where + " can't be used: " + why;
    Login login;
    if (!find_login(set.server_name, login))
        return "";
    why = name_fault(login.user, NameUse::login);
    if (!why.empty())
        return "Login name \"" + shown(login.user) + "\" on " + server_path(set.server_name) + " in " +
               logins_file() + " can't be used: " + why;
    return "";
}

std::string LanTransport::fault() const
{
    if (find_net(std::getenv("PATH")).empty())
        return "net not found in PATH";
    Login login;
    if (!find_login(set_server(), login))
        return "not logged in to " + server_path(set_server());
    return "";
}

bool LanTransport::takes_name(const std::string& user) const { return passable_name(user); }

void LanTransport::tell_if_held(const std::string& server)
{
    // Told once: every later operation on that queue fails at once.
    if (errno != EWOULDBLOCK || held(bare_server(server)))
        return;
    held_.insert(bare_server(server));
    const std::string line = queue_in_use(bare_server(server), set_.lock_wait);
    report_.log(close_line::TOLD_IN_REPORT, line.c_str());
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "%s: %s\n", program_.c_str(), line.c_str());
}

bool LanTransport::failed_held(const std::string& server)
{
    if (!held(bare_server(server)))
        return false;
    errno = EWOULDBLOCK;
    return true;
}

bool LanTransport::list(const std::string& server, std::vector<std::pair<unsigned, QE>>& entries)
{
    std::string why;
    errno = 0;
    if (!failed_held(server) && queue_list(server, entries, why))
        return true;
    const bool in_use = errno == EWOULDBLOCK;
    tell_if_held(server);
    failure_ = "queue of " + server_path(bare_server(server)) + (in_use ? " in use" : " unreadable");
    return false;
}

SendResult LanTransport::send(const OutgoingMail& mail)
{
    const std::string queue = "queue of " + server_path(mail.where);
    // A server name net can't take as one word never reaches its command.
    if (!server_fault(mail.where).empty()) {
        failure_ = "mail server name unusable";
        return SendResult::failed;
    }
    int status = run_net(mail_command(mail.file, mail.where, mail.user, mail.comment));
    if (status == 0)
        return SendResult::sent;
    if (status == NET_EXIT_QUEUE_HELD) {
        errno = EWOULDBLOCK;
        tell_if_held(mail.where);
        failure_ = queue + " in use";
        return SendResult::failed;
    }
    if (status < 0) {
        failure_ = fault().empty() ? "net could not be started" : fault();
        return SendResult::failed;
    }
    if (status < SIGNALLED) {
        failure_ = "net mail failed with status " + std::to_string(status);
        return SendResult::failed;
    }
    // A net that died of a signal may have queued the mail; the queue says.
    Found found = arrived(mail);
    failure_ = "net mail ended by signal " + std::to_string(status - SIGNALLED);
    return found == Found::yes ? SendResult::sent : found == Found::no ? SendResult::failed : SendResult::unknown;
}

Found LanTransport::arrived(const OutgoingMail& mail)
{
    Login login;
    if (!find_login(mail.where, login))
        return Found::unreadable;
    std::vector<std::string> words = split_command_tail(mail_command("X", mail.where, mail.user, mail.comment));
    if (words.size() != 5)
        return Found::unreadable;
    const std::string user = login.user.substr(0, QE_USER_CHARS);
    const std::string dest = words[3].substr(0, QE_DEST_CHARS);
    const std::string comment = words[4].substr(0, QE_COMMENT_CHARS);
    // The whole queue in one read, so a read that fails is told apart
    // from the end of the queue.
    std::vector<std::pair<unsigned, QE>> entries;
    if (!list(mail.where, entries))
        return Found::unreadable;
    Found result = Found::no;
    for (const auto& slot : entries) {
        const QE& entry = slot.second;
        if (entry.QE_type != QE_TYPE_MAIL || user != entry.QE_user || dest != entry.QE_dest ||
            comment != entry.QE_comment || entry.QE_size != mail.bytes.size())
            continue;
        std::string data;
        if (!spool_bytes(mail.where, entry, data))
            result = Found::unreadable;
        else if (data == mail.bytes)
            return Found::yes;
    }
    return result;
}

bool LanTransport::walk(const std::function<void(const IncomingMail&)>& visit)
{
    const std::string server = set_server();
    uint16_t que_num = 0;
    // The walk ends at the end of the queue, and also when a read of it
    // failed: the queue read whole tells them apart, and a walk that
    // stopped early goes on from where it stopped.
    for (int tries = 1;; ++tries) {
        QE entry;
        uint16_t next = 0;
        while (!failed_held(server)) {
            errno = 0;
            if (!queue_read(server_path(server), que_num, entry, next)) {
                tell_if_held(server);
                break;
            }
            que_num = next;
            visit(incoming_mail(server, entry));
        }
        std::vector<std::pair<unsigned, QE>> entries;
        if (!list(server, entries))
            return false;
        bool ended = true;
        for (const auto& e : entries)
            ended = ended && e.first < que_num;
        if (ended)
            return true;
        if (tries == WALK_TRIES)
            return false;
    }
}

Found LanTransport::find(const std::string& where, const std::string& key, const std::vector<std::string>& identity,
                         IncomingMail& mail)
{
    std::vector<std::pair<unsigned, QE>> entries;
    if (!list(where, entries))
        return Found::unreadable;
    for (const auto& slot : entries) {
        IncomingMail candidate = incoming_mail(where, slot.second);
        if (candidate.key == key && candidate.identity == identity) {
            mail = candidate;
            return Found::yes;
        }
    }
    return Found::no;
}

bool LanTransport::open_text(const IncomingMail& mail, DosFile& file, bool update)
{
    return open_spool(file, mail.where, entry_of(mail), update ? "r+" : "r");
}

bool LanTransport::remove(const IncomingMail& mail)
{
    if (failed_held(mail.where)) {
        failure_ = "queue of " + server_path(mail.where) + " in use";
        return false;
    }
    QE entry;
    Removal r = queue_take(server_path(mail.where), entry_of(mail).QE_sequence, nullptr, entry);
    if (r == Removal::removed)
        return true;
    const bool in_use = r == Removal::failed && errno == EWOULDBLOCK;
    if (r == Removal::failed)
        tell_if_held(mail.where);
    failure_ = "queue of " + server_path(mail.where) + (in_use ? " in use" : " not updated");
    return false;
}

bool LanTransport::mark_bounced(DosFile& file, int& err)
{
    file.rewind();
    bool ok = file.putc('#') && file.sync();
    if (!ok)
        err = errno;
    if (!file.close() && ok) {
        err = errno;
        ok = false;
    }
    return ok;
}

bool LanTransport::mark_again(const IncomingMail& mail, std::string& place, int& err)
{
    place = mail.place;
    DosFile spool;
    err = 0;
    if (!open_spool(spool, mail.where, entry_of(mail), "r+")) {
        err = errno;
        return false;
    }
    if (spool.getc() != '#')
        return mark_bounced(spool, err);
    // A "#" a dead run wrote counts only once it is on disk.
    bool ok = spool.sync();
    if (!ok)
        err = errno;
    return spool.close() && ok;
}

bool LanTransport::on_disk(const std::string& where)
{
    const std::string folder = server_folder(where);
    if (folder.empty())
        return false;
    DosFile queue;
    if (queue.open((server_path(where) + "\\QUEUE").c_str(), "rb")) {
        if (!queue.sync())
            return false;
    } else if (errno != ENOENT) {
        return false;
    }
    // A server without mail yet has no MAIL folder, and nothing in it to keep.
    return (sync_folder(folder + "/MAIL") || errno == ENOENT) && sync_folder(folder);
}
