// net_commands - the commands of `net` on the network under
// $LANTASTIC_ROOT: log in and out, queue a file as mail, list a queue,
// print an entry's spool file, delete an entry, add an account.
//
// Reads the login table, the file to mail and a server's queue; changes
// the login table, the queue, SEQUENCE, spool files and the accounts file,
// all through lan.h. Successful commands print nothing but what they are
// asked for (a listing, a spool file); every error prints one line
// beginning "net: " on standard error and gives exit status 1, but net
// mail gives 75 (NET_EXIT_QUEUE_HELD) when the queue stayed locked by
// another program for the whole lock wait.
#include "net_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "dos_file.h"
#include "file_lock.h"
#include "lan.h"
#include "lan_io.h"
#include "server_path.h"
#include "text_rules.h"
#include "whole_file.h"

namespace {

constexpr size_t SEQUENCE_DIGITS_MAX = 10;   // a sequence number word: 4294967295 at most

using Words = std::vector<std::string>;

const char usage_text[] =
    "usage: net login \\\\SERVER USER\n"
    "       net logout \\\\SERVER\n"
    "       net mail FILE \\\\SERVER USER \"COMMENT\"\n"
    "       net queue \\\\SERVER\n"
    "       net type \\\\SERVER SEQUENCE\n"
    "       net delete \\\\SERVER SEQUENCE\n"
    "       net account \\\\SERVER NAME\n";

// fail - one error line on standard error; the exit status of an error
int fail(const std::string& message)
{
    (void)std::fprintf(stderr, "net: %s\n", message.c_str());
    return EXIT_FAILURE;
}

// server_word - the bare server name of a "\\SERVER" word; false, with a
// message shown, when the word is not a server name or there is no network
bool server_word(const std::string& word, std::string& name)
{
    if (lan_root().empty()) {
        fail("LANTASTIC_ROOT is not set, so this machine is on no network");
        return false;
    }
    if (word.size() < 2 || word[0] != '\\' || word[1] != '\\') {
        fail("a server name begins with two backslashes: " + word);
        return false;
    }
    name = bare_server(word);
    if (!server_name_ok(name)) {
        fail("not a server name: " + word);
        return false;
    }
    return true;
}

// logged_in_server - as server_word, and this machine must be logged in
// there; LOGIN receives the login
bool logged_in_server(const std::string& word, std::string& name, Login& login)
{
    if (!server_word(word, name))
        return false;
    if (!find_login(name, login)) {
        fail("not logged in to \\\\" + name);
        return false;
    }
    return true;
}

// copy_text - TEXT into a QE text field of WIDTH disk bytes (array WIDTH
// + 1), cut to the field less one byte so that it stays terminated on disk
void copy_text(char* field, size_t width, const std::string& text)
{
    std::memset(field, 0, width + 1);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the memset above left the terminator behind the copy
    std::memcpy(field, text.data(), text.size() < width - 1 ? text.size() : width - 1);
}

std::string host_name()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

// read_whole - every byte of file NAME (a server path allowed)
bool read_whole(const std::string& name, std::string& data, std::string& why)
{
    DosFile file;
    if (!file.open(name.c_str(), "rb") || !read_to_end(file, data)) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

// mail_entry - the queue entry of a new mail; sequence and spool file are
// given by the queue
QE mail_entry(const std::string& data, const Login& login, const std::string& user, const std::string& comment)
{
    QE entry;
    clear_qe(entry);
    entry.QE_status = QE_STATUS_WAITING;
    entry.QE_size = static_cast<uint32_t>(data.size());
    entry.QE_type = QE_TYPE_MAIL;
    entry.QE_output_control = 0;   // no flags: the gateway takes it
    entry.QE_copies = 1;
    copy_text(entry.QE_user, QE_USER_WIDTH, login.user);
    copy_text(entry.QE_machine, QE_MACHINE_WIDTH, host_name());
    LocalTime now = local_now();
    entry.QE_date = qe_date(now.year, now.month, now.day);
    entry.QE_time = qe_time(now.hour, now.minute, now.second);
    copy_text(entry.QE_dest, QE_DEST_WIDTH, user);
    copy_text(entry.QE_comment, QE_COMMENT_WIDTH, comment);
    return entry;
}

// inner_blank - whether server name NAME holds a blank before its trailing
// blanks and tabs (is_blank), which the gateway drops; such a name is two
// words to net
bool inner_blank(std::string name)
{
    while (!name.empty() && is_blank(name.back()))
        name.pop_back();
    return name.find(' ') != std::string::npos;
}

// parse_sequence_word - a decimal sequence number of at most 32 bits,
// written in at most ten digits
bool parse_sequence_word(const std::string& word, uint32_t& seq)
{
    uint64_t n = 0;
    if (word.size() > SEQUENCE_DIGITS_MAX || !parse_decimal(word, UINT32_MAX, n))
        return false;
    seq = static_cast<uint32_t>(n);
    return true;
}

// Target - the server a command works on, and this machine's login there
// for the commands that need one
struct Target {
    std::string name;   // the bare server name
    Login login;
};

int cmd_login(const Words& w, const Target& t)
{
    std::string why;
    bool already = false;
    if (!add_login(t.name, w[2], already, why))
        return fail("can't log in to \\\\" + t.name + ": " + why);
    if (already)
        std::printf("Already logged in to \\\\%s\n", t.name.c_str());
    return EXIT_SUCCESS;
}

int cmd_logout(const Words&, const Target& t)
{
    std::string why;
    if (!remove_login(t.name, why))
        return fail("can't log out of \\\\" + t.name + ": " + why);
    return EXIT_SUCCESS;
}

int cmd_mail(const Words& w, const Target& t)
{
    std::string why, data;
    if (w[3].empty())
        return fail("no user to mail to");
    if (!read_whole(w[1], data, why))
        return fail("can't read " + w[1] + ": " + why);
    if (data.size() > UINT32_MAX)   // QE_size has 32 bits
        return fail(w[1] + " is too large to mail");
    QE entry = mail_entry(data, t.login, w[3], w.size() > 4 ? w[4] : "");
    if (!queue_add(t.name, entry, data, why)) {
        bool held = errno == EWOULDBLOCK;
        int status = fail("can't queue mail on \\\\" + t.name + ": " + why);
        return held ? NET_EXIT_QUEUE_HELD : status;
    }
    return EXIT_SUCCESS;
}

// entry_date - an entry's DOS packed date as "2026-12-21"
std::string entry_date(uint16_t date)
{
    QeStamp s = qe_stamp(date, 0);
    char text[16];
    (void)std::snprintf(text, sizeof text, "%04u-%02u-%02u", s.year, s.month, s.day);
    return text;
}

// entry_time - an entry's DOS packed time as "14:07:08" (seconds are kept
// in two-second steps)
std::string entry_time(uint16_t time)
{
    QeStamp s = qe_stamp(0, time);
    char text[16];
    (void)std::snprintf(text, sizeof text, "%02u:%02u:%02u", s.hour, s.minute, s.second);
    return text;
}

// spool_state - "bounced" when the entry's spool file begins with the "#"
// that the gateway puts over a bounced mail's control line, "-" when it
// begins otherwise (or is empty), "unreadable" when it can't be read
std::string spool_state(const std::string& server, const QE& entry)
{
    std::string name;
    DosFile spool;
    if (!spool_file_name(server, entry, name) || !spool.open(name.c_str(), "rb"))
        return "unreadable";
    unsigned char first = 0;
    size_t got = spool.read(&first, 1);
    if (spool.error())
        return "unreadable";
    return got == 1 && first == '#' ? "bounced" : "-";
}

int cmd_queue(const Words&, const Target& t)
{
    std::string why;
    std::vector<std::pair<unsigned, QE>> entries;
    if (!queue_list(t.name, entries, why))
        return fail("can't read the queue of \\\\" + t.name + ": " + why);
    for (const auto& e : entries) {
        const QE& q = e.second;
        // The fields every reader of the listing knows come first, in their
        // order; the date, time and spool state follow. Fields are split by
        // tabs, which no field holds.
        std::printf("%u\t%u\t%u\t%u\t%s\t%s\t%s\t%s\t%s\t%s\n", e.first, static_cast<unsigned>(q.QE_sequence),
                    static_cast<unsigned>(q.QE_status), static_cast<unsigned>(q.QE_type),
                    shown(q.QE_user).c_str(), shown(q.QE_dest).c_str(), shown(q.QE_comment).c_str(),
                    entry_date(q.QE_date).c_str(), entry_time(q.QE_time).c_str(), spool_state(t.name, q).c_str());
    }
    if (std::fflush(stdout) != 0)
        return fail("can't write the listing");
    return EXIT_SUCCESS;
}

int cmd_type(const Words& w, const Target& t)
{
    std::string why, spool, path, data;
    uint32_t seq = 0;
    if (!parse_sequence_word(w[2], seq))
        return fail("not a sequence number: " + w[2]);
    std::vector<std::pair<unsigned, QE>> entries;
    if (!queue_list(t.name, entries, why))
        return fail("can't read the queue of \\\\" + t.name + ": " + why);
    for (const auto& e : entries) {
        if (e.second.QE_sequence != seq)
            continue;
        if (!spool_file_name(t.name, e.second, spool) || !spool_path(t.name, e.second, path))
            return fail("entry " + w[2] + " names no spool file");
        if (!read_whole(spool, data, why))
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): built once, on the way out of the loop
            return fail("can't read " + path + ": " + why);
        if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() || std::fflush(stdout) != 0)
            return fail("can't write the spool file");
        return EXIT_SUCCESS;
    }
    return fail("no entry " + w[2] + " in the queue of \\\\" + t.name);
}

// same_user - whether FIELD, a name cut to WIDTH - 1 bytes in a QE text
// field of WIDTH, names user USER: letters a to z taken as A to Z
bool same_user(const char* field, size_t width, const std::string& user)
{
    return !user.empty() && same_name_az(field, user.substr(0, width - 1));
}

// own_entry - whether ENTRY is addressed to or sent by USER
bool own_entry(const QE& entry, const std::string& user)
{
    return same_user(entry.QE_dest, QE_DEST_WIDTH, user) || same_user(entry.QE_user, QE_USER_WIDTH, user);
}

int cmd_delete(const Words& w, const Target& t)
{
    uint32_t seq = 0;
    if (!parse_sequence_word(w[2], seq))
        return fail("not a sequence number: " + w[2]);
    QE entry;
    auto allowed = [&](const QE& e) { return own_entry(e, t.login.user); };
    std::string where = " in the queue of \\\\" + t.name;
    switch (queue_take(t.name, seq, allowed, entry)) {
    case Removal::removed:
        return EXIT_SUCCESS;
    case Removal::no_entry:
        return fail("no entry " + w[2] + where);
    case Removal::several:
        return fail("more than one entry " + w[2] + where + ", so none is deleted");
    case Removal::refused:
        return fail("entry " + w[2] + " is neither to nor from " + shown(t.login.user.c_str()) +
                    ", so it can't be deleted by this login");
    case Removal::failed:
        break;
    }
    std::string why = errno == EWOULDBLOCK ? lan_io::reason(queue_file(t.name)) : std::strerror(errno);
    return fail("can't delete entry " + w[2] + " from the queue of \\\\" + t.name + ": " + why);
}

int cmd_account(const Words& w, const Target& t)
{
    std::string why;
    if (inner_blank(t.name))
        return fail("can't add account " + shown(w[2].c_str()) + ": a server name can't hold a blank");
    if (!add_account(t.name, w[2], why))
        return fail("can't add account " + shown(w[2].c_str()) + ": " + why);
    return EXIT_SUCCESS;
}

struct Command {
    const char* name;
    size_t min_words;     // the command word included
    size_t max_words;
    const char* usage;
    size_t server_at;     // the word that names the server
    bool needs_login;     // this machine must be logged in there
    int (*run)(const Words&, const Target&);
};

const Command commands[] = {
    {"login", 3, 3, "net login \\\\SERVER USER", 1, false, cmd_login},
    {"logout", 2, 2, "net logout \\\\SERVER", 1, true, cmd_logout},
    {"mail", 4, 5, "net mail FILE \\\\SERVER USER \"COMMENT\"", 2, true, cmd_mail},
    {"queue", 2, 2, "net queue \\\\SERVER", 1, true, cmd_queue},
    {"type", 3, 3, "net type \\\\SERVER SEQUENCE", 1, true, cmd_type},
    {"delete", 3, 3, "net delete \\\\SERVER SEQUENCE", 1, true, cmd_delete},
    {"account", 3, 3, "net account \\\\SERVER NAME", 1, true, cmd_account},
};

// find_target - the server of command C with words W, and the login there
// when C needs one; false, with a message shown, when there is none
bool find_target(const Command& c, const Words& w, Target& t)
{
    if (c.needs_login)
        return logged_in_server(w[c.server_at], t.name, t.login);
    return server_word(w[c.server_at], t.name);
}

}  // namespace

int run_net_command(const std::vector<std::string>& words)
{
    int wait = 0;
    if (!lock_wait_setting(wait))
        return fail("POSTGATE_LOCK_WAIT must be a whole number of seconds");
    if (words.empty()) {
        (void)std::fputs(usage_text, stderr);
        return EXIT_FAILURE;
    }
    for (const Command& c : commands) {
        if (!same_name_az(words[0], c.name))
            continue;
        if (words.size() < c.min_words || words.size() > c.max_words)
            return fail(std::string("usage: ") + c.usage);
        Target t;
        if (!find_target(c, words, t))
            return EXIT_FAILURE;
        return c.run(words, t);
    }
    return fail("unknown command: " + words[0]);
}
