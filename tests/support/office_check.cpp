// office_check - the representative office and its checker; see office_check.h.
#include "office_check.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>

using testkit::Run;

namespace office_check {

// Read as UTC by frozen_clock_env. The office is built at this time and office_env hands the same
// time to later runs, so the date and time stamps in the keys of two states can match.
const char WHEN[] = "2026-12-21 14:07:09";

namespace {

const char SERVER[] = "\\\\MAILSRV";
// read_queue takes from an entry: byte 0, the size at 1, the sequence number at 9, the spool path
// at 13, the user at 61, the addressee at 97 and the comment at 114, which is 48 bytes wide and so
// ends at 162.
constexpr size_t QE_BYTES = 162;

using testkit::read_if_any;

// must - run a program of the fixture; it has to succeed
void must(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
          const std::vector<std::string>& env, const std::string& input = "")
{
    Run r = testkit::run_at(WHEN, testkit::bin(program), args, cwd, env, input);
    if (r.status != 0)
        throw std::runtime_error("making the office: " + program + " " + (args.empty() ? "" : args[0]) +
                                 " ended with " + std::to_string(r.status) + ": " + r.err);
}

// ARGS are an optional "-p", then sender, addressee and subject; TEXT reaches hostmail on its
// standard input.
void leave(const std::string& dir, const std::vector<std::string>& env, const std::vector<std::string>& args,
           const std::string& text)
{
    std::vector<std::string> all = {"leave"};
    all.insert(all.end(), args.begin(), args.end());
    must("hostmail", all, dir, env, text);
}

// remote_users_and_messages - the user list of Pat Field and Robin Hill,
// and their four messages: to Kim Lane, a private one to SYSOP, one to a
// NOFWD name and one to a name no alias line knows
void remote_users_and_messages(const std::string& dir, const std::vector<std::string>& env)
{
    must("hostmail", {"user", "Pat", "Field"}, dir, env);
    must("hostmail", {"user", "Robin", "Hill"}, dir, env);
    leave(dir, env, {"Pat Field", "Kim Lane", "Lunch on Friday"}, "Kim, are we still on for lunch?\nPat\n");
    leave(dir, env, {"-p", "Robin Hill", "SYSOP", "Password reset"}, "Please reset my password.\n");
    leave(dir, env, {"Pat Field", "Junk Mailer", "Win a prize"}, "You have won a prize!\n");
    leave(dir, env, {"Robin Hill", "Jo Nobody", "Anyone there?"}, "Is anybody reading this?\n");
}

// kim_mails - kim, at a machine of her own that sees the same server,
// queues FILE's TEXT for sysop with COMMENT
void kim_mails(const std::string& dir, const std::string& name, const std::string& text, const std::string& comment)
{
    testkit::write_file(dir + "/" + name, text);
    // NAME is relative, so net has to run in DIR. LANTASTIC_ROOT alone decides that the mail comes
    // from kim's login and not from SYSOP's under lan.
    must("net", {"mail", name, SERVER, "sysop", comment}, dir, {"LANTASTIC_ROOT=" + dir + "/kim-pc"});
    unlink((dir + "/" + name).c_str());
}

// kim_logs_in - kim's machine, which sees the server's folder through a
// link as a second machine of the office would
void kim_logs_in(const std::string& dir)
{
    mkdir((dir + "/kim-pc").c_str(), 0755);
    // The target is relative to kim-pc, where the link lies, so it leads to DIR/lan/MAILSRV.
    // symlink fails on a name that is taken, so kim_leaves has to run before she logs in again.
    if (symlink("../lan/MAILSRV", (dir + "/kim-pc/MAILSRV").c_str()) != 0)
        throw std::runtime_error("making the office: symlink failed");
    must("net", {"login", SERVER, "kim"}, dir, {"LANTASTIC_ROOT=" + dir + "/kim-pc"});
}

// kim_leaves - her machine goes again, so no copy of the office holds a link
void kim_leaves(const std::string& dir)
{
    // unlink takes the link and leaves the server's folder alone. Both names go before rmdir,
    // which removes an empty folder only; a link left here would make testkit::copy_tree throw.
    unlink((dir + "/kim-pc/MAILSRV").c_str());
    unlink((dir + "/kim-pc/LOGINS").c_str());
    rmdir((dir + "/kim-pc").c_str());
}

// Low byte first: 0x34 0x12 gives 0x1234. Without the casts to unsigned char a byte from 0x80 up
// could turn negative and fill the upper bits. The caller makes sure that AT + 1 lies inside B.
unsigned u16(const std::string& b, size_t at)
{
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

unsigned long u32(const std::string& b, size_t at) { return u16(b, at) | static_cast<unsigned long>(u16(b, at + 2)) << 16; }

// text_at - a text field of WIDTH bytes at AT, up to its first NUL
std::string text_at(const std::string& b, size_t at, size_t width)
{
    std::string s = b.substr(at, width);
    // A field filled to its full width has no NUL; find then gives npos and the whole field is
    // returned.
    return s.substr(0, s.find('\0'));
}

std::string hex(unsigned n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", n);
    return buf;
}

// first_line - the first line of TEXT, for a short description
std::string first_line(const std::string& text)
{
    size_t start = text.find_first_not_of("\r\n");
    if (start == std::string::npos)
        return "";
    // With no line end left, the count is npos less START, still far past the end, and substr
    // stops at the end of TEXT. "\r\nHi\nYou" has START 2 and a line end at 4, so it gives "Hi".
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// Both maps get the key together, so compare can look up the description of any counted key with
// at(). The count is what shows a mail that is there twice.
void add(State& s, const std::string& key, const std::string& what)
{
    ++s.mail[key];
    s.what[key] = what;
}

// read_queue - every queue entry of MAILSRV with its spool file's bytes;
// reports are only counted, since each run mails one of its own
void read_queue(const std::string& dir, State& s)
{
    std::string folder = dir + "/lan/MAILSRV";
    std::string queue = read_if_any(folder + "/QUEUE");
    if (queue.size() % QE_BYTES != 0)
        s.broken.push_back("QUEUE is " + std::to_string(queue.size()) + " bytes, not whole entries");
    std::map<unsigned long, int> seqs;
    // An incomplete tail is reported above and left out here: 400 bytes give the entries at 0 and
    // 162, and the last 76 bytes are not read.
    for (size_t at = 0; at + QE_BYTES <= queue.size(); at += QE_BYTES) {
        std::string e = queue.substr(at, QE_BYTES);
        // A slot of NULs holds no mail. It is passed over before the sequence check, or two such
        // slots would be reported as sharing number 0.
        if (e == std::string(QE_BYTES, '\0'))
            continue;
        unsigned long seq = u32(e, 9);
        // Testing for exactly 2 gives one note per number, however many entries share it.
        if (++seqs[seq] == 2)
            s.broken.push_back("two queue entries have sequence number " + std::to_string(seq));
        std::string spooled = text_at(e, 13, 48), user = text_at(e, 61, 16);
        std::string dest = text_at(e, 97, 17), comment = text_at(e, 114, 48);
        // The path is joined to the folder without a separator, so the stored name has to bring
        // its own leading backslash, turned into a slash here.
        std::string path = spooled;
        for (char& c : path)
            if (c == '\\')
                c = '/';
        // A spool file that no entry names is harmless and not looked at.
        bool found = testkit::exists(folder + path);
        std::string bytes = read_if_any(folder + path);
        std::string what = "queue entry to " + dest + " \"" + comment + "\" (" + first_line(bytes) + ")";
        // FOUND tells a missing spool file from an empty one, as both read as "". The entry is not
        // added to the mail, so compare also counts it as lost if the reference holds it.
        if (!found) {
            s.broken.push_back("queue entry " + std::to_string(seq) + " to " + dest + " \"" + comment +
                               "\" has no spool file");
            continue;
        }
        if (bytes.size() != u32(e, 1))
            s.broken.push_back("queue entry " + std::to_string(seq) + " says " + std::to_string(u32(e, 1)) +
                               " bytes, its spool file has " + std::to_string(bytes.size()));
        // Reports leave the loop only here, after the checks of sequence number, spool file and
        // size, so a damaged report still shows up as broken.
        if (comment == "POSTGATE Status" && dest == "sysop") {
            ++s.reports;
            s.report_texts.push_back(bytes);
            continue;
        }
        // Sequence number and spool path stay out of the key: the same mail queued under another
        // number still matches, and queued twice it counts 2. "Q|" keeps it apart from the "S|"
        // keys of stored messages.
        add(s, "Q|" + hex(static_cast<unsigned char>(e[0])) + "|" + user + "|" + dest + "|" + comment + "|" + bytes,
            what);
    }
}

// read_store - every message of the store, and whether header and message
// file agree: whole records, numbered 1, 2, 3 and on in the order of the
// file, texts inside the message file and not overlapping
void read_store(const std::string& dir, State& s)
{
    std::string hdr = read_if_any(dir + "/pcplus.hdr"), msg = read_if_any(dir + "/pcplus.msg");
    if (hdr.size() % testkit::HEADER_RECORD_BYTES != 0)
        s.broken.push_back("pcplus.hdr is " + std::to_string(hdr.size()) + " bytes, not whole records");
    long expected_num = 1;
    unsigned long text_end = 0;
    std::vector<testkit::HeaderRecord> records = testkit::header_records(hdr);
    for (size_t i = 0; i < records.size(); ++i) {
        const testkit::HeaderRecord& r = records[i];
        long num = r.num;
        unsigned offset = r.offset, len = r.len;
        std::string where = "record " + std::to_string(i + 1) + " (message " + std::to_string(num) + ")";
        // The expected number goes up with each record whatever was found. Numbers 1, 2, 4, 4 give
        // one note, for record 3; numbers 1, 3, 4 give two, since all after a gap are off.
        if (num != expected_num)
            s.broken.push_back(where + ": number " + std::to_string(num) + ", want " + std::to_string(expected_num));
        ++expected_num;
        if (offset + static_cast<unsigned long>(len) > msg.size())
            s.broken.push_back(where + ": text at " + std::to_string(offset) + "+" + std::to_string(len) +
                               " runs past the message file's " + std::to_string(msg.size()) + " bytes");
        // Gaps are allowed, overlaps are not: after a text at 0+40, one at 50 passes and one at 30
        // is reported.
        if (offset < text_end)
            s.broken.push_back(where + ": text at " + std::to_string(offset) + " overlaps the text before it");
        text_end = offset + static_cast<unsigned long>(len);
        // A text that runs past the end, reported above, is taken as empty, because substr throws
        // when its start lies beyond the string.
        std::string text = offset + static_cast<size_t>(len) <= msg.size() ? msg.substr(offset, len) : "";
        // The date and time fields whole, with whatever follows their NULs.
        std::string stamp = hdr.substr(i * testkit::HEADER_RECORD_BYTES + 108, 18);
        // The status is part of the key, so a message whose mark alone differs from the reference
        // counts once as lost and once as wrong. Number and offset are left out, as they depend on
        // what was stored before it.
        add(s, "S|" + hex(r.status) + "|" + r.recip + "|" + r.sender + "|" + r.subj + "|" + stamp + "|" + text,
            "message " + hex(r.status) + " from " + r.sender + " to " + r.recip + " \"" + r.subj + "\" (" +
                first_line(text).substr(0, 80) + ")");
    }
}

// Looks at the top of the office folder; temp_files does not go down into lan.
void read_temp_files(const std::string& dir, State& s) { s.temp_files = testkit::temp_files(dir); }



}  // namespace

void make_office(const std::string& dir)
{
    std::vector<std::string> env = office_env(dir, testkit::bin(""));
    mkdir((dir + "/lan").c_str(), 0755);
    must("net", {"login", SERVER, "SYSOP"}, dir, env);
    for (const char* name : {"sysop", "kim", "lee", "deadletter"})
        must("net", {"account", SERVER, name}, dir, env);
    testkit::write_file(dir + "/alias.dat", "sysop SYSOP\r\nkim Kim Lane\r\nlee Lee Ray\r\nNOFWD Junk Mailer\r\n");
    remote_users_and_messages(dir, env);
    leave(dir, env, {"Pat Field", "Lee Ray", "Minutes"}, "The minutes of Monday's meeting.\nPat\n");
    kim_logs_in(dir);
    kim_mails(dir, "pat.txt", "!remote!n!Pat Field!Re: Lunch on Friday!\nYes, Friday at one.\n\nKim\n", "for Pat");
    kim_mails(dir, "robin.txt", "!remote!P!Robin Hill!Your password!\nIt is reset.\n", "for Robin");
    kim_mails(dir, "chris.txt", "!remote!n!Chris Doe!Hello!\nAre you there, Chris?\n", "for Chris");
    kim_mails(dir, "lee.txt", "Lee, the printer is fixed.\n", "printer");
    kim_leaves(dir);
}

void add_network_mails(const std::string& dir, int count)
{
    kim_logs_in(dir);
    // The number goes into subject, text and comment, so each mail has a key of its own and a lost
    // one can be told by name. The file name can be reused because kim_mails deletes the file each
    // time.
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        kim_mails(dir, "mail.txt", "!remote!n!Pat Field!net " + n + "!\nNetwork mail " + n + ".\n", "mail " + n);
    }
    kim_leaves(dir);
}

void copy_tree(const std::string& from, const std::string& to)
{
    struct stat st;
    // testkit::copy_tree accepts a folder that exists and would mix the two trees, so that is
    // ruled out here. lstat also notices a link that leads nowhere.
    if (lstat(to.c_str(), &st) == 0)
        throw std::runtime_error("copy_tree: " + to + " is there already");
    testkit::copy_tree(from, to);
}

std::vector<std::string> office_env(const std::string& dir, const std::string& path_first)
{
    // Writers of the store that meet wait for each other's lock; however
    // slow the machine, a wait never runs out in these tests.
    std::vector<std::string> env = {"LANTASTIC_ROOT=" + dir + "/lan", "PATH=" + path_first + ":/usr/bin:/bin",
                                    "POSTGATE_LOCK_WAIT=600"};
    // run_guarded sets no frozen time in its options, so the clock has to come with the
    // environment.
    for (const std::string& e : testkit::frozen_clock_env(WHEN))
        env.push_back(e);
    return env;
}

std::vector<std::string> gateway_args() { return {"-q", "-r", "-n"}; }

Run run_guarded(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                const std::vector<std::string>& env, const std::string& input)
{
    testkit::Options opts;
    opts.env = env;
    opts.input = input;
    // timeout becomes the program started, with EXE as its argument. It sends TERM after RUN_LIMIT
    // seconds and KILL 10 seconds later if that did not help; a program ended by the TERM gives
    // status 124, which is HUNG.
    Run r = testkit::run(exe, args, cwd, opts.under({"/usr/bin/timeout", "-k", "10", std::to_string(RUN_LIMIT)}));
    // A `net` left running could still write to the queue, so it has to end before the caller
    // reads the state.
    reap_orphans();
    return r;
}

Run run_gateway(const std::string& dir)
{
    return run_guarded(testkit::bin("postgate"), gateway_args(), dir, office_env(dir, testkit::bin("")));
}

State read_state(const std::string& dir)
{
    State s;
    read_queue(dir, s);
    read_store(dir, s);
    read_temp_files(dir, s);
    // A missing file reads as "", so compare sees the loss of a file that had content as a change.
    s.alias_file = read_if_any(dir + "/alias.dat");
    s.user_list = read_if_any(dir + "/pcplus.usr");
    return s;
}

Verdict compare(const State& got, const State& want, int min_reports, int max_reports)
{
    Verdict v;
    for (const auto& [key, count] : want.mail) {
        auto it = got.mail.find(key);
        int have = it == got.mail.end() ? 0 : it->second;
        // The difference is counted, not the key: 0 of 2 wanted adds 2 to lost, 3 of 1 wanted adds
        // 2 to doubled.
        if (have < count) {
            v.lost += count - have;
            v.notes.push_back("lost: " + want.what.at(key) + " " + std::to_string(have) + " times, want " +
                              std::to_string(count));
        } else if (have > count) {
            v.doubled += have - count;
            v.notes.push_back("doubled: " + want.what.at(key) + " " + std::to_string(have) + " times, want " +
                              std::to_string(count));
        }
    }
    // Keys that WANT lacks escape the loop above. A mail whose bytes changed appears in both: its
    // old key as lost, its new one as wrong.
    for (const auto& [key, count] : got.mail) {
        if (want.mail.count(key) == 0) {
            v.wrong += count;
            v.notes.push_back("wrong: " + got.what.at(key) + " " + std::to_string(count) +
                              " times, which clean runs never make");
        }
    }
    if (got.reports < min_reports || got.reports > max_reports) {
        // The choice yields the counter itself, so ++ changes the field of V. It adds one however
        // far off the number is: 5 reports where 1 to 2 are wanted add 1 to doubled.
        ++(got.reports < min_reports ? v.lost : v.doubled);
        v.notes.push_back("status reports: " + std::to_string(got.reports) + ", want " + std::to_string(min_reports) +
                          (max_reports > min_reports ? " to " + std::to_string(max_reports) : ""));
    }
    for (const std::string& b : got.broken) {
        ++v.broken;
        v.notes.push_back("broken: " + b);
    }
    if (got.alias_file != want.alias_file || got.user_list != want.user_list) {
        ++v.broken;
        v.notes.push_back("broken: the alias file or the user list changed");
    }
    for (const std::string& t : got.temp_files) {
        ++v.temp_left;
        v.notes.push_back("temporary file left: " + t);
    }
    return v;
}

std::string describe(const Verdict& v, size_t limit)
{
    std::string s;
    for (size_t i = 0; i < v.notes.size() && i < limit; ++i)
        s += "    " + v.notes[i] + "\n";
    // With 11 notes and a limit of 8, eight lines are followed by "(3 more)".
    if (v.notes.size() > limit)
        s += "    (" + std::to_string(v.notes.size() - limit) + " more)\n";
    return s;
}

namespace {

const char MAIL_ADDRESS[] = "postgate@office.example";

// The mail system's side of a hand-off, kept whole and on disk before its
// status is given: both files and their names synced before N.mail is
// named, and that name synced. A cut before the rename leaves only
// N.part, which the next call writes again. A recipient that the office's
// file "refused" names on a line "ADDRESS STATUS" is refused: the call is
// kept all the same, and ends with STATUS.
const char FAKE_SENDMAIL[] = "#!/bin/sh\n"
                             "d=$(dirname \"$0\")/handed\n"
                             "n=$(ls \"$d\" | grep -c '\\.mail$')\n"
                             "n=$((n + 1))\n"
                             "printf '%s\\n' \"$@\" > \"$d/$n.argv\"\n"
                             "cat > \"$d/$n.part\"\n"
                             "sync \"$d/$n.argv\" \"$d/$n.part\" \"$d\"\n"
                             "mv \"$d/$n.part\" \"$d/$n.mail\"\n"
                             "sync \"$d\"\n"
                             "r=$(dirname \"$0\")/refused\n"
                             "for to; do :; done\n"
                             "if [ -f \"$r\" ]; then\n"
                             "  while read -r a s; do [ \"$a\" = \"$to\" ] && exit \"$s\"; done < \"$r\"\n"
                             "fi\n"
                             "exit 0\n";

// delivered - a mail as the mail system delivers it to the gateway's
// address (DETAIL its +detail, "" for none), from the envelope sender
// RETURN_PATH, with further HEADERS (each ending in "\n")
std::string delivered(const std::string& detail, const std::string& return_path, const std::string& subject,
                      const std::string& headers, const std::string& body)
{
    std::string to = detail.empty() ? "postgate@office.example" : "postgate+" + detail + "@office.example";
    return "Return-Path: <" + return_path + ">\nDelivered-To: " + to + "\nFrom: Ann <ann@elsewhere.example>\nTo: " +
           to + "\nSubject: " + subject + "\nMessage-ID: <" + subject.substr(0, 4) + "@elsewhere.example>\n" +
           headers + "\n" + body;
}

void make_maildir(const std::string& dir)
{
    make_mail_system(dir);
    testkit::write_file(dir + "/Maildir/new/1.M1P1.host",
                        delivered("Pat.Field", "ann@elsewhere.example", "for Pat", "", "Pat, the printer is fixed.\n"));
    testkit::write_file(dir + "/Maildir/cur/2.M1P1.host:2,S",
                        delivered("", "ann@elsewhere.example", "for Robin", "",
                                  "!remote!P!Robin Hill!Your password!\nIt is reset.\n"));
    testkit::write_file(dir + "/Maildir/new/3.M1P1.host",
                        delivered("Chris.Doe", "bounces@elsewhere.example", "for Chris", "", "Are you there?\n"));
    testkit::write_file(dir + "/Maildir/new/4.M1P1.host",
                        delivered("Jo.Nobody", "robot@elsewhere.example", "auto reply",
                                  "Auto-Submitted: auto-replied\n", "I am away.\n"));
}

// read_handed - each completed hand-off of the fake sendmail, once
void read_handed(const std::string& dir, State& s)
{
    std::map<std::string, bool> seen;
    for (int n = 1; testkit::exists(dir + "/handed/" + std::to_string(n) + ".mail"); ++n) {
        std::string argv = read_if_any(dir + "/handed/" + std::to_string(n) + ".argv");
        std::string mail = read_if_any(dir + "/handed/" + std::to_string(n) + ".mail");
        for (char& c : argv)
            if (c == '\n')
                c = ' ';
        if (seen[argv + mail])
            continue;
        seen[argv + mail] = true;
        size_t subject = mail.find("\nSubject: ");
        std::string subj = subject == std::string::npos ? "" : first_line(mail.substr(subject + 10));
        if (subj == "POSTGATE Status") {
            ++s.reports;
            s.report_texts.push_back(mail);
            continue;
        }
        add(s, "H|" + argv + "|" + mail, "hand-off " + argv + "\"" + subj + "\"");
    }
}

// read_maildir - each mail still in the Maildir, by name and bytes
void read_maildir(const std::string& dir, State& s)
{
    for (const char* folder : {"new", "cur"})
        for (const std::string& name : testkit::list_dir(dir + "/Maildir/" + folder)) {
            const std::string place = std::string(folder) + "/" + name;
            add(s, "M|" + place + "|" + read_if_any(dir + "/Maildir/" + place), "mail in the Maildir " + place);
        }
}

}  // namespace

void make_mail_system(const std::string& dir)
{
    for (const char* d : {"/Maildir", "/Maildir/new", "/Maildir/cur", "/Maildir/tmp", "/handed"})
        if (mkdir((dir + d).c_str(), 0700) != 0)
            throw std::runtime_error(std::string("making the office: can't make ") + d);
    testkit::write_file(dir + "/fake-sendmail", FAKE_SENDMAIL);
    if (chmod((dir + "/fake-sendmail").c_str(), 0755) != 0)
        throw std::runtime_error("making the office: chmod failed");
}

void make_mail_system_office(const std::string& dir)
{
    std::vector<std::string> env = mail_system_env(dir);
    testkit::write_file(dir + "/alias.dat", "sysop SYSOP\r\nkim@office.example Kim Lane\r\nNOFWD Junk Mailer\r\n");
    remote_users_and_messages(dir, env);
    make_maildir(dir);
}

std::vector<std::string> mail_system_env(const std::string& dir)
{
    std::vector<std::string> env = office_env(dir, testkit::bin(""));
    for (const std::string& e : {std::string("POSTGATE_TRANSPORT=sendmail"), "POSTGATE_SENDMAIL=" + dir + "/fake-sendmail",
                                 std::string("POSTGATE_ADDRESS=") + MAIL_ADDRESS,
                                 "POSTGATE_MAILDIR=" + dir + "/Maildir"})
        env.push_back(e);
    return env;
}

State read_mail_system_state(const std::string& dir)
{
    State s;
    read_handed(dir, s);
    read_store(dir, s);
    read_maildir(dir, s);
    read_temp_files(dir, s);
    s.alias_file = read_if_any(dir + "/alias.dat");
    s.user_list = read_if_any(dir + "/pcplus.usr");
    return s;
}

void become_subreaper()
{
    // From here on a descendant whose parent dies becomes a child of this process instead of
    // init's. Without that, reap_orphans could not wait for it.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        throw std::runtime_error("prctl(PR_SET_CHILD_SUBREAPER) failed");
}

void reap_orphans()
{
    int st = 0;
    // Blocks until no child is left, when waitpid fails with ECHILD; an interrupted wait goes on.
    // It takes the status of any child, so none may be running that other code means to wait for.
    while (waitpid(-1, &st, 0) > 0 || errno == EINTR) {
    }
}

}  // namespace office_check
