// random_office - offices made at random from a seed; see random_office.h.
//
// Everything is drawn from one std::mt19937 seeded with the seed, in a
// fixed order, and made by the built programs (net login, net account,
// net mail, hostmail leave, hostmail user) under the frozen clock; only a
// store at its limits is written record by record from the layout, since
// no program would leave one so. Making an office throws when a program
// of the fixture fails.
#include "random_office.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cctype>
#include <fstream>
#include <random>
#include <stdexcept>

#include "fault_sweep.h"
#include "office_check.h"
#include "random_office_parts.h"
#include "testkit.h"

namespace random_office {

namespace {

const char SERVER[] = "\\\\MAILSRV";

// Network users that may get an account, and the parts of remote names.
const std::vector<std::string> NETWORK_NAMES = {"kim", "lee", "pat", "ann", "bob", "joe",
                                                "sue", "max", "eva", "ray", "tom", "liz"};
const std::vector<std::string> FIRST_NAMES = {"Pat", "Robin", "Chris", "Jo", "Sam", "Alex", "Dana", "Terry",
                                              "Kim", "Lee", "Morgan", "Casey"};
const std::vector<std::string> LAST_NAMES = {"Field", "Hill", "Doe", "Nobody", "Lane", "Ray", "Stone", "Wood",
                                             "Brook", "Marsh", "Quill", "Vale"};
// Network names that net can't take as one word: a double quote, a
// vertical tab, a control byte, DEL.
const std::vector<std::string> UNTAKEABLE = {"ki\"m", "jo\vann", "x\x01y", "max\x7f", "\"lee\""};
// Senders of network mail whose names net can't take: a blank, a quote.
const std::vector<std::string> ODD_SENDERS = {"Jo Smith", "an\"na"};
const std::vector<std::string> WORDS = {"lunch", "meeting", "printer", "report", "invoice", "holiday", "password",
                                        "minutes", "budget", "coffee", "Friday", "backup", "schedule", "parcel"};

}  // namespace

namespace parts {

// must - PROGRAM with ARGS in the office; it has to succeed
void must(const Maker& m, const std::string& program, const std::vector<std::string>& args,
          const std::string& input)
{
    testkit::Options opts;
    opts.env = m.env;
    opts.input = input;
    testkit::Run r = testkit::run(testkit::bin(program), args, m.dir, opts);
    if (r.status != 0)
        throw std::runtime_error("making a random office: " + program + " " + (args.empty() ? "" : args[0]) +
                                 " ended with " + std::to_string(r.status) + ": " + r.out + r.err);
}

// make_folder - folder PATH made; it has to be
void make_folder(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) != 0)
        throw std::runtime_error("making a random office: can't make " + path);
}

// remove_file - file PATH removed; it has to be
void remove_file(const std::string& path)
{
    if (unlink(path.c_str()) != 0)
        throw std::runtime_error("making a random office: can't remove " + path);
}

// some - between LO and HI different names of POOL, in a random order
std::vector<std::string> some(Maker& m, const std::vector<std::string>& pool, int lo, int hi)
{
    std::vector<std::string> names = pool;
    std::shuffle(names.begin(), names.end(), m.rng);
    names.resize(static_cast<size_t>(std::min(m.pick(lo, hi), static_cast<int>(names.size()))));
    return names;
}

// remote_names - COUNT different remote users' names
std::vector<std::string> remote_names(Maker& m, int count)
{
    std::vector<std::string> names;
    while (static_cast<int>(names.size()) < count) {
        std::string name = m.one_of(FIRST_NAMES) + " " + m.one_of(LAST_NAMES);
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

// line_end - CR LF mostly, now and then a bare LF
std::string line_end(Maker& m) { return m.chance(85) ? "\r\n" : "\n"; }

namespace {

// typed - a name as an operator may type it: now and then in capitals
std::string typed(Maker& m, const std::string& name)
{
    std::string s = name;
    if (m.chance(15))
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(toupper(c)); });
    return s;
}

// make_network - the network root, this machine's login and the accounts
void make_network(Maker& m)
{
    make_folder(m.path("lan"));
    must(m, "net", {"login", SERVER, "SYSOP"});
    m.accounts = some(m, NETWORK_NAMES, 3, 6);
    std::vector<std::string> all = m.accounts;
    all.push_back("deadletter");
    if (m.chance(70))
        all.push_back("boss");
    for (const std::string& name : all)
        must(m, "net", {"account", SERVER, name});
}

// AliasLine - one line of the alias file: a network name and remote names
struct AliasLine {
    std::string network;
    std::vector<std::string> names;
};

std::string alias_text(Maker& m, const std::vector<AliasLine>& lines)
{
    std::string text;
    for (const AliasLine& line : lines) {
        if (m.chance(8))
            text += line_end(m);   // a blank line
        text += m.chance(10) ? " \t" : "";
        text += line.network;
        for (const std::string& name : line.names)
            text += (m.chance(85) ? " " : "\t") + typed(m, name);
        text += line_end(m);
    }
    // Now and then the last line has no line end.
    if (!text.empty() && m.chance(10))
        text.erase(text.find_last_not_of("\r\n") + 1);
    return text;
}

}  // namespace

// make_alias_file - aliases for some remote users, NOFWD lines, names net
// can't take, the operator's line or none; the rest are dead letters. In
// an office of failures only every recipient is aliased to a name net
// can't take, on lines that come first, so no other line can win.
void make_alias_file(Maker& m)
{
    std::vector<AliasLine> lines, first;
    std::vector<std::string> names = m.recipients;
    std::shuffle(names.begin(), names.end(), m.rng);
    for (const std::string& name : names) {
        if (m.kind == Kind::failures_only) {
            first.push_back({m.one_of(m.untakeable), {name}});
            continue;
        }
        int roll = m.pick(1, 100);
        if (roll <= 50)
            lines.push_back({m.one_of(m.accounts), {name}});
        else if (roll <= 62)
            lines.push_back({m.chance(50) ? "NOFWD" : "nofwd", {name}});
        else if (roll <= 70)
            lines.push_back({m.one_of(m.untakeable), {name}});
        // else: no alias, a dead letter
    }
    // Lines that name the same network user may be joined into one.
    if (lines.size() > 1 && m.chance(40)) {
        lines[0].names.insert(lines[0].names.end(), lines[1].names.begin(), lines[1].names.end());
        lines.erase(lines.begin() + 1);
    }
    bool sysop = m.kind == Kind::failures_only || m.chance(75);
    if (sysop) {
        std::string name = m.chance(8) ? "bo\"ss" : m.chance(70) ? "boss" : m.one_of(m.accounts);
        m.sysop = name;
        auto at = lines.begin() + m.pick(0, static_cast<int>(lines.size()));
        lines.insert(at, {name, {"SYSOP"}});
    }
    lines.insert(lines.begin(), first.begin(), first.end());
    testkit::write_file(m.path("alias.dat"), alias_text(m, lines));
}

// make_user_list - some remote users on the list (hostmail user), or no
// list, or one that can't be read (a folder of that name); now and then
// under another name, which the run's -n option then gives
void make_user_list(Maker& m)
{
    if (m.chance(20))
        m.user_list = "users.lst";
    int roll = m.pick(1, 100);
    if (m.kind == Kind::failures_only ? roll <= 50 : roll <= 10) {
        make_folder(m.path(m.user_list));
        return;
    }
    if (roll <= 18)
        return;
    m.listed = some(m, m.remote, 1, static_cast<int>(m.remote.size()));
    for (const std::string& name : m.listed) {
        std::string first = name.substr(0, name.find(' ')), last = name.substr(name.find(' ') + 1);
        must(m, "hostmail", {"-u", m.user_list, "user", first, last});
    }
}

std::string subject(Maker& m) { return "Re " + std::to_string(++m.subjects) + " " + m.one_of(WORDS); }

// message_text - a few lines of words, now and then one long enough to be
// broken after column 60
std::string message_text(Maker& m)
{
    std::string text;
    int lines = m.pick(1, 4);
    for (int i = 0; i < lines; ++i) {
        int words = m.chance(15) ? m.pick(15, 30) : m.pick(1, 8);
        for (int w = 0; w < words; ++w)
            text += (w ? " " : "") + m.one_of(WORDS);
        text += "\n";
    }
    return text;
}

// make_recipients - the names the messages go to: remote users, now and
// then the operator ("SYSOP") or a name with a double quote in it
void make_recipients(Maker& m)
{
    m.recipients = some(m, m.remote, 2, static_cast<int>(m.remote.size()));
    // In an office of failures only the operator's line must be the one
    // that names SYSOP, so that the report is kept.
    if (m.chance(25) && m.kind != Kind::failures_only)
        m.recipients.push_back("SYSOP");
    if (m.chance(10))
        m.recipients.push_back("Jo \"JJ\" Doe");
}

// leave_messages - COUNT remote messages left with hostmail, some private
void leave_messages(Maker& m, int count)
{
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> args = {"leave"};
        if (m.chance(15))
            args.push_back("-p");
        args.insert(args.end(), {m.one_of(m.remote), m.one_of(m.recipients), subject(m)});
        must(m, "hostmail", args, message_text(m));
    }
}

// set_status_bits - some records marked forwarded, some held, as earlier
// runs and the host-mode program left them; SENDABLE records stay as left
void set_status_bits(Maker& m, size_t sendable)
{
    std::string hdr = testkit::read_if_any(m.path("pcplus.hdr"));
    for (size_t at = sendable * testkit::HEADER_RECORD_BYTES; at + testkit::HEADER_RECORD_BYTES <= hdr.size();
         at += testkit::HEADER_RECORD_BYTES) {
        int roll = m.pick(1, 100);
        unsigned char status = static_cast<unsigned char>(hdr[at + 8]);
        if (roll <= 25)
            status |= 0x80;
        else if (roll <= 35)
            status |= 0x02;
        hdr[at + 8] = static_cast<char>(status);
    }
    testkit::write_file(m.path("pcplus.hdr"), hdr);
}

namespace {

// queue_mail - TEXT mailed with net by network user FROM to TO, as from a
// machine of FROM's: the login table names FROM while net runs
void queue_mail(Maker& m, const std::string& from, const std::string& to, const std::string& text,
                const std::string& comment)
{
    std::string logins = m.path("lan/LOGINS");
    std::string saved = testkit::read_file(logins);
    testkit::write_file(logins, "MAILSRV\t" + from + "\n");
    testkit::write_file(m.path("netmail.txt"), text);
    must(m, "net", {"mail", "netmail.txt", SERVER, to, comment});
    testkit::write_file(logins, saved);
    remove_file(m.path("netmail.txt"));
}

}  // namespace

// unlisted_name - a remote user's name that the user list lacks
std::string unlisted_name(Maker& m)
{
    for (;;) {
        std::string name = remote_names(m, 1)[0];
        if (std::find(m.listed.begin(), m.listed.end(), name) == m.listed.end())
            return name;
    }
}

// control_line - a control line for remote user NAME, as network users
// type them: privacy field, letter case and blanks vary
std::string control_line(Maker& m, const std::string& name, const std::string& subj)
{
    std::string privacy = m.chance(20) ? "P" : m.chance(10) ? " p " : "n";
    std::string remote = m.chance(85) ? "remote" : "REMOTE";
    std::string typed_name = name;
    if (m.chance(15))
        std::transform(typed_name.begin(), typed_name.end(), typed_name.begin(),
                       [](unsigned char c) { return static_cast<char>(tolower(c)); });
    if (m.chance(10))
        typed_name = " " + typed_name + "  ";
    return "!" + remote + "!" + privacy + "!" + typed_name + "!" + subj + "!" + line_end(m);
}

namespace {

// lose_spool_file - the spool file of the mail just queued (the one that
// is not among SPOOLS) gone, or a folder in its place, as a server's disk
// may leave it
void lose_spool_file(Maker& m, const std::vector<std::string>& spools)
{
    std::string folder = m.path("lan/MAILSRV/MAIL/");
    for (const std::string& name : testkit::list_dir(folder)) {
        if (std::find(spools.begin(), spools.end(), name) != spools.end())
            continue;
        std::string spool = folder + name;
        remove_file(spool);
        if (m.chance(50))
            make_folder(spool);
    }
}

// network_mail - COUNT network mails: for remote users on the list and
// not on it, without a control line, and once bounced ("#" over the "!")
void network_mail(Maker& m, int count)
{
    for (int i = 0; i < count; ++i) {
        // In an office of failures only each bounce fails: its sender's
        // name can't be given to net.
        std::string from = m.chance(12) || m.kind == Kind::failures_only ? m.one_of(ODD_SENDERS) : m.one_of(m.accounts);
        std::string to = m.chance(50) ? "sysop" : m.one_of(m.accounts);
        std::string body = message_text(m);
        int roll = m.pick(1, 100);
        std::string text;
        if (roll <= 45 && !m.listed.empty() && m.kind != Kind::failures_only)
            text = control_line(m, m.one_of(m.listed), subject(m)) + body;
        else if (roll <= 75)
            text = control_line(m, unlisted_name(m), subject(m)) + body;
        else if (roll <= 92)
            text = body;
        else
            text = "#" + control_line(m, m.one_of(m.remote), subject(m)).substr(1) + body;
        std::vector<std::string> spools = testkit::list_dir(m.path("lan/MAILSRV/MAIL"));
        queue_mail(m, from, to, text, "mail " + std::to_string(i + 1));
        if (m.kind == Kind::ordinary && m.chance(6))
            lose_spool_file(m, spools);
    }
}

}  // namespace

namespace {

// StoredMsg - one message of a store written from the record layout
struct StoredMsg {
    int num;
    unsigned status;
    std::string recip, sender, subj, text;
};

// stored_text - a message text as the message file holds it: each line
// ended by a lone carriage return
std::string stored_text(Maker& m)
{
    std::string text = message_text(m);
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

// write_store - MSGS as the header and message file, texts one after another
void write_store(const Maker& m, const std::vector<StoredMsg>& msgs)
{
    std::string hdr, txt;
    for (const StoredMsg& s : msgs) {
        testkit::HeaderRecord r;
        r.num = s.num;
        r.offset = static_cast<unsigned>(txt.size());
        r.len = static_cast<unsigned>(s.text.size());
        r.status = s.status;
        r.recip = s.recip;
        r.sender = s.sender;
        r.subj = s.subj;
        r.date = "12/20/26";
        r.time = "09:" + std::to_string(10 + s.num % 50) + ":00";
        hdr += testkit::header_record(r);
        txt += s.text;
    }
    testkit::write_file(m.path("pcplus.hdr"), hdr);
    testkit::write_file(m.path("pcplus.msg"), txt);
}

}  // namespace

// make_full_store - a store at one of its limits: the last message number
// 32767 (no append fits) or 32766 (one does), or a message file a few
// hundred bytes short of 65536 (the first append fits, a later one may
// not); SENDABLE new messages wait behind the old, forwarded ones
std::string make_full_store(Maker& m, int sendable)
{
    int limit = m.pick(0, 2);
    int old = m.pick(1, 3);
    int first = limit == 0 ? 32768 - old - sendable : limit == 1 ? 32767 - old - sendable : 1;
    std::vector<StoredMsg> msgs;
    for (int i = 0; i < old + sendable; ++i) {
        bool is_old = i < old;
        StoredMsg s{first + i, is_old ? 0x80U : (m.chance(15) ? 0x01U : 0U), m.one_of(m.recipients),
                    m.one_of(m.remote), subject(m), stored_text(m)};
        msgs.push_back(s);
    }
    std::string note = "last message number " + std::to_string(msgs.back().num);
    if (limit == 2) {
        size_t used = 0;
        for (const StoredMsg& s : msgs)
            used += s.text.size();
        size_t left = static_cast<size_t>(m.pick(1, 500));
        std::string filler;
        while (filler.size() + used + left < static_cast<size_t>(65536))
            filler += "An old message kept for the record, line after line.\r";
        filler.resize(65536 - used - left);
        msgs[0].text = filler;
        note = "message file " + std::to_string(65536 - left) + " bytes";
    }
    write_store(m, msgs);
    return note;
}

namespace {

// hex_text - the bytes of FIELD (WIDTH bytes, up to its first NUL) as
// lower-case hexadecimal digits, "-" when empty: how the gateway writes a
// text into its journal and retry file
std::string hex_text(const std::string& bytes, size_t at, size_t width)
{
    std::string text = bytes.substr(at, width);
    return testkit::journal_hex(text.substr(0, text.find('\0')));
}

unsigned le16(const std::string& b, size_t at)
{
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// run_clock - the second of the gateway's clock at the frozen time of the
// runs: its local date and time counted as seconds from 1970 (no zone)
long long run_clock()
{
    struct tm tm {};
    if (!strptime(office_check::WHEN, "%Y-%m-%d %H:%M:%S", &tm))
        throw std::runtime_error("bad frozen time");
    time_t epoch = timegm(&tm);
    struct tm local {};
    localtime_r(&epoch, &local);
    long long days = 0;
    for (int y = 1970; y < local.tm_year + 1900; ++y)
        days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
    return (days + local.tm_yday) * 86400LL + local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
}

// retry_file - a retry file naming, at random, the store's records and the
// queue's mail entries (as a delivery or a bounce), each first failed
// between hours and days before the run, around the lifetime of 5 days;
// now and then a line that is not the file's
std::string retry_file(Maker& m)
{
    const long long now = run_clock();
    const long long ages[] = {3600, 3 * 86400, 5 * 86400, 5 * 86400 + 1, 6 * 86400, 40 * 86400};
    auto first = [&]() { return std::to_string(now - ages[m.pick(0, 5)]); };
    std::string text;
    int named = 0;
    std::vector<testkit::HeaderRecord> records = testkit::header_records(testkit::read_if_any(m.path("pcplus.hdr")));
    for (size_t i = 0; i < records.size(); ++i) {
        if (m.chance(70)) {
            text += "m" + std::to_string(i * testkit::HEADER_RECORD_BYTES) + " " + first() + " " +
                    std::to_string(records[i].num) + "\n";
            ++named;
        }
    }
    const std::string queue = testkit::read_if_any(m.path("lan/MAILSRV/QUEUE"));
    const size_t qe = 162;
    for (size_t at = 0; at + qe <= queue.size(); at += qe) {
        std::string e = queue.substr(at, qe);
        if (e == std::string(qe, '\0') || !m.chance(70))
            continue;
        unsigned long seq = le16(e, 9) | static_cast<unsigned long>(le16(e, 11)) << 16;
        text += std::string(m.chance(50) ? "q" : "b") + std::to_string(seq) + " " + first() + " " +
                hex_text(e, 13, 48) + " " + hex_text(e, 61, 16) + " " + std::to_string(le16(e, 93)) + " " +
                std::to_string(le16(e, 95)) + "\n";
        ++named;
    }
    if (m.chance(20))
        text += "m0 99999999999999999999 1\nz1 1 1\n";
    testkit::write_file(m.path("POSTGATE.RTY"), text);
    chmod(m.path("POSTGATE.RTY").c_str(), 0600);
    return "a retry file naming " + std::to_string(named) + " items";
}

}  // namespace

// damage_store - a record whose text runs past the message file's end:
// the file cut short under the last text, or one record's length made too
// long; the record may be one the pass passes over
std::string damage_store(Maker& m)
{
    std::string hdr = testkit::read_file(m.path("pcplus.hdr"));
    std::string msg = testkit::read_file(m.path("pcplus.msg"));
    size_t records = hdr.size() / testkit::HEADER_RECORD_BYTES;
    if (m.chance(50)) {
        size_t cut = static_cast<size_t>(m.pick(1, 6));
        testkit::write_file(m.path("pcplus.msg"), msg.substr(0, msg.size() > cut ? msg.size() - cut : 0));
        return "message file cut by " + std::to_string(cut) + " bytes";
    }
    size_t i = static_cast<size_t>(m.pick(0, static_cast<int>(records) - 1));
    size_t at = i * testkit::HEADER_RECORD_BYTES;
    testkit::HeaderRecord r = testkit::read_header_record(hdr, at);
    r.len = static_cast<unsigned>(msg.size() - r.offset) + static_cast<unsigned>(m.pick(1, 40));
    hdr.replace(at, testkit::HEADER_RECORD_BYTES, testkit::header_record(r));
    testkit::write_file(m.path("pcplus.hdr"), hdr);
    return "record " + std::to_string(i + 1) + " runs past the message file";
}

namespace {

// traced - ENV for a program run under strace, whose leak check can't
// work in a traced process
std::vector<std::string> traced(std::vector<std::string> env)
{
    bool set = false;
    for (std::string& e : env) {
        if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
            e += ":detect_leaks=0";
            set = true;
        }
    }
    if (!set)
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
}

// gateway_under_strace - postgate with ARGS in office DIR, its
// environment ENV, under strace with STRACE_ARGS
testkit::Run gateway_under_strace(const std::string& dir, const std::vector<std::string>& env,
                                  const std::vector<std::string>& strace_args, const std::vector<std::string>& args)
{
    std::string strace = fault_sweep::strace_path();
    if (strace.empty())
        throw std::runtime_error("strace is not installed (Debian package strace; scripts/run-tests installs it)");
    std::vector<std::string> all = strace_args;
    all.push_back(testkit::bin("postgate"));
    all.insert(all.end(), args.begin(), args.end());
    testkit::Options opts;
    opts.env = traced(env);
    opts.env.push_back("POSTGATE_LOG_SOCKET=" + dir + "/no-log");
    return testkit::run(strace, all, dir, opts);
}

// Writes - the writes of a traced run: how many, and the first that went
// to the journal (0 when none did)
struct Writes {
    int count = 0;
    int first_journal = 0;
};

Writes count_writes(const std::string& trace_file)
{
    Writes w;
    std::ifstream in(trace_file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("write(", 0) != 0)
            continue;
        ++w.count;
        if (w.first_journal == 0 && line.find("POSTGATE.JNL>") != std::string::npos)
            w.first_journal = w.count;
    }
    return w;
}

}  // namespace

// kill_a_run - a run with receipts and the network pass, killed by strace
// at one of its writes after its first journal record: the write is
// chosen among those of the same run traced in a copy of the office
std::string kill_a_run(Maker& m)
{
    std::vector<std::string> args = {"-q", "-r", "-n" + std::string(m.user_list == "pcplus.usr" ? "" : m.user_list)};
    Writes w;
    {
        testkit::Scratch s;
        std::string copy = s.path("office");
        office_check::copy_tree(m.dir, copy);
        gateway_under_strace(copy, m.env_for(copy), {"-o", s.path("trace"), "-y", "-e", "trace=write"}, args);
        w = count_writes(s.path("trace"));
    }
    if (w.first_journal == 0)
        return "no run killed: the run writes no journal";
    int n = m.pick(w.first_journal + 1 > w.count ? w.count : w.first_journal + 1, w.count);
    // A program the killed run had started (net, sendmail) goes on: the
    // office is made once it has ended, so that nothing changes under the
    // runs that follow.
    office_check::become_subreaper();
    testkit::Run r = gateway_under_strace(
        m.dir, m.env, {"-o", "/dev/null", "-e", "trace=write", "-e", "inject=write:signal=KILL:when=" + std::to_string(n)},
        args);
    office_check::reap_orphans();
    return "a run killed at write " + std::to_string(n) + " of " + std::to_string(w.count) +
           (r.status == 128 + 9 ? "" : " (it ended with " + std::to_string(r.status) + ")");
}

namespace {

// break_start_up - now and then an office in which the run stops at
// start-up: no alias file, no login, no message file
std::string break_start_up(Maker& m)
{
    switch (m.pick(0, 2)) {
    case 0:
        remove_file(m.path("alias.dat"));
        return "no alias file";
    case 1:
        testkit::write_file(m.path("lan/LOGINS"), "");
        return "no login";
    default:
        remove_file(m.path("pcplus.msg"));
        return "no message file";
    }
}

}  // namespace

// run_options - "-q" and a random mix of -r, -n (with the user list's
// name when it is not the default) and one -u value, in a random order
std::vector<std::string> run_options(Maker& m)
{
    std::vector<std::string> opts;
    if (m.chance(m.kind == Kind::full_store ? 80 : 50))
        opts.push_back("-r");
    if (m.chance(m.kind == Kind::full_store || m.kind == Kind::open_journal ? 70 : 50))
        opts.push_back("-n" + std::string(m.user_list == "pcplus.usr" ? "" : m.user_list));
    // An office of failures only keeps its report and sends nothing back.
    const std::vector<std::string> values = m.kind == Kind::failures_only
                                                ? std::vector<std::string>{"1"}
                                                : std::vector<std::string>{"1", "2", "4", "2", "5", "6"};
    if (m.chance(30))
        opts.push_back("-u" + m.one_of(values));
    std::shuffle(opts.begin(), opts.end(), m.rng);
    opts.insert(opts.begin() + m.pick(0, static_cast<int>(opts.size())), "-q");
    return opts;
}

// sendable - how many new remote messages an office of KIND gets: at
// least two where the kind is about what sends do
int sendable(Maker& m)
{
    bool wants = m.kind == Kind::no_net || m.kind == Kind::open_journal || m.kind == Kind::failures_only ||
                 m.kind == Kind::refusing_sendmail;
    if (m.kind == Kind::damaged_store)
        return m.pick(1, 6);
    return m.pick(wants ? 2 : 0, wants ? 6 : 7);
}

}  // namespace parts

using namespace parts;

Kind kind_of(unsigned seed) { return static_cast<Kind>(seed % KINDS); }

bool has_retry_file(unsigned seed)
{
    Kind kind = kind_of(seed);
    return (kind == Kind::ordinary || kind == Kind::failures_only) && seed / KINDS % 3 == 1;
}

std::string kind_name(Kind kind)
{
    switch (kind) {
    case Kind::ordinary:
        return "ordinary";
    case Kind::failures_only:
        return "failures only";
    case Kind::no_net:
        return "net missing from PATH";
    case Kind::full_store:
        return "store at its limits";
    case Kind::open_journal:
        return "journal items open";
    case Kind::damaged_store:
        return "damaged store";
    case Kind::refusing_sendmail:
        return "sendmail refuses some addresses";
    }
    return "?";
}

RandomOffice make_random_office(unsigned seed, const std::string& dir)
{
    Maker m;
    m.rng.seed(seed);
    m.dir = dir;
    m.kind = kind_of(seed);
    m.env_for = [](const std::string& d) { return office_check::office_env(d, testkit::bin("")); };
    m.env = m.env_for(dir);
    m.untakeable = UNTAKEABLE;
    RandomOffice office;
    office.kind = m.kind;
    make_network(m);
    m.remote = remote_names(m, m.pick(4, 9));
    make_recipients(m);
    make_alias_file(m);
    make_user_list(m);
    int messages = sendable(m);
    if (m.kind == Kind::full_store) {
        office.note = make_full_store(m, messages);
    } else {
        leave_messages(m, messages + m.pick(0, 3));
        set_status_bits(m, static_cast<size_t>(messages));
    }
    // An office whose remote users have left nothing yet has both files empty.
    for (const char* name : {"pcplus.hdr", "pcplus.msg"})
        if (!testkit::exists(m.path(name)))
            testkit::write_file(m.path(name), "");
    network_mail(m, m.pick(m.kind == Kind::open_journal ? 2 : 0, 6));
    if (m.kind == Kind::no_net) {
        make_folder(m.path("nonet"));
        office.net_on_path = false;
    }
    if (m.kind == Kind::damaged_store)
        office.note = damage_store(m);
    if (m.kind == Kind::open_journal)
        office.note = kill_a_run(m);
    if (has_retry_file(seed)) {
        Maker ages = m;
        ages.rng.seed(seed * 7919u + 17u);
        office.note += (office.note.empty() ? "" : "; ") + retry_file(ages);
    }
    if (m.kind == Kind::ordinary && m.chance(12))
        office.note = break_start_up(m);
    office.options = run_options(m);
    return office;
}

std::vector<std::string> office_env(const std::string& dir, const RandomOffice& office, const std::string& bin_dir)
{
    if (office.mail_system)
        return office_check::mail_system_env(dir);
    std::vector<std::string> env = office_check::office_env(dir, bin_dir);
    if (!office.net_on_path) {
        for (std::string& e : env) {
            if (e.rfind("PATH=", 0) == 0)
                e = "PATH=" + dir + "/nonet";
        }
    }
    return env;
}

}  // namespace random_office
