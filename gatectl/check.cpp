// check - look an office over before mail moves: the login and the mail
// server and `net` on PATH (on the office's mail system instead: the
// sendmail program, the gateway's address, its Maildir and the mail
// reader), the alias file, the user list, the store, the journal, the
// retry file and the lifetime, and the store's lock. One line per problem,
// each saying what to do; exit 0 only when nothing is wrong, 1 otherwise. The warnings of
// warnings.cpp come first, then one for each item that has waited longer
// than a day (ages.cpp), each line beginning "warning: "; they are no
// problems and change no exit status. Reads every file it checks and
// changes none; the store's lock is taken shared, waited for as long as a
// run waits, and let go as soon as it is had.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "alias.h"
#include "exit_status.h"
#include "first_holder.h"
#include "gatectl.h"
#include "lan.h"
#include "lifetime.h"
#include "mail_store.h"
#include "lan_transport.h"
#include "mail_text.h"
#include "mail_transport.h"
#include "net_to_remote.h"
#include "run_net.h"
#include "server_path.h"
#include "settings.h"
#include "text_rules.h"

namespace gatectl {

namespace {

constexpr int USER_LINE_SIZE = 128;   // the gateway's line buffer for the user list

// Check - one look over the office that SET names, and its problems
struct Check {
    const Settings& set;
    int problems = 0;

    // problem - one line: what is wrong, then what to do
    void problem(const std::string& what, const std::string& fix)
    {
        ++problems;
        std::printf("%s; %s\n", shown(what).c_str(), shown(fix).c_str());
    }
};

// start_refusal - REFUSAL (why the WHAT NAME would not open as the run's
// start-up opens it, HOW) as the problem that no run starts; "" when it
// would open. REFUSAL is given back.
std::string start_refusal(Check& c, const char* what, const std::string& name, const char* how, const std::string& refusal,
                          const char* fix)
{
    if (!refusal.empty())
        c.problem(std::string(what) + " " + name + " can't be opened" + how + " (" + refusal + "), so no run starts",
                fix);
    return refusal;
}

std::string at_line(const std::string& file, int line) { return file + " line " + std::to_string(line); }

// check_login - a network root with a login, one on the mail server (the
// first login's, or the one -s names), its folder, and a queue there that
// can be written
void check_login(Check& c)
{
    if (lan_root().empty()) {
        c.problem("LANTASTIC_ROOT is not set, so this machine is logged in to no network server",
                "set it to the network root (export LANTASTIC_ROOT=/srv/lan)");
        return;
    }
    Login login;
    if (read_logins().empty()) {
        c.problem("this machine is logged in to no network server under " + lan_root(),
                "log in to the mail server: net login '\\\\MAILSRV' SYSOP");
        return;
    }
    if (c.set.server_name.empty()) {
        c.problem("the mail server name is empty (-s without a name)", "name the server after -s, or leave -s out");
        return;
    }
    if (!find_login(c.set.server_name, login))
        c.problem("this machine is not logged in to " + server_path(c.set) + ", so every net mail fails",
                "log in there: net login '" + server_path(c.set) + "' USER, or name another server with -s");
    struct stat st;
    std::string folder = server_folder(c.set.server_name);
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        c.problem("the server " + server_path(c.set) + " has no folder under " + lan_root(),
                "log in to it with net login, which makes it, or correct -s");
        return;
    }
    std::string queue = folder + "/QUEUE";
    if (stat(queue.c_str(), &st) == 0 && (read_only(queue) || access(queue.c_str(), R_OK | W_OK) != 0))
        c.problem("the queue " + queue + " can't be written, so every net mail to " + server_path(c.set) + " fails",
                "give the gateway's user the right to write it");
}

// check_net - a `net` that a run finds, searched for as the run searches
void check_net(Check& c)
{
    if (find_net(std::getenv("PATH")).empty())
        c.problem("no program net in the folders of PATH, so no mail can be sent",
                "put the folder that holds net on PATH (the stand-in's is libexec/postgate of the install, "
                "such as /usr/local/libexec/postgate)");
}

// check_mail_system - the sendmail program, the gateway's address, its
// Maildir and the mail reader, each as start-up tests it
void check_mail_system(Check& c)
{
    const Settings& set = c.set;
    struct stat st;
    if (set.sendmail.empty() || set.sendmail[0] != '/' || stat(set.sendmail.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || access(set.sendmail.c_str(), X_OK) != 0)
        c.problem("POSTGATE_SENDMAIL \"" + set.sendmail + "\" is not an absolute path of a program this user may run, "
                  "so no run starts",
                  "set it to the mail system's sendmail (export POSTGATE_SENDMAIL=/usr/sbin/sendmail)");
    std::string why = address_fault(set.address);
    if (!why.empty())
        c.problem("POSTGATE_ADDRESS \"" + set.address + "\" can't be used (" + why + "), so no run starts",
                  "set it to the gateway's own address (export POSTGATE_ADDRESS=postgate@office.example)");
    why = maildir_fault(set.maildir);
    if (!why.empty())
        c.problem("POSTGATE_MAILDIR \"" + set.maildir + "\" can't be used (" + why + "), so no run starts",
                  "set it to the Maildir the gateway's mail is delivered to, with new, cur and tmp that its user "
                  "may write, and no link");
    why = mime_reader_fault();
    if (!why.empty())
        c.problem(why + ", so no run starts", "install the gateway again: lib/postgate/postgate-mime.so beside bin/");
}

// check_addresses - each alias line's network user is an address sendmail may be given
void check_addresses(Check& c, const std::vector<AliasPiece>& pieces)
{
    for (const AliasPiece& p : pieces) {
        std::string name = piece_user(p.text);
        if (!name.empty() && !is_nofwd(name) && !sendable_address(name))
            c.problem(at_line(c.set.alias_file, p.line) + ": network user \"" + name +
                          "\" is no address sendmail may be given, so its mail is never sent",
                      "write an address of letters, digits and \".-_+@\" that doesn't begin with \"-\"");
    }
}

// Accounts - the mail server's account names, letter case aside, for a
// look-up whose time doesn't grow with their number
using Accounts = std::unordered_set<std::string>;

// check_account - NAME (the network user of WHERE) has an account
void check_account(Check& c, const Accounts& accounts, const std::string& name, const std::string& where)
{
    std::string bare = without_line_end(name);
    if (accounts.count(upper_az_text(bare)) == 0)
        c.problem(where + ": network user \"" + bare + "\" has no account on " + server_path(c.set) +
                    ", so its mail is queued for nobody",
                "correct the name, or add the account: net account '" + server_path(c.set) + "' " + bare);
}

// same_user - network names A and B reach the same place, letter case aside
bool same_user(const std::string& a, const std::string& b)
{
    // B is looked up in a list that holds just A, so two names are the same here exactly when an
    // account lookup would take them as the same.
    return has_account({a}, b);
}

// remote_words - the blank-separated words of PIECE after its network name
std::vector<std::string> remote_words(const std::string& piece)
{
    std::vector<std::string> words;
    std::string text = without_line_end(piece);
    size_t pos = text.find_first_not_of(" \t");
    // Skips any leading blanks and then the network name, leaving POS on the blank after it. "kim
    // Kim Lane" gives "Kim" and "Lane"; a blank line, or a name with nothing after it, gives no
    // words.
    pos = pos == std::string::npos ? text.size() : text.find_first_of(" \t", pos);
    while (pos != std::string::npos && pos < text.size()) {
        size_t start = text.find_first_not_of(" \t", pos);
        // Only trailing blanks were left, so there is no further word.
        if (start == std::string::npos)
            break;
        pos = text.find_first_of(" \t", start);
        words.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    }
    return words;
}

// check_long_lines - a line past 126 characters is read in pieces
void check_long_lines(Check& c, const std::vector<AliasPiece>& pieces)
{
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (pieces[i].line != pieces[i + 1].line || (i > 0 && pieces[i - 1].line == pieces[i].line))
            continue;
        c.problem(at_line(c.set.alias_file, pieces[i].line) + " is longer than 126 characters, so the gateway reads it " +
                    "in pieces and a name across a cut is never found",
                "split it into lines of at most 126 characters, each with its network name first");
    }
}

// first_holders - for every remote name of PIECES, the first piece that
// holds it, as first_match finds it, all found in one reading of the file
FirstHolder first_holders(const std::vector<AliasPiece>& pieces)
{
    FirstHolder holders;
    std::vector<std::string> texts;
    texts.reserve(pieces.size());
    for (const AliasPiece& p : pieces) {
        for (const std::string& word : remote_words(p.text))
            holders.add(word);
        texts.push_back(p.text);
    }
    holders.scan(texts);
    return holders;
}

// check_shadowed - a remote name that an earlier line holds never reaches its own line
void check_shadowed(Check& c, const std::vector<AliasPiece>& pieces)
{
    const FirstHolder holders = first_holders(pieces);
    for (size_t i = 0; i < pieces.size(); ++i) {
        for (const std::string& word : remote_words(pieces[i].text)) {
            long first = holders.first(word);
            if (first < 0 || static_cast<size_t>(first) >= i)
                continue;
            std::string winner = piece_user(pieces[static_cast<size_t>(first)].text);
            std::string own = piece_user(pieces[i].text);
            if (same_user(winner, own))
                continue;   // the earlier line leads to the same place
            std::string effect = is_nofwd(winner) ? "it is refused" : "it goes to \"" + winner + "\"";
            if (is_nofwd(own))
                effect += ", not refused";
            std::string what = at_line(c.set.alias_file, pieces[i].line);
            what += ": remote name \"" + word + "\" is found first on line ";
            what += std::to_string(pieces[static_cast<size_t>(first)].line) + ", so " + effect;
            c.problem(what, "put the longer, more particular name on the earlier line, or move this line up");
        }
    }
}

// check_nofwd_and_sysop - NOFWD lines that refuse nothing, and the operator's line
void check_nofwd_and_sysop(Check& c, const std::vector<AliasPiece>& pieces)
{
    for (const AliasPiece& p : pieces) {
        if (is_nofwd(piece_user(p.text)) && remote_words(p.text).empty())
            c.problem(at_line(c.set.alias_file, p.line) + ": the NOFWD line names no remote name, so it refuses nothing",
                    "write the names to refuse after NOFWD and a blank, or delete the line");
    }
    int sysop = first_match(pieces, "SYSOP");
    if (sysop < 0)
        c.problem(std::string(c.set.alias_file) + " has no line that holds SYSOP, so no run keeps or mails a status report",
                "write SYSOP after the operator's network name, e.g. \"sysop SYSOP\"");
    else if (is_nofwd(piece_user(pieces[static_cast<size_t>(sysop)].text)))
        c.problem(at_line(c.set.alias_file, pieces[static_cast<size_t>(sysop)].line) +
                    ": the first line that holds SYSOP is a NOFWD line, so the report goes to no operator",
                "put the operator's line, with SYSOP, before it");
}

// check_accounts - every network user that the alias file names, deadletter included
void check_accounts(Check& c, const std::vector<AliasPiece>& pieces)
{
    if (c.set.server_name.empty() || server_folder(c.set.server_name).empty())
        return;
    std::vector<std::string> names;
    std::string why;
    if (!read_accounts(c.set, names, why)) {
        c.problem("the accounts of " + server_path(c.set) + " can't be read (" + why + "), so no network user is checked",
                "add the accounts with net account '" + server_path(c.set) + "' NAME");
        return;
    }
    Accounts accounts;
    for (const std::string& n : names)
        accounts.insert(upper_az_text(without_line_end(n)));
    for (const AliasPiece& p : pieces) {
        std::string name = piece_user(p.text);
        if (!name.empty() && !is_nofwd(name))
            check_account(c, accounts, name, at_line(c.set.alias_file, p.line));
        if (!name.empty() && !passable_name(name))
            c.problem(at_line(c.set.alias_file, p.line) + ": network user \"" + name +
                        "\" holds a double quote or a control character, so net can't be given it and its mail "
                        "is never sent",
                    "correct the name");
    }
    check_account(c, accounts, "deadletter", "dead letters");
}

// check_alias_file - the alias file as start-up opens it, then its lines
void check_alias_file(Check& c)
{
    std::string refusal = start_refusal(c, "name alias file", c.set.alias_file, " for update", update_refusal(c.set.alias_file),
                                        "create it with rollcall, or make it writable for the gateway's user");
    std::vector<AliasPiece> pieces;
    std::string why;
    if (!read_alias_pieces(c.set, pieces, why)) {
        if (refusal.empty())
            c.problem(std::string("name alias file ") + c.set.alias_file + " can't be read (" + why + ")",
                    "make it readable for the gateway's user");
        return;
    }
    check_long_lines(c, pieces);
    check_nofwd_and_sysop(c, pieces);
    check_shadowed(c, pieces);
    if (c.set.transport == "sendmail")
        check_addresses(c, pieces);
    else
        check_accounts(c, pieces);
}

// check_user_line - a user list line that no remote name can ever match
void check_user_line(Check& c, const char* line, int number)
{
    std::vector<std::string> fields = cut_fields(line, ';');
    std::string where = at_line(c.set.userfile_name, number);
    std::string text = without_line_end(line);
    if (text.empty())
        return;
    if (fields.size() < 3) {
        c.problem(where + ": \"" + text + "\" has no third field, so that user is never found",
                "write it as LAST;FIRST; and a further field (hostmail user writes LAST;FIRST;-)");
        return;
    }
    for (int f = 0; f < 2; ++f) {
        if (fields[static_cast<size_t>(f)].find_first_of(" \t") != std::string::npos)
            c.problem(where + ": \"" + fields[static_cast<size_t>(f)] +
                        "\" holds a blank, but the gateway compares one word of the name, so that user is never " +
                        "found",
                    "keep one word in the last and the first name");
    }
}

// check_user_list - the user list, when a run reads it (-n) or it is there
void check_user_list(Check& c)
{
    if (!c.set.outbound && file_length(c.set.userfile_name) < 0)
        return;   // no -n and no list: the runs this check is for need none
    DosFile users;
    if (!users.open(c.set.userfile_name.c_str(), "rb")) {
        c.problem(std::string("user list ") + c.set.userfile_name + " can't be read (" + std::strerror(errno) +
                    "), so network mail for remote users stays in the " +
                    (c.set.transport == "sendmail" ? "Maildir" : "queue"),
                "create it (hostmail user FIRST LAST adds a user) or name it with -nFILE");
        return;
    }
    char line[USER_LINE_SIZE];
    int number = 0;
    bool line_start = true;
    while (users.gets(line, sizeof line)) {
        size_t n = std::strlen(line);
        if (line_start)
            check_user_line(c, line, ++number);
        line_start = n > 0 && line[n - 1] == '\n';
    }
    if (users.error())
        c.problem(std::string("user list ") + c.set.userfile_name + " can't be read to its end",
                "check the disk and the file");
}

// record_name - how the lines name record I (from 0) of the header file
std::string record_name(Check& c, size_t i, const msg_header& r)
{
    return std::string(c.set.hdrname) + " record " + std::to_string(i + 1) + " (message # " + std::to_string(r.msg_num) +
           ")";
}

// text_bytes - "bytes A to B" of R's text
std::string text_bytes(const msg_header& r)
{
    return "bytes " + std::to_string(r.byte_offset) + " to " + std::to_string(text_end(r));
}

// check_records - numbering and text offsets of the header file's
// records, and a last message number after which none can be stored
void check_records(Check& c, const std::vector<msg_header>& records, long msg_len)
{
    for (size_t i = 0; i < records.size(); ++i) {
        const msg_header& r = records[i];
        std::string where = record_name(c, i, r);
        if (i > 0 && r.msg_num <= records[i - 1].msg_num)
            c.problem(where + " does not come after message # " + std::to_string(records[i - 1].msg_num) +
                        ": two programs wrote the store at once",
                    "restore the store from a backup, and let no host-mode program write it while the gateway "
                    "runs without the store's lock");
        long end = text_end(r);
        if (msg_len >= 0 && end > msg_len)
            c.problem(where + ": its text (" + text_bytes(r) + ") runs past the end of " + c.set.msgname + " (" +
                        std::to_string(msg_len) + " bytes)",
                    "restore the store from a backup; until then the gateway forwards none of that text and "
                    "stores nothing more");
    }
    if (!records.empty() && records.back().msg_num == MSG_NUM_LAST)
        c.problem(std::string(c.set.hdrname) + ": the last message number is 32767, so no receipt or network mail can be "
                                       "stored",
                "start a new store once the remote users have read their mail");
}

// check_overlaps - records whose texts share bytes, so that one message
// goes out with another's text. Taken in the order their texts start in,
// each record is compared with the one of those before it whose text
// reaches furthest: each record that overlaps an earlier-starting one is
// named once, with that one.
void check_overlaps(Check& c, const std::vector<msg_header>& records)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].msg_len > 0)
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return records[a].byte_offset < records[b].byte_offset; });
    const size_t none = records.size();
    size_t reach = none;
    for (size_t i : order) {
        const msg_header& r = records[i];
        if (reach != none && r.byte_offset < text_end(records[reach]))
            c.problem(record_name(c, i, r) + ": its text (" + text_bytes(r) + ") overlaps the text of " +
                        record_name(c, reach, records[reach]) + " (" + text_bytes(records[reach]) +
                        "), so each is sent with bytes of the other",
                    "restore the store from a backup; two programs wrote it at once");
        if (reach == none || text_end(r) > text_end(records[reach]))
            reach = i;
    }
}

// check_store - the store's two files as start-up opens them, and what
// keeps an append from storing anything or stores a text in the wrong place
void check_store(Check& c)
{
    (void)start_refusal(c, "procomm message header file", c.set.hdrname, " for update", update_refusal(c.set.hdrname),
                        "create an empty store with touch pcplus.hdr pcplus.msg, or name it with -h");
    (void)start_refusal(c, "procomm message file", c.set.msgname, "", read_refusal(c.set.msgname),
                        "create an empty store with touch pcplus.hdr pcplus.msg, or name it with -m");
    std::vector<msg_header> records;
    long length = 0;
    std::string why;
    if (!read_header_file(c.set, records, length, why))
        return;
    const long record = static_cast<long>(MSG_HEADER_SIZE);
    if (length % record != 0)
        c.problem(std::string(c.set.hdrname) + " is " + std::to_string(length) +
                    " bytes long, not a whole number of 128-byte records, so nothing can be stored",
                "restore it from a backup, or cut it to " + std::to_string(length - length % record) +
                    " bytes once the last record is known to be the broken one");
    long msg_len = file_length(c.set.msgname);
    if (msg_len >= MSG_BYTE_LIMIT)
        c.problem(std::string(c.set.msgname) + " holds " + std::to_string(msg_len) +
                    " bytes, so no text can be added past byte 65535",
                "start a new store once the remote users have read their mail");
    check_records(c, records, msg_len);
    check_overlaps(c, records);
}

// check_journal - hand-offs a killed or failed run left open
void check_journal(Check& c)
{
    Journal journal;
    std::string why;
    if (!read_run_journal(c.set, journal, why)) {
        c.problem("the journal " + journal.path() + " can't be read (" + why + "), so no run starts",
                "make it readable for the gateway's user; never delete it while it holds open hand-offs");
        return;
    }
    for (const auto& item : journal.items())
        c.problem("journal " + journal.path() + ": " +
                      describe_item(item.first, item.second, c.set.transport == "sendmail"),
                "run postgate, which finishes it; when it stays open, the run's report says why");
}

// check_retry_file - the retry file a run reads, and a lifetime setting it takes
void check_retry_file(Check& c)
{
    int days = 0;
    if (!lifetime_setting(days))
        c.problem("POSTGATE_LIFETIME is not a whole number of days, so no run starts",
                  "set it to the days an item may wait before the gateway gives up (0: never), or unset it (" +
                      std::to_string(LIFETIME_DEFAULT) + ")");
    RetryFile retries;
    std::string why;
    if (!read_retry_file(c.set, retries, why))
        c.problem("the retry file " + retries.path() + " can't be read (" + why + "), so no run starts",
                  "remove it or make it the gateway's own, a regular file; the ages it holds start again");
}

// check_lock - the store's lock can be had within the wait a run allows
void check_lock(Check& c)
{
    int wait = 0;
    if (!lock_wait_setting(wait)) {
        c.problem("POSTGATE_LOCK_WAIT is not a whole number of seconds, so no run starts",
                "set it to the seconds a run may wait for the store, or unset it (60)");
        return;
    }
    if (file_length(c.set.hdrname) < 0)
        return;   // reported with the store
    std::string path;
    resolve_name(c.set.hdrname.c_str(), path);
    StoreLock lock;
    int err = lock.acquire(path, LockMode::shared, wait);
    if (err == EWOULDBLOCK)
        c.problem("the store's lock on " + std::string(c.set.hdrname) + " was held by another program for " +
                    std::to_string(wait) + " seconds, so a run started now ends with status " +
                    std::to_string(EXIT_INCOMPLETE),
                "find the holder with fuser " + std::string(c.set.hdrname) +
                    ", and let it end (a host-mode program, or a run that hangs on net)");
    else if (err != 0)
        c.problem(std::string("the store's lock on ") + c.set.hdrname + " can't be taken (" + std::strerror(err) + ")",
                "keep the header file on a file system that has locks");
}

// print_age_warnings - a warning for each item that has waited longer than a day
void print_age_warnings(const Settings& set)
{
    RetryFile retries;
    std::string why;
    if (!read_retry_file(set, retries, why))
        return;   // a problem of check_retry_file
    for (const std::string& line : age_warnings(set, retries))
        std::printf("warning: %s\n", shown(line).c_str());
}

}  // namespace

int check_command(const Settings& set, int argc, char** argv)
{
    Check c{set};
    print_warnings("warning: ", set, argc, argv);
    print_age_warnings(set);
    if (set.transport == "sendmail") {
        check_mail_system(c);
    } else {
        check_login(c);
        check_net(c);
    }
    check_alias_file(c);
    check_user_list(c);
    check_store(c);
    check_journal(c);
    check_retry_file(c);
    check_lock(c);
    if (c.problems == 0) {
        std::printf("gatectl: no problems found\n");
        return 0;
    }
    std::printf("gatectl: %d problem%s found\n", c.problems, c.problems == 1 ? "" : "s");
    return 1;
}

}  // namespace gatectl
