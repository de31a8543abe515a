// net_commands - the commands of `net` on the network under
// $LANTASTIC_ROOT: log in and out, queue a file as mail, list a queue,
// print an entry's spool file, add an account.
//
// Reads the login table, the file to mail and a server's queue; changes
// the login table, the queue, SEQUENCE, spool files and the accounts file,
// all through lan.h. Successful commands print nothing but what they are
// asked for (a listing, a spool file); every error prints one line
// beginning "net: " on standard error and gives exit status 1.
#include "net_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "dos_file.h"
#include "lan.h"
#include "server_path.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_ERROR = 1;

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
    return EXIT_ERROR;
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// server_word - the bare server name of a "\\SERVER" word; false, with a
// message shown, when the word is not a server name or there is no network
bool server_word(const std::string& word, std::string& name, int& status)
{
    status = EXIT_ERROR;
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
bool logged_in_server(const std::string& word, std::string& name, Login& login, int& status)
{
    if (!server_word(word, name, status))
        return false;
    if (!find_login(name, login)) {
        fail("not logged in to \\\\" + name);
        return false;
    }
    return true;
}

// copy_text - TEXT into a QE text field of SIZE bytes (array SIZE + 1),
// cut to the field less one byte so that it stays terminated on disk too
void copy_text(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size + 1);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the memset above left the terminator behind the copy
    std::memcpy(field, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}

// dos_date - the DOS packed date: years since 1980, month, day
uint16_t dos_date(const LocalTime& t)
{
    int year = t.year < 1980 ? 0 : t.year > 2107 ? 127 : t.year - 1980;
    return static_cast<uint16_t>((year << 9) | (t.month << 5) | t.day);
}

// dos_time - the DOS packed time: hours, minutes, seconds halved
uint16_t dos_time(const LocalTime& t)
{
    int second = t.second > 59 ? 59 : t.second;
    return static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (second / 2));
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
    if (!file.open(name.c_str(), "rb")) {
        why = std::strerror(errno);
        return false;
    }
    data.clear();
    char buf[8192];
    size_t n;
    while ((n = file.read(buf, sizeof buf)) > 0)
        data.append(buf, n);
    if (file.error()) {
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
    entry.QE_status = 3;
    entry.QE_size = static_cast<uint32_t>(data.size());
    entry.QE_type = 1;
    entry.QE_output_control = 0;
    entry.QE_copies = 1;
    copy_text(entry.QE_user, 16, login.user);
    copy_text(entry.QE_machine, 16, host_name());
    LocalTime now = local_now();
    entry.QE_date = dos_date(now);
    entry.QE_time = dos_time(now);
    copy_text(entry.QE_dest, 17, user);
    copy_text(entry.QE_comment, 48, comment);
    return entry;
}

// shown - a text field as the listing shows it: control bytes as '?', so
// that each entry stays on one line
std::string shown(const char* text)
{
    std::string s = text;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return s;
}

// inner_blank - whether server name NAME holds a blank before its trailing
// white space, which the gateway drops; such a name is two words to net
bool inner_blank(std::string name)
{
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    return name.find(' ') != std::string::npos;
}

// parse_sequence_word - a decimal sequence number of at most 32 bits
bool parse_sequence_word(const std::string& word, uint32_t& seq)
{
    if (word.empty() || word.size() > 10)
        return false;
    uint64_t n = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > 0xFFFFFFFFull)
        return false;
    seq = static_cast<uint32_t>(n);
    return true;
}

int cmd_login(const std::vector<std::string>& w)
{
    std::string name, why;
    int status;
    if (!server_word(w[1], name, status))
        return status;
    bool already = false;
    if (!add_login(name, w[2], already, why))
        return fail("can't log in to \\\\" + name + ": " + why);
    if (already)
        std::printf("Already logged in to \\\\%s\n", name.c_str());
    return EXIT_OK;
}

int cmd_logout(const std::vector<std::string>& w)
{
    std::string name, why;
    int status;
    Login login;
    if (!logged_in_server(w[1], name, login, status))
        return status;
    if (!remove_login(name, why))
        return fail("can't log out of \\\\" + name + ": " + why);
    return EXIT_OK;
}

int cmd_mail(const std::vector<std::string>& w)
{
    std::string name, why, data;
    int status;
    Login login;
    if (!logged_in_server(w[2], name, login, status))
        return status;
    if (w[3].empty())
        return fail("no user to mail to");
    if (!read_whole(w[1], data, why))
        return fail("can't read " + w[1] + ": " + why);
    if (data.size() > 0xFFFFFFFFull)
        return fail(w[1] + " is too large to mail");
    QE entry = mail_entry(data, login, w[3], w.size() > 4 ? w[4] : "");
    if (!queue_add(name, entry, data, why))
        return fail("can't queue mail on \\\\" + name + ": " + why);
    return EXIT_OK;
}

// entry_date - an entry's DOS packed date as "2026-12-21"
std::string entry_date(uint16_t date)
{
    char text[16];
    (void)std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 0x0Fu, date & 0x1Fu);
    return text;
}

// entry_time - an entry's DOS packed time as "14:07:08" (seconds are kept
// in two-second steps)
std::string entry_time(uint16_t time)
{
    char text[16];
    (void)std::snprintf(text, sizeof text, "%02u:%02u:%02u", time >> 11, (time >> 5) & 0x3Fu, (time & 0x1Fu) * 2);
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

int cmd_queue(const std::vector<std::string>& w)
{
    std::string name, why;
    int status;
    Login login;
    if (!logged_in_server(w[1], name, login, status))
        return status;
    std::vector<std::pair<unsigned, QE>> entries;
    if (!queue_list(name, entries, why))
        return fail("can't read the queue of \\\\" + name + ": " + why);
    for (const auto& e : entries) {
        const QE& q = e.second;
        // The fields every reader of the listing knows come first, in their
        // order; the date, time and spool state follow. Fields are split by
        // tabs, which no field holds.
        std::printf("%u\t%u\t%u\t%u\t%s\t%s\t%s\t%s\t%s\t%s\n", e.first, static_cast<unsigned>(q.QE_sequence),
                    static_cast<unsigned>(q.QE_status), static_cast<unsigned>(q.QE_type),
                    shown(q.QE_user).c_str(), shown(q.QE_dest).c_str(), shown(q.QE_comment).c_str(),
                    entry_date(q.QE_date).c_str(), entry_time(q.QE_time).c_str(), spool_state(name, q).c_str());
    }
    if (std::fflush(stdout) != 0)
        return fail("can't write the listing");
    return EXIT_OK;
}

int cmd_type(const std::vector<std::string>& w)
{
    std::string name, why, spool, path, data;
    int status;
    Login login;
    uint32_t seq = 0;
    if (!logged_in_server(w[1], name, login, status))
        return status;
    if (!parse_sequence_word(w[2], seq))
        return fail("not a sequence number: " + w[2]);
    std::vector<std::pair<unsigned, QE>> entries;
    if (!queue_list(name, entries, why))
        return fail("can't read the queue of \\\\" + name + ": " + why);
    for (const auto& e : entries) {
        if (e.second.QE_sequence != seq)
            continue;
        if (!spool_file_name(name, e.second, spool) || !spool_path(name, e.second, path))
            return fail("entry " + w[2] + " names no spool file");
        if (!read_whole(spool, data, why))
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): built once, on the way out of the loop
            return fail("can't read " + path + ": " + why);
        if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() || std::fflush(stdout) != 0)
            return fail("can't write the spool file");
        return EXIT_OK;
    }
    return fail("no entry " + w[2] + " in the queue of \\\\" + name);
}

// same_user - whether FIELD, a name cut to SIZE - 1 bytes in a QE text
// field of SIZE, names user USER: letters a to z taken as A to Z
bool same_user(const char* field, size_t size, const std::string& user)
{
    return !user.empty() && lower(field) == lower(user.substr(0, size - 1));
}

// own_entry - whether ENTRY is addressed to or sent by USER
bool own_entry(const QE& entry, const std::string& user)
{
    return same_user(entry.QE_dest, 17, user) || same_user(entry.QE_user, 16, user);
}

int cmd_delete(const std::vector<std::string>& w)
{
    std::string name;
    int status;
    Login login;
    uint32_t seq = 0;
    if (!logged_in_server(w[1], name, login, status))
        return status;
    if (!parse_sequence_word(w[2], seq))
        return fail("not a sequence number: " + w[2]);
    QE entry;
    auto allowed = [&](const QE& e) { return own_entry(e, login.user); };
    std::string where = " in the queue of \\\\" + name;
    switch (queue_take(name, seq, allowed, entry)) {
    case Removal::removed:
        return EXIT_OK;
    case Removal::no_entry:
        return fail("no entry " + w[2] + where);
    case Removal::several:
        return fail("more than one entry " + w[2] + where + ", so none is deleted");
    case Removal::refused:
        return fail("entry " + w[2] + " is neither to nor from " + shown(login.user.c_str()) +
                    ", so it can't be deleted by this login");
    case Removal::failed:
        break;
    }
    return fail("can't delete entry " + w[2] + " from the queue of \\\\" + name + ": " + std::strerror(errno));
}

int cmd_account(const std::vector<std::string>& w)
{
    std::string name, why;
    int status;
    Login login;
    if (!logged_in_server(w[1], name, login, status))
        return status;
    if (inner_blank(name))
        return fail("can't add account " + shown(w[2].c_str()) + ": a server name can't hold a blank");
    if (!add_account(name, w[2], why))
        return fail("can't add account " + shown(w[2].c_str()) + ": " + why);
    return EXIT_OK;
}

struct Command {
    const char* name;
    size_t min_words;     // the command word included
    size_t max_words;
    const char* usage;
    int (*run)(const std::vector<std::string>&);
};

const Command commands[] = {
    {"login", 3, 3, "net login \\\\SERVER USER", cmd_login},
    {"logout", 2, 2, "net logout \\\\SERVER", cmd_logout},
    {"mail", 4, 5, "net mail FILE \\\\SERVER USER \"COMMENT\"", cmd_mail},
    {"queue", 2, 2, "net queue \\\\SERVER", cmd_queue},
    {"type", 3, 3, "net type \\\\SERVER SEQUENCE", cmd_type},
    {"delete", 3, 3, "net delete \\\\SERVER SEQUENCE", cmd_delete},
    {"account", 3, 3, "net account \\\\SERVER NAME", cmd_account},
};

}  // namespace

int run_net_command(const std::vector<std::string>& words)
{
    if (words.empty()) {
        (void)std::fputs(usage_text, stderr);
        return EXIT_ERROR;
    }
    std::string verb = lower(words[0]);
    for (const Command& c : commands) {
        if (verb != c.name)
            continue;
        if (words.size() < c.min_words || words.size() > c.max_words)
            return fail(std::string("usage: ") + c.usage);
        return c.run(words);
    }
    return fail("unknown command: " + words[0]);
}
