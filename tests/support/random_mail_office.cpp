// random_mail_office - offices made at random from a seed whose network
// is the office's mail system: the store, aliases and user list of the
// LAN's random offices (random_office_parts.h), with network names that
// are addresses or local names (and some sendmail can't be given), the
// fake sendmail of office_check (which, in an office of kind
// refusing_sendmail, fails for some addresses with a status of its own)
// and a Maildir of mails in new and cur: for remote users by the "+"
// detail of the address they were delivered to or by a control line on
// the first body line, for users not on the list and for nobody,
// automatic mail, mail without a plain-text part, quoted-printable and
// base64 texts, characters CP437 lacks.
//
// Everything is drawn from one std::mt19937 seeded with the seed, in a
// fixed order; the store is made by the built programs under the frozen
// clock, the mails are written as the mail system delivers them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "office_check.h"
#include "random_office.h"
#include "random_office_parts.h"
#include "testkit.h"

namespace random_office {

namespace {

using parts::Maker;

// Network names of the mail system: addresses and local names.
const std::vector<std::string> MAIL_NAMES = {"kim@office.example",   "lee",
                                             "pat.field@elsewhere.example", "ann",
                                             "bob+lists@office.example",    "joe_k@branch.office.example",
                                             "sue",                         "max-r@elsewhere.example",
                                             "eva",                         "ray.hill@office.example",
                                             "tom",                         "liz@office.example"};
// Network names sendmail can't be given: an option, a quote, a "%", a "!".
const std::vector<std::string> UNSENDABLE = {"-oQ/tmp/x", "-bd", "ki\"m", "kim%x@office.example", "a!b@office.example"};

// Person - a sender of mail from outside: the From header's display name
// as written (maybe encoded), as the store holds it, and the address
struct Person {
    std::string written, stored, address;
};
const std::vector<Person> PEOPLE = {
    {"Ann Other", "Ann Other", "ann@elsewhere.example"},
    {"Bob Jones", "Bob Jones", "bob@elsewhere.example"},
    {"\"Field, Pat\"", "Field, Pat", "pat@field.example"},
    {"=?UTF-8?Q?Ren=C3=A9_Faure?=", "Ren\x82 Faure", "rene@elsewhere.example"},
    {"=?ISO-8859-1?Q?J=F6rg_M=FCller?=", "J\x94rg M\x81ller", "joerg@elsewhere.example"},
    {"", "cy@elsewhere.example", "cy@elsewhere.example"},
};
// Lines of UTF-8 text, some with characters CP437 lacks (the euro sign,
// l with stroke, a snowman).
const std::vector<std::string> UTF8_LINES = {"Gr\xc3\xbc\xc3\x9f\x65 aus K\xc3\xb6ln", "Preis: 12 \xe2\x82\xac",
                                             "\xc5\x81\xc3\xb3\x64\xc5\xba", "caf\xc3\xa9 \xe2\x98\x83"};
const char OWN_DOMAIN[] = "@office.example";

// make_mail_network - the mail system's folders and fake, and the network
// names the aliases choose from
void make_mail_network(Maker& m)
{
    office_check::make_mail_system(m.dir);
    m.accounts = parts::some(m, MAIL_NAMES, 3, 6);
}

// ascii_line - the first line of TEXT, cut at a blank to at most 60
// bytes: what the stored message must hold
std::string ascii_line(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > 60)
        line = line.substr(0, line.rfind(' ', 60));
    return line;
}

// quoted_printable - TEXT (lines ended by "\n") encoded so: "=" and bytes
// past ASCII as =XX, lines longer than 70 broken by soft line breaks
std::string quoted_printable(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    size_t column = 0;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += '\n';
            column = 0;
            continue;
        }
        std::string piece = (c == '=' || c >= 0x80) ? std::string{'=', digits[c >> 4], digits[c & 15]}
                                                    : std::string(1, static_cast<char>(c));
        if (column + piece.size() > 70) {
            out += "=\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

// base64 - TEXT encoded so, in lines of 76
std::string base64(const std::string& text)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t column = 0;
    for (size_t i = 0; i < text.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size())
            n |= static_cast<unsigned>(static_cast<unsigned char>(text[i + 1])) << 8;
        if (i + 2 < text.size())
            n |= static_cast<unsigned char>(text[i + 2]);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < text.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < text.size() ? digits[n & 63] : '=';
        column += 4;
        if (column >= 76) {
            out += '\n';
            column = 0;
        }
    }
    return column ? out + "\n" : out;
}

// Body - the MIME headers and body of one mail
struct Body {
    std::string headers, body;
    bool has_text = true;
};

// mail_body - TEXT (UTF-8, lines ended by "\n") as one of the forms mail
// comes in: plain, quoted-printable, base64, a multipart with a plain and
// an HTML part, a multipart with an attachment, or HTML alone
Body mail_body(Maker& m, const std::string& text)
{
    const std::string utf8 = "Content-Type: text/plain; charset=UTF-8\n";
    int roll = m.pick(1, 100);
    if (roll <= 35)
        return {"", text};
    if (roll <= 50)
        return {"MIME-Version: 1.0\n" + utf8 + "Content-Transfer-Encoding: quoted-printable\n", quoted_printable(text)};
    if (roll <= 65)
        return {"MIME-Version: 1.0\n" + utf8 + "Content-Transfer-Encoding: base64\n", base64(text)};
    if (roll <= 80)
        return {"MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"=b1\"\n",
                "--=b1\n" + utf8 + "Content-Transfer-Encoding: quoted-printable\n\n" + quoted_printable(text) +
                    "--=b1\nContent-Type: text/html; charset=UTF-8\n\n<p>the same</p>\n--=b1--\n"};
    if (roll <= 90)
        return {"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b2\n",
                "--b2\n" + utf8 + "\n" + text +
                    "--b2\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n" +
                    base64("\x01\x02 binary\n") + "--b2--\n"};
    Body html{"MIME-Version: 1.0\nContent-Type: text/html; charset=UTF-8\n", "<p>" + text + "</p>\n"};
    html.has_text = false;
    return html;
}

// detail_of - remote user NAME as a "+" detail: the blank a dot, now and
// then in small letters
std::string detail_of(Maker& m, const std::string& name)
{
    std::string d = name;
    std::replace(d.begin(), d.end(), ' ', '.');
    if (m.chance(15))
        std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return d;
}

// automatic_header - what makes a mail automatic, as headers ("" none);
// EMPTY_SENDER set when it is an empty envelope sender instead
std::string automatic_header(Maker& m, bool& empty_sender)
{
    empty_sender = false;
    if (!m.chance(18))
        return "";
    switch (m.pick(0, 2)) {
    case 0:
        return "Auto-Submitted: auto-replied\n";
    case 1:
        return "Precedence: bulk\n";
    default:
        empty_sender = true;
        return "";
    }
}

// One mail's recipient: whom it is for and how that is said.
struct Recipient {
    std::string detail;    // "+" detail of the address ("" none)
    std::string control;   // control line on the first body line ("" none)
    std::string user;      // the listed remote user it reaches, "" when none
};

Recipient recipient(Maker& m, const std::string& subj)
{
    int roll = m.pick(1, 100);
    bool listed = !m.listed.empty() && m.kind != Kind::failures_only;
    if (roll <= 35 && listed) {
        std::string user = m.one_of(m.listed);
        return {detail_of(m, user), "", user};
    }
    if (roll <= 50 && listed) {
        std::string user = m.one_of(m.listed);
        return {"", parts::control_line(m, user, subj), user};
    }
    if (roll <= 70)
        return {detail_of(m, parts::unlisted_name(m)), "", ""};
    if (roll <= 80)
        return {"", parts::control_line(m, parts::unlisted_name(m), subj), ""};
    return {"", "", ""};
}

// mail_name - the Maildir's unique name of mail I, and in cur its flags
std::string mail_name(Maker& m, int i, bool in_cur)
{
    std::string name = std::to_string(1766000000 + i * 7) + ".M" + std::to_string(100 + i) + "P" +
                       std::to_string(4000 + i) + ".mailhost";
    if (in_cur)
        name += m.chance(70) ? ":2,S" : m.chance(50) ? ":2,RS" : ":2,";
    return name;
}

// maildir_mails - COUNT mails delivered to the gateway, their facts in
// OFFICE; the envelope senders they name
std::vector<std::string> maildir_mails(Maker& m, int count, RandomOffice& office)
{
    std::vector<std::string> return_paths;
    for (int i = 0; i < count; ++i) {
        const Person& from = PEOPLE[static_cast<size_t>(m.pick(0, static_cast<int>(PEOPLE.size()) - 1))];
        std::string subj = parts::subject(m);
        Recipient to = recipient(m, subj);
        std::string words = parts::message_text(m);
        std::string text = words + (m.chance(40) ? m.one_of(UTF8_LINES) + "\n" : "");
        if (!to.control.empty()) {
            std::string line = to.control;
            line.erase(line.find_last_not_of("\r\n") + 1);
            text = line + "\n" + text;
        }
        Body body = mail_body(m, text);
        bool empty_sender = false;
        std::string automatic = automatic_header(m, empty_sender);
        std::string return_path = empty_sender ? ""
                                  : m.kind == Kind::failures_only || m.chance(5) ? "-oQ@elsewhere.example"
                                  : m.chance(15)                                 ? "bounces@lists.example"
                                                                                 : from.address;
        std::string delivered = "postgate" + (to.detail.empty() ? "" : "+" + to.detail) + OWN_DOMAIN;
        std::string subject_header = m.chance(20) ? "=?UTF-8?Q?" + subj.substr(0, subj.find(' ')) + "_=C3=A9t=C3=A9?="
                                                  : subj;
        std::string mail = "Return-Path: <" + return_path + ">\nDelivered-To: " + delivered + "\nFrom: " +
                           (from.written.empty() ? from.address : from.written + " <" + from.address + ">") +
                           "\nTo: " + delivered + "\nSubject: " + subject_header + "\nMessage-ID: <" +
                           std::to_string(i) + "." + std::to_string(m.subjects) + "@elsewhere.example>\n" +
                           automatic + body.headers + "\n" + body.body;
        bool in_cur = m.chance(30);
        std::string place = std::string(in_cur ? "cur/" : "new/") + mail_name(m, i, in_cur);
        testkit::write_file(m.path("Maildir/" + place), mail);
        office.maildir[place] = MailFacts{from.stored.substr(0, 31), body.has_text ? to.user : "", ascii_line(words)};
        return_paths.push_back(return_path);
    }
    return return_paths;
}

// refuse_some - in an office of kind refusing_sendmail, sendmail fails
// for two to four of the addresses the run may hand mail to (never the
// operator's, whose report tells of the failures): the alias file's,
// deadletter and the envelope senders of RETURN_PATHS, each with a status
// of its own; the fake reads them from the file "refused"
void refuse_some(Maker& m, const std::vector<std::string>& return_paths, RandomOffice& office)
{
    std::vector<std::string> pool = {"deadletter"};
    const std::string aliases = testkit::read_if_any(m.path("alias.dat"));
    for (const std::string& a : m.accounts)
        if (a != m.sysop && aliases.find(a) != std::string::npos)
            pool.push_back(a);
    for (const std::string& a : return_paths)
        if (!a.empty() && a[0] != '-' && std::find(pool.begin(), pool.end(), a) == pool.end())
            pool.push_back(a);
    const std::vector<int> statuses = {1, 67, 69, 75, 78};
    std::string text;
    for (const std::string& address : parts::some(m, pool, 2, 4)) {
        int status = statuses[static_cast<size_t>(m.pick(0, static_cast<int>(statuses.size()) - 1))];
        office.refused[address] = status;
        text += address + " " + std::to_string(status) + "\n";
    }
    testkit::write_file(m.path("refused"), text);
}

// break_mail_start_up - now and then an office in which the run stops at
// start-up: no alias file, no message file, a Maildir without cur, a
// sendmail that can't be run
std::string break_mail_start_up(Maker& m)
{
    switch (m.pick(0, 3)) {
    case 0:
        parts::remove_file(m.path("alias.dat"));
        return "no alias file";
    case 1:
        parts::remove_file(m.path("pcplus.msg"));
        return "no message file";
    case 2:
        for (const std::string& name : testkit::list_dir(m.path("Maildir/cur")))
            parts::remove_file(m.path("Maildir/cur/" + name));
        if (rmdir(m.path("Maildir/cur").c_str()) != 0)
            throw std::runtime_error("making a random office: can't remove Maildir/cur");
        return "no Maildir/cur";
    default:
        if (chmod(m.path("fake-sendmail").c_str(), 0644) != 0)
            throw std::runtime_error("making a random office: can't chmod fake-sendmail");
        return "sendmail not executable";
    }
}

}  // namespace

Kind mail_kind_of(unsigned seed)
{
    Kind kind = kind_of(seed);
    return kind == Kind::no_net ? Kind::refusing_sendmail : kind;
}

RandomOffice make_random_mail_office(unsigned seed, const std::string& dir)
{
    Maker m;
    m.rng.seed(seed);
    m.dir = dir;
    m.kind = mail_kind_of(seed);
    m.env_for = [](const std::string& d) { return office_check::mail_system_env(d); };
    m.env = m.env_for(dir);
    m.untakeable = UNSENDABLE;
    RandomOffice office;
    office.kind = m.kind;
    office.mail_system = true;
    make_mail_network(m);
    m.remote = parts::remote_names(m, m.pick(4, 9));
    parts::make_recipients(m);
    parts::make_alias_file(m);
    parts::make_user_list(m);
    int messages = parts::sendable(m);
    if (m.kind == Kind::full_store) {
        office.note = parts::make_full_store(m, messages);
    } else {
        parts::leave_messages(m, messages + m.pick(0, 3));
        parts::set_status_bits(m, static_cast<size_t>(messages));
    }
    for (const char* name : {"pcplus.hdr", "pcplus.msg"})
        if (!testkit::exists(m.path(name)))
            testkit::write_file(m.path(name), "");
    std::vector<std::string> return_paths = maildir_mails(m, m.pick(m.kind == Kind::open_journal ? 2 : 0, 7), office);
    if (m.kind == Kind::refusing_sendmail)
        refuse_some(m, return_paths, office);
    if (m.kind == Kind::damaged_store)
        office.note = parts::damage_store(m);
    if (m.kind == Kind::open_journal)
        office.note = parts::kill_a_run(m);
    if (m.kind == Kind::ordinary && m.chance(12))
        office.note = break_mail_start_up(m);
    office.options = parts::run_options(m);
    return office;
}

}  // namespace random_office
