// Bytes from outside are shown, never obeyed, end to end on the built
// programs: names, subjects, control-line fields, a queue comment, user
// list lines, alias lines and account names that carry terminal escapes
// (a title change, a clear screen, cursor-up-and-erase), DEL, a CR in the
// middle and a CP437 letter go through every program that prints them.
// No output holds a control byte but the program's own line ends (and the
// tabs of its own layout); each field shows in caret form with the CP437
// letter as it is; what is stored or mailed keeps its bytes.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gatectl_office.h"
#include "testkit.h"
#include "text_rules.h"

using gatectl_office::gatectl;
using gatectl_office::must;
using gatectl_office::tool;
using testkit::header_record;
using testkit::header_records;
using testkit::Office;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

namespace {

const std::string OSC_TITLE = "\x1b]0;x\x07";
const std::string CLEAR = "\x1b[2J";
const std::string UP_ERASE = "\x1b[1A\x1b[2K";

// A text of 28 bytes with every kind of hostile byte, short enough for
// any header field, control-line field or comment.
const std::string HOSTILE = "A" + OSC_TITLE + "B" + CLEAR + "C" + UP_ERASE + "D\x7f" "E\rF\x82G";
const std::string HOSTILE_SHOWN = "A^[]0;x^GB^[[2JC^[[1A^[[2KD^?E^MF\x82G";
// The same for a control-line field: the spool file is read as DOS text,
// in which a CR is no byte of the line.
const std::string LINE_HOSTILE = "A" + OSC_TITLE + "B" + CLEAR + "C" + UP_ERASE + "D\x7f" "EF\x82G";
const std::string LINE_HOSTILE_SHOWN = "A^[]0;x^GB^[[2JC^[[1A^[[2KD^?EF\x82G";
// A network sender, 13 bytes, as a queue entry's user field holds it.
const std::string SENDER = OSC_TITLE + CLEAR + "\x7f\r\x82";
const std::string SENDER_SHOWN = "^[]0;x^G^[[2J^?^M\x82";
// A remote user the user list holds: two words, no ";" in them.
const std::string REMOTE = "Pat F" + UP_ERASE + CLEAR + "\x7f\x82ld";
const std::string REMOTE_STORED = "PAT F" + UP_ERASE + CLEAR + "\x7f\x82LD";
const std::string REMOTE_SHOWN = "PAT F^[[1A^[[2K^[[2J^?\x82LD";
// A user list line with two fields only, which gatectl check names.
const std::string SHORT_USER_LINE = "NO" + CLEAR + UP_ERASE + "\x7f\rX;FIELD";
const std::string SHORT_USER_LINE_SHOWN = "NO^[[2J^[[1A^[[2K^?^MX;FIELD";
// An alias line whose network user can't be given to net.
const std::string ALIAS_USER = "k" + CLEAR + "x";
const std::string ALIAS_USER_SHOWN = "k^[[2Jx";

constexpr size_t QE_BYTES = 162;        // one queue entry
constexpr size_t QE_USER_AT = 61;       // its user field
constexpr size_t QE_USER_BYTES = 16;

// strays - the control bytes of OUT that are not among OWN (the bytes the
// program writes between its own lines and fields), as "\xNN at I"
std::string strays(const std::string& out, const std::string& own)
{
    std::string found;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if ((c < 0x20 || c == 0x7f) && own.find(static_cast<char>(c)) == std::string::npos) {
            char text[40];
            std::snprintf(text, sizeof text, "\\x%02x at %zu; ", c, i);
            found += text;
        }
    }
    return found;
}

// without_crlf - TEXT with each CR LF, the line end of a DOS text file, as LF
std::string without_crlf(std::string text)
{
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

// set_queue_user - the user field of queue slot SLOT made USER, as a
// network user who can write the queue file would make it
void set_queue_user(const Office& o, size_t slot, const std::string& user)
{
    const std::string queue_path = o.root + "/MAILSRV/QUEUE";
    std::string queue = read_file(queue_path);
    ASSERT_GE(queue.size(), (slot + 1) * QE_BYTES);
    std::string field = user;
    field.resize(QE_USER_BYTES, '\0');
    queue.replace(slot * QE_BYTES + QE_USER_AT, QE_USER_BYTES, field);
    write_file(queue_path, queue);
}

// queue_mail - TEXT queued for sysop with COMMENT, as the machine's login
void queue_mail(const Office& o, const std::string& text, const std::string& comment)
{
    write_file(o.path("mail.txt"), text);
    must(o, "net", {"mail", "mail.txt", "\\\\MAILSRV", "sysop", comment});
    std::remove(o.path("mail.txt").c_str());
}

// hostile_office - every outside field carries the hostile bytes: a remote
// message whose recipient, sender and subject are HOSTILE (a dead letter),
// one for a name whose alias line names ALIAS_USER; network mail from
// SENDER to REMOTE with subject and comment HOSTILE (delivered), mail for
// the remote user HOSTILE (bounced), and mail from SENDER for a name the
// list lacks (its bounce can't be mailed); a user list line with two fields
void hostile_office(const Office& o)
{
    for (const char* name : {"sysop", "kim", "deadletter"})
        must(o, "net", {"account", "\\\\MAILSRV", name});
    write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim Kim Lane\r\n" + ALIAS_USER + " K.Esc\r\n");
    write_file(o.path("pcplus.usr"), "F" + UP_ERASE + CLEAR + "\x7f\x82LD;PAT;x\r\n" + SHORT_USER_LINE + "\r\n");
    write_file(o.path("pcplus.hdr"),
               header_record({1, 0, 7, 0, HOSTILE, HOSTILE, HOSTILE, "12/21/26", "14:07:09"}) +
                   header_record({2, 7, 4, 0, "K.Esc", "Pat Field", "Hi", "12/21/26", "14:07:09"}));
    write_file(o.path("pcplus.msg"), "Hello.\rHi.\r");
    queue_mail(o, "!remote!n!" + REMOTE + "!" + LINE_HOSTILE + "!\r\nHi there.\r\n", HOSTILE);
    queue_mail(o, "!remote!n!" + LINE_HOSTILE + "!Lost!\r\nAnyone?\r\n", "for nobody");
    queue_mail(o, "!remote!n!Chris Doe!Hello!\r\nThere?\r\n", "for Chris");
    set_queue_user(o, 0, SENDER);
    set_queue_user(o, 2, SENDER);
}

// Shown - one output of one program, the bytes it may write of its own,
// and the shown forms that must stand in it
struct Shown {
    std::string label;
    std::string out;
    std::string own;
    std::vector<std::string> want;
};

// expect_shown - no stray control byte in each output, and each shown form there
void expect_shown(const std::vector<Shown>& rows)
{
    for (const Shown& r : rows) {
        EXPECT_EQ("", strays(r.out, r.own)) << r.label << ":\n" << visible(r.out);
        for (const std::string& want : r.want)
            EXPECT_NE(std::string::npos, r.out.find(want))
                << r.label << ": want " << visible(want) << " in:\n" << visible(r.out);
    }
}

// net_listing - `net queue` of the office's mail server
std::string net_listing(const Office& o) { return tool(o, "net", {"queue", "\\\\MAILSRV"}).out; }

// spool_where - the spool bytes of the queue entry whose field COLUMN of
// the listing (5 addressee, 6 comment) is VALUE; "" when there is none
std::string spool_where(const Office& o, size_t column, const std::string& value)
{
    for (const std::string& line : gatectl_office::lines_of(net_listing(o))) {
        std::vector<std::string> f;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            f.push_back(line.substr(start, tab - start));
        f.push_back(line.substr(start));
        if (f.size() > 6 && f[column] == value)
            return tool(o, "net", {"type", "\\\\MAILSRV", f[1]}).out;
    }
    return "";
}

}  // namespace

TEST(OutsideBytes, ShownGivesEachControlByteInCaretFormAndKeepsTheRest)
{
    const struct {
        const char* label;
        std::string text, want;
    } rows[] = {
        {"plain", "Kim Lane", "Kim Lane"},
        {"NUL", std::string("a\0b", 3), "a^@b"},
        {"line ends and tab", "a\r\n\tb", "a^M^J^Ib"},
        {"ESC, BEL and the last control byte", "\x1b\x07\x1f", "^[^G^_"},
        {"DEL", "\x7f", "^?"},
        {"blank and tilde stay", " ~", " ~"},
        {"bytes above 127 stay", "\x80\x82\xff", "\x80\x82\xff"},
        {"caret form is shown as it is", "^[", "^["},
    };
    for (const auto& r : rows)
        EXPECT_EQ(visible(r.want), visible(shown(r.text))) << r.label;
}

TEST(OutsideBytes, EveryProgramShowsThemInCaretFormBeforeTheRun)
{
    Office o;
    hostile_office(o);
    const std::string hdr = read_file(o.path("pcplus.hdr"));
    const std::string queue = read_file(o.root + "/MAILSRV/QUEUE");
    const std::string quoted_hostile = "\"" + HOSTILE_SHOWN + "\"";
    const std::string quoted_sender = "\"" + SENDER_SHOWN + "\"";
    expect_shown({
        {"gatectl queue", gatectl(o, {"queue"}).out, "\n",
         {"to " + quoted_hostile + " from " + quoted_hostile + " re " + quoted_hostile,
          "from " + quoted_sender + " to remote user \"Pat F^[[1A^[[2K^[[2J^?\x82ld\" re \"" + LINE_HOSTILE_SHOWN + "\"",
          "to remote user \"" + LINE_HOSTILE_SHOWN + "\" re \"Lost\""}},
        {"gatectl dry-run", gatectl(o, {"dry-run", "-n", "-r"}).out, "\n",
         {"remote   #1 for " + quoted_hostile + ": no alias, dead letter",
          "receipt for " + quoted_hostile + " stored",
          "network user \"" + ALIAS_USER_SHOWN + "\" can't be given to net",
          "from " + quoted_sender + " for \"Pat F^[[1A^[[2K^[[2J^?\x82ld\": store as message",
          "for \"" + REMOTE_SHOWN + "\"",
          "for \"" + LINE_HOSTILE_SHOWN + "\": bounce"}},
        {"gatectl check", gatectl(o, {"check", "-n"}).out, "\n",
         {"pcplus.usr line 2: \"" + SHORT_USER_LINE_SHOWN + "\" has no third field",
          "network user \"" + ALIAS_USER_SHOWN + "\" holds a double quote or a control character"}},
        {"gatectl lookup", gatectl(o, {"lookup", "K.Esc"}).out, "\n",
         {"line:      3: " + ALIAS_USER_SHOWN + " K.Esc",
          "network user \"" + ALIAS_USER_SHOWN + "\" can't be given to net"}},
        {"net queue", net_listing(o), "\t\n", {"\t" + SENDER_SHOWN + "\tsysop\t" + HOSTILE_SHOWN + "\t"}},
        {"hostmail list", tool(o, "hostmail", {"list"}).out, "\n",
         {HOSTILE_SHOWN + "  " + HOSTILE_SHOWN + "  " + HOSTILE_SHOWN}},
        {"hostmail read", tool(o, "hostmail", {"read", "1"}).out, "\n",
         {"From:    " + HOSTILE_SHOWN + "\n", "To:      " + HOSTILE_SHOWN + "\n",
          "Subject: " + HOSTILE_SHOWN + "\n"}},
    });
    // Looking changes nothing.
    EXPECT_EQ(visible(hdr), visible(read_file(o.path("pcplus.hdr"))));
    EXPECT_EQ(visible(queue), visible(read_file(o.root + "/MAILSRV/QUEUE")));
}

TEST(OutsideBytes, TheRunShowsThemOnScreenAndInTheReportAndStoresAndMailsThemAsTheyAre)
{
    Office o;
    hostile_office(o);
    testkit::Run run = testkit::run_at("2026-12-21 14:07:09", testkit::bin("postgate"), {"-n", "-r"}, o.dir, o.env());
    // The alias line's user and the sender of the third mail can't be given to net.
    EXPECT_EQ(75, run.status) << run.out << run.err;
    const std::string report = spool_where(o, 6, "POSTGATE Status");
    ASSERT_NE("", report) << net_listing(o);
    const std::string quoted_hostile = "\"" + HOSTILE_SHOWN + "\"";
    expect_shown({
        {"postgate screen", run.out, "\n",
         {"\n To: " + HOSTILE_SHOWN + "\n", "\n Fr: " + HOSTILE_SHOWN + "\n", "\n Re: " + HOSTILE_SHOWN + "\n"}},
        {"postgate errors", run.err, "\n", {}},
        {"status report", without_crlf(report), "\n\t",
         {"Message for " + quoted_hostile + " sent to \"DEADLETTER\"",
          "to network user \"" + ALIAS_USER_SHOWN + "\"",
          "Forward net mail from \"" + SENDER_SHOWN + "\" to remote user \"" + REMOTE_SHOWN + "\"",
          "user \"" + LINE_HOSTILE_SHOWN + "\" because remote user name is not in",
          "Could not mail the bounce to net user \"" + SENDER_SHOWN + "\""}},
        {"net queue after", net_listing(o), "\t\n", {"\t" + SENDER_SHOWN + "\tsysop\tfor Chris\t"}},
        {"gatectl queue after", gatectl(o, {"queue"}).out, "\n", {"from \"" + SENDER_SHOWN + "\" to remote user"}},
        {"hostmail list after", tool(o, "hostmail", {"list"}).out, "\n",
         {SENDER_SHOWN + " ", REMOTE_SHOWN + " ", LINE_HOSTILE_SHOWN}},
    });

    // The store keeps every byte: the remote message's fields, the receipt
    // addressed to its sender with the fields in its text, and the network
    // mail with its sender, recipient and subject.
    std::vector<testkit::HeaderRecord> recs = header_records(read_file(o.path("pcplus.hdr")));
    ASSERT_EQ(4u, recs.size());
    EXPECT_EQ(visible(HOSTILE), visible(recs[0].recip));
    EXPECT_EQ(visible(HOSTILE), visible(recs[0].sender));
    EXPECT_EQ(visible(HOSTILE), visible(recs[0].subj));
    EXPECT_EQ(visible(HOSTILE), visible(recs[2].recip)) << "the receipt";
    const std::string msg = read_file(o.path("pcplus.msg"));
    const std::string receipt = msg.substr(recs[2].offset, recs[2].len);
    EXPECT_EQ(0u, receipt.find("Your mail message to \"" + HOSTILE + "\" regarding \"" + HOSTILE + "\" was forwarded\r"))
        << visible(receipt);
    EXPECT_EQ(visible(REMOTE_STORED), visible(recs[3].recip));
    EXPECT_EQ(visible(SENDER), visible(recs[3].sender));
    EXPECT_EQ(visible(LINE_HOSTILE), visible(recs[3].subj));
    EXPECT_EQ("Hi there.\r", msg.substr(recs[3].offset, recs[3].len));

    // What is mailed keeps them too: the dead letter's heading lines and
    // the bounce's text.
    const std::string dead = spool_where(o, 5, "deadletter");
    EXPECT_NE(std::string::npos, dead.find("\r\n To: " + HOSTILE + "\r\n Fr: " + HOSTILE + "\r\n Re: " + HOSTILE))
        << visible(dead);
    const std::string bounce = spool_where(o, 6, "Mail Address Error");
    EXPECT_NE(std::string::npos, bounce.find("to remote user \"" + LINE_HOSTILE + "\"\r\n")) << visible(bounce);
}

TEST(OutsideBytes, TheJournalViewShowsInCaretFormAndHostileLeftoversNotAtAll)
{
    Office o;
    hostile_office(o);
    auto hex = [](const std::string& text) {
        std::string out;
        char byte[3];
        for (unsigned char c : text) {
            std::snprintf(byte, sizeof byte, "%02x", c);
            out += byte;
        }
        return out;
    };
    // A bounce of unknown outcome, from SENDER for the remote user HOSTILE.
    write_file(o.path("POSTGATE.JNL"), "B 99 " + hex("\\MAIL\\00000063.SPL") + " " + hex(SENDER) +
                                           " 23958 28898 " + hex("MAILSRV") + " " + hex(HOSTILE) + "\n");
    // A file left in the office folder that looks like a temporary file
    // but holds control bytes: no run removes it, so the dry run does not
    // name it, and its bytes never reach the screen.
    write_file(o.path("PG" + CLEAR + "\x07x.TMP"), "");
    const std::string line = "from \"" + SENDER_SHOWN + "\" for remote user \"" + HOSTILE_SHOWN + "\": bounce";
    const std::string dry = gatectl(o, {"dry-run", "-n"}).out;
    expect_shown({
        {"gatectl queue", gatectl(o, {"queue"}).out, "\n", {"journal  network mail 99 (queued", line}},
        {"gatectl dry-run", dry, "\n", {"journal:  network mail 99 (queued", line}},
    });
    EXPECT_EQ(std::string::npos, dry.find("start-up: remove")) << visible(dry);
}

TEST(OutsideBytes, RollcallShowsASkippedAccountNameInCaretForm)
{
    testkit::Scratch s;
    std::string accounts;
    for (const std::string& name : {std::string("kim"), HOSTILE, std::string("de\x7fl\x82")}) {
        std::string record = name;
        record.resize(128, '\0');
        accounts += record;
    }
    write_file(s.path("ACCOUNTS"), accounts);
    testkit::Run r = testkit::run(testkit::bin("rollcall"), {"alias.dat", "ACCOUNTS"}, s.dir);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    expect_shown({{"rollcall", r.out, "\n",
                   {"\nROLL-CALL: Account name \"" + HOSTILE_SHOWN +
                    "\" holds a control byte; no line is written for it\n"}}});
    // The names it can find again go into the alias file as they are.
    EXPECT_EQ(visible("kim \r\nde\x7fl\x82 \r\n"), visible(read_file(s.path("alias.dat"))));
}
