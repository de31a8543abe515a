// The office's mail system as the network, end to end with a fake
// sendmail and a Maildir: the settings refused at start-up, what a
// forwarded message, a bounce and the report are handed to sendmail as,
// network mail stored from the Maildir (the "+" detail, MIME decoded,
// CP437), bounces that can't loop, and mail past its lifetime returned as
// a bounce is (automatic mail removed unanswered).
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gatectl_office.h"
#include "mail_system_office.h"
#include "testkit.h"

using mailsystem::Handed;
using mailsystem::mail_for;
using mailsystem::MailSystemOffice;
using testkit::visible;
using testkit::write_file;

namespace {

// header - the value of header NAME in MESSAGE ("" when none)
std::string header(const std::string& message, const std::string& name)
{
    // The leading newline makes the name match only at the start of a line, so "To" is not found
    // inside "Reply-To". The first match wins, which puts the header block ahead of the same text
    // further down.
    size_t at = message.find("\n" + name + ": ");
    // The first header has no newline before it, so the search above can't see it. Testing the
    // start of the message covers that case, and it takes precedence over a later match.
    if (message.compare(0, name.size() + 2, name + ": ") == 0)
        at = 0;
    else if (at == std::string::npos)
        return "";
    else
        ++at;
    // For "To" in "From: a\nTo: b\n" the newline is at 7, the name begins at 8, and adding the
    // name's 2 characters and the 2 of ": " gives 12, where "b" stands.
    at += name.size() + 2;
    // When the value ends the message without a newline, the count becomes huge and substr stops
    // at the end of the string. A folded header gives only its first line.
    return message.substr(at, message.find('\n', at) - at);
}

// MESSAGE must hold an empty line: the first one is taken as the end of the headers, and empty
// lines after it belong to the body.
std::string body_of(const std::string& message) { return message.substr(message.find("\n\n") + 2); }

}  // namespace

TEST(MailSystemStartUp, EachWrongSettingIsOneLineAndStatus1)
{
    // One office serves all the cases. That works because a refused run must leave nothing behind,
    // which the check after the loop confirms for all of them together.
    MailSystemOffice o;
    o.with_users();
    write_file(o.path("plain"), "");
    // The link leads to the office's own Maildir, so being a link is the one thing that sets this
    // setting apart from the good one.
    ASSERT_EQ(symlink(o.maildir.c_str(), o.path("linked").c_str()), 0);
    struct Case {
        std::vector<std::string> env;
        std::string line;
    };
    const std::string md = o.maildir;
    // Each entry overrides one setting of an office that is otherwise in order. An entry without
    // "=" stands for a setting that is not set at all, as its expected line says.
    const std::vector<Case> cases = {
        {{"POSTGATE_TRANSPORT=smtp"}, "POSTGATE_TRANSPORT \"smtp\" can't be used: it must be net or sendmail"},
        // A control byte of a setting is shown, never sent to the terminal.
        {{"POSTGATE_TRANSPORT=\x1b[2J"}, "POSTGATE_TRANSPORT \"^[[2J\" can't be used: it must be net or sendmail"},
        {{"POSTGATE_SENDMAIL=sendmail"}, "POSTGATE_SENDMAIL \"sendmail\" can't be used: it is not an absolute path"},
        {{"POSTGATE_SENDMAIL=" + o.path("plain")},
         "POSTGATE_SENDMAIL \"" + o.path("plain") + "\" can't be used: it is not a program this user may run"},
        {{"POSTGATE_ADDRESS"}, "POSTGATE_ADDRESS \"\" can't be used: it is not set"},
        {{"POSTGATE_ADDRESS=postgate"},
         "POSTGATE_ADDRESS \"postgate\" can't be used: it is not one address of the form name@domain"},
        {{"POSTGATE_ADDRESS=post+gate@office.example"},
         "POSTGATE_ADDRESS \"post+gate@office.example\" can't be used: it holds a character other than letters, "
         "digits and \".-_\""},
        {{"POSTGATE_MAILDIR"}, "POSTGATE_MAILDIR \"\" can't be used: it is not set"},
        {{"POSTGATE_MAILDIR=Maildir"}, "POSTGATE_MAILDIR \"Maildir\" can't be used: it is not an absolute path"},
        {{"POSTGATE_MAILDIR=" + o.path("linked")}, "POSTGATE_MAILDIR \"" + o.path("linked") + "\" can't be used: it is a link"},
        {{"POSTGATE_MAILDIR=" + o.path("plain")}, "POSTGATE_MAILDIR \"" + o.path("plain") + "\" can't be used: it is not a folder"},
        {{"POSTGATE_MAILDIR=" + md + "/new"}, "POSTGATE_MAILDIR \"" + md + "/new\" can't be used: it has no folder new"},
    };
    for (const Case& c : cases) {
        testkit::Run r = o.run_gate({"-q"}, c.env);
        EXPECT_EQ(r.status, 1) << c.line;
        // The line is looked for on standard output, with its prefix and its newline, so a longer
        // message that merely starts the same way would not match.
        EXPECT_NE(r.out.find("POSTGATE: " + c.line + "\n"), std::string::npos) << r.out;
        EXPECT_TRUE(o.handed().empty());
    }
    // Nothing was written: no journal, no report, no temporary file.
    EXPECT_TRUE(o.leftovers().empty());
}

TEST(MailSystemStartUp, TheLanLoginIsNotNeeded)
{
    MailSystemOffice o;
    o.with_users();
    // An empty LOGINS records no login for anyone, so a run that still depended on one could not
    // end with 0 here.
    write_file(o.root + "/LOGINS", "");
    testkit::Run r = o.run_gate({"-q", "-n"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(MailSystemRemoteToNetwork, AMessageIsHandedToSendmailWithReplyToTheRemoteUser)
{
    MailSystemOffice o;
    o.with_users("kim@office.example kim\r\n");
    // 0x81 and 0x9B are CP437's u-umlaut and cent sign.
    o.leave("Sam Smith", "KIM", "Price \x9B", "Gr\x81\x65tings\rsecond line\r");
    testkit::Run r = o.run_gate({"-q"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<Handed> h = o.handed();
    ASSERT_EQ(h.size(), 2u);   // the message, then the report
    // The recorded arguments leave out the program's name, so index 2 is the envelope sender and
    // the last one is the recipient. "--" ends the options, so what follows can't be read as one,
    // and "-i" keeps a line with a lone dot from ending the message.
    EXPECT_EQ(h[0].argv, (std::vector<std::string>{"-i", "-f", "postgate+Sam.Smith@office.example", "--",
                                                   "kim@office.example"}));
    const std::string& m = h[0].message;
    EXPECT_EQ(header(m, "From"), "\"Sam Smith\" <postgate+Sam.Smith@office.example>");
    EXPECT_EQ(header(m, "Reply-To"), "\"Sam Smith\" <postgate+Sam.Smith@office.example>");
    EXPECT_EQ(header(m, "To"), "kim@office.example");
    // A header may carry only ASCII, and the subject left above holds 0x9B, so it has to go out as
    // an encoded word. The body needs no such form, as its charset is declared in Content-Type.
    EXPECT_EQ(header(m, "Subject"), "=?UTF-8?B?UHJpY2UgwqI=?=");
    EXPECT_EQ(header(m, "Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(header(m, "MIME-Version"), "1.0");
    // header() gives "" for a header that is absent, so this says that a forwarded message is not
    // marked as automatic, unlike a bounce.
    EXPECT_EQ(header(m, "Auto-Submitted"), "");
    EXPECT_NE(header(m, "Date"), "");
    // The text the LAN network would carry, in UTF-8; hostmail's clock ran.
    const std::string body = body_of(m);
    const std::string head = "\n To: KIM\n Fr: Sam Smith\n Re: Price \xC2\xA2\n\n Message was received on ";
    // The literal is split after \xBC because a hex escape takes every hex digit that follows it,
    // and the "e" of "etings" is one.
    const std::string tail = "\n\nGr\xC3\xBC" "etings\nsecond line\n";
    EXPECT_EQ(visible(body.substr(0, head.size())), visible(head));
    // The time of receipt comes from a running clock, so its value can't be compared. The head is
    // checked from the front and the tail from the back, and this size leaves exactly the 20
    // characters of a date and time between them.
    EXPECT_EQ(body.size(), head.size() + std::string("12/21/26 at 14:07:09").size() + tail.size());
    EXPECT_EQ(visible(body.substr(body.size() - tail.size())), visible(tail));
    // The report goes to the operator from the gateway's own address.
    EXPECT_EQ(h[1].argv, (std::vector<std::string>{"-i", "-f", "postgate@office.example", "--", "operator"}));
    EXPECT_EQ(header(h[1].message, "Subject"), "POSTGATE Status");
}

TEST(MailSystemRemoteToNetwork, AMessageSentAgainHasTheSameMessageId)
{
    MailSystemOffice o;
    o.with_users("kim@office.example kim\r\n");
    o.leave("Sam Smith", "KIM", "again", "text\r");
    ASSERT_EQ(o.run_gate({"-q"}).status, 0);
    // Its forwarded mark taken off, the same record is sent again.
    ASSERT_EQ(o.run_gate({"-q", "-u2"}).status, 0);
    ASSERT_EQ(o.run_gate({"-q"}).status, 0);
    std::vector<std::string> ids;
    // Each run may also hand over a report, so the messages are picked out by their recipient, the
    // last argument.
    for (const Handed& h : o.handed()) {
        if (h.argv.back() == "kim@office.example")
            ids.push_back(header(h.message, "Message-ID"));
    }
    ASSERT_EQ(ids.size(), 2u);
    // Two messages without any Message-ID would both give "" and compare equal, so the first is
    // checked to be there before the two are compared.
    EXPECT_NE(ids[0], "");
    EXPECT_EQ(ids[0], ids[1]);
}

TEST(MailSystemRemoteToNetwork, ANameThatCouldBeAnOptionIsNeverGivenToSendmail)
{
    MailSystemOffice o;
    // The first address begins with "-" and would read as a sendmail option, and the second holds
    // a character that a shell treats as the end of a command. Both users have a message waiting,
    // so both addresses are really tried.
    o.with_users("-oQ/tmp/x kim\r\nbob;rm bob\r\n");
    o.leave("Sam Smith", "KIM", "one", "text\r");
    o.leave("Sam Smith", "BOB", "two", "text\r");
    testkit::Run r = o.run_gate({"-q"});
    // Neither message can be sent, so the run ends with 75 instead of reporting success. The loop
    // below allows a report to the operator and no other mail.
    EXPECT_EQ(r.status, 75);
    for (const Handed& h : o.handed())
        EXPECT_EQ(h.argv.back(), "operator");
}

TEST(MailSystemNetworkToRemote, AMailIsStoredForTheRemoteUserOfItsAddress)
{
    MailSystemOffice o;
    o.with_users();
    // The mail mixes the encodings a sender may use: Q and B encoded words, two charsets within
    // one subject, and a quoted-printable body with a soft line break.
    o.deliver("1.M1P1.host", mail_for("Kim.Lane", "=?UTF-8?Q?J=C3=BCrgen?= <j@elsewhere.example>",
                                     "=?ISO-8859-1?Q?Gr=FC=DFe?= =?UTF-8?B?4oKs?=",
                                     "Zeile eins=\n ist lang\nGr=C3=BC=C3=9Fe =E2=82=AC\n",
                                     "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: "
                                     "quoted-printable\n"));
    testkit::Run r = o.run_gate({"-q", "-n"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<mailoffice::Message> s = o.store();
    ASSERT_EQ(s.size(), 1u);
    // The user comes from the address detail: the dot in "Kim.Lane" becomes a space and the name
    // is stored in capitals.
    EXPECT_EQ(s[0].recip, "KIM LANE");
    EXPECT_EQ(visible(s[0].sender), visible("J\x81rgen"));
    // The blank between two adjacent encoded words is not part of the text, so the two halves of
    // the subject join without a space.
    EXPECT_EQ(visible(s[0].subj), visible("Gr\x81\xE1\x65?"));
    // "=" at the end of a line joins it to the next, so two lines are left of three, each ended by
    // a carriage return in the store. The euro sign (E2 82 AC) has no place in CP437 and becomes
    // "?".
    EXPECT_EQ(visible(s[0].text), visible("Zeile eins ist lang\rGr\x81\xE1\x65 ?\r"));
    EXPECT_TRUE(o.waiting().empty());
    EXPECT_TRUE(o.handed().empty() || o.handed()[0].argv.back() == "operator");
}

TEST(MailSystemNetworkToRemote, AControlLineNamesTheUserWhenTheAddressDoesNotAndSaysPrivate)
{
    MailSystemOffice o;
    o.with_users();
    // Delivered-To has no "+" detail, so the address names no user and the first line of the body
    // has to. The subject field of that line loses to the Subject header, and the line itself is
    // not stored with the text.
    std::string mail = "Return-Path: <ann@elsewhere.example>\nDelivered-To: postgate@office.example\n"
                       "From: ann@elsewhere.example\nSubject: hello\n\n!remote!p!Kim Lane!ignored!\nthe text\n";
    // The mail is put in cur with the "seen" flag, as a mail reader would leave it: mail that was
    // already opened must be collected like that in new.
    o.deliver("2.M1P1.host:2,S", mail, "cur");
    ASSERT_EQ(o.run_gate({"-q", "-n"}).status, 0);
    std::vector<mailoffice::Message> s = o.store();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].recip, "KIM LANE");
    EXPECT_EQ(s[0].sender, "ann@elsewhere.example");
    EXPECT_EQ(s[0].subj, "hello");
    EXPECT_EQ(s[0].text, "the text\r");
    EXPECT_NE(s[0].status & 1, 0);   // private
    EXPECT_TRUE(o.waiting().empty());
}

TEST(MailSystemNetworkToRemote, AnUnknownUserIsBouncedToTheEnvelopeSenderOnce)
{
    MailSystemOffice o;
    o.with_users();
    // The From address and the envelope sender differ on purpose, so that the recipient of the
    // bounce shows which of the two was used.
    o.deliver("3.M1P1.host", mail_for("Nobody.Here", "Ann <ann@elsewhere.example>", "hi", "text\n", "",
                                      "bounces+ann@elsewhere.example"));
    testkit::Run r = o.run_gate({"-q", "-n"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<Handed> h = o.handed();
    ASSERT_GE(h.size(), 1u);
    // The empty envelope sender is what keeps bounces from looping: a mail system that can't
    // deliver this one has no address to send a further bounce to.
    EXPECT_EQ(h[0].argv, (std::vector<std::string>{"-i", "-f", "", "--", "bounces+ann@elsewhere.example"}));
    EXPECT_EQ(header(h[0].message, "Auto-Submitted"), "auto-replied");
    EXPECT_EQ(header(h[0].message, "References"), "<m1@elsewhere.example>");
    EXPECT_EQ(header(h[0].message, "Subject"), "Mail Address Error");
    // The name is quoted as the address gave it, with the dot turned into a space but not put in
    // capitals as a stored recipient is.
    EXPECT_EQ(body_of(h[0].message), "POSTGATE: Could not forward your mail to remote user \"Nobody Here\"\n"
                                     "\tbecause that user name is not a valid remote user.\n");
    EXPECT_TRUE(o.waiting().empty());
    EXPECT_TRUE(o.store().empty());
}

TEST(MailSystemNetworkToRemote, MailThatCantBeStoredIsBouncedWithItsReason)
{
    struct Case {
        std::string headers, body, reason;
    };
    // The first mail has only an HTML part. The second has 70000 characters and a newline, 70001
    // bytes, which is over the limit of 65535 that its reason names.
    const std::vector<Case> cases = {
        {"Content-Type: multipart/alternative; boundary=b\n", "--b\nContent-Type: text/html\n\n<p>x</p>\n--b--\n",
         "it has no plain-text part"},
        {"", std::string(70000, 'x') + "\n", "the text comes to more than the 65535 bytes a message can hold"},
    };
    for (const Case& c : cases) {
        MailSystemOffice o;
        o.with_users();
        o.deliver("4.M1P1.host", mail_for("Kim.Lane", "Ann <ann@elsewhere.example>", "hi", c.body, c.headers));
        testkit::Run r = o.run_gate({"-q", "-n"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::vector<Handed> h = o.handed();
        ASSERT_GE(h.size(), 1u) << c.reason;
        // Index 2 is the value after "-f", the envelope sender, which is empty for this kind of
        // bounce too.
        EXPECT_EQ(h[0].argv[2], "");
        EXPECT_EQ(body_of(h[0].message), "POSTGATE: Could not forward your mail\n\tbecause " + c.reason + ".\n");
        EXPECT_TRUE(o.waiting().empty());
        EXPECT_TRUE(o.store().empty());
    }
}

TEST(MailSystemNetworkToRemote, AutomaticMailIsReportedAndRemovedButNeverAnswered)
{
    // Each pair is a header block and a label for failures. All of these mails go to an unknown
    // user, which would bring a bounce if the headers did not mark them as automatic.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Auto-Submitted: auto-replied\n", "Auto-Submitted: auto-replied"},
        {"Precedence: bulk\n", "Precedence: bulk"},
        {"Precedence: list\n", "Precedence: list"},
        {[] {
             // Thirty Received headers make the mail look as if it were going round in a loop,
             // where an answer would only feed it.
             std::string r;
             for (int i = 0; i < 30; ++i)
                 r += "Received: from a by b; Mon, 1 Jan 2024 00:00:00 +0000\n";
             return r;
         }(),
         "30 Received headers"},
    };
    for (const auto& c : cases) {
        MailSystemOffice o;
        o.with_users();
        o.deliver("5.M1P1.host", mail_for("Nobody", "Daemon <d@elsewhere.example>", "auto", "x\n", c.first));
        testkit::Run r = o.run_gate({"-q", "-n"});
        EXPECT_EQ(r.status, 0) << r.out;
        // Neither a bounce nor a report may be handed over: removing automatic mail does not by
        // itself make the report due.
        EXPECT_TRUE(o.handed().empty()) << c.second;
        EXPECT_TRUE(o.waiting().empty()) << c.second;
    }
    // An empty envelope sender: the same, and the report says so.
    MailSystemOffice o;
    o.with_users();
    o.deliver("6.M1P1.host", mail_for("Nobody", "MAILER-DAEMON <m@elsewhere.example>", "failure", "x\n", "", ""));
    // A mail for a known user keeps the report due.
    o.deliver("7.M1P1.host", mail_for("Kim.Lane", "Ann <ann@elsewhere.example>", "fine", "x\n"));
    ASSERT_EQ(o.run_gate({"-q", "-n"}).status, 0);
    std::vector<Handed> h = o.handed();
    // Exactly one mail proves that the automatic one got no bounce, since the report accounts for
    // it.
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].argv.back(), "operator");
    EXPECT_NE(h[0].message.find("\tThe mail is automatic (an empty envelope sender), so no bounce is sent; it is "
                                "removed\n"),
              std::string::npos)
        << h[0].message;
    EXPECT_TRUE(o.waiting().empty());
}

// A full store refuses two mails at day 0; at day 6, past the lifetime,
// the one with a sender is returned to its envelope sender with an empty
// envelope sender of its own, the automatic one is removed unanswered,
// and both files and the retry file are gone.
TEST(MailSystemNetworkToRemote, MailPastTheLifetimeIsReturnedOnceAsABounceIs)
{
    MailSystemOffice o;
    o.with_users();
    gatectl_office::store_of(o, 32767, 10);
    o.deliver("1.M1P1.host", mail_for("Kim.Lane", "Ann <ann@elsewhere.example>", "hi", "text\n", "",
                                      "bounces+ann@elsewhere.example"));
    o.deliver("2.M1P1.host", mail_for("Kim.Lane", "Daemon <d@elsewhere.example>", "auto", "x\n",
                                      "Auto-Submitted: auto-replied\n"));
    // The clock is set for each run, so the mails' age is exact: from 21 to 27 December is the 6
    // days that the bounce and the report name below.
    testkit::Run r = o.run_gate({"-q", "-n"}, {}, testkit::Options().at("2026-12-21 14:07:09"));
    ASSERT_EQ(r.status, 75) << r.out << r.err;
    EXPECT_EQ(o.waiting().size(), 2u);
    EXPECT_TRUE(testkit::exists(o.path("POSTGATE.RTY")));
    // The first run may have handed over mail of its own, so what the second run adds is counted
    // and indexed from here.
    const size_t before = o.handed().size();

    r = o.run_gate({"-q", "-n"}, {}, testkit::Options().at("2026-12-27 14:07:09"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<Handed> h = o.handed();
    // Two mails were given up but only one is answered: a return for the automatic one would make
    // the count three.
    ASSERT_EQ(h.size(), before + 2) << "the return and the report";
    EXPECT_EQ(h[before].argv, (std::vector<std::string>{"-i", "-f", "", "--", "bounces+ann@elsewhere.example"}));
    EXPECT_EQ(header(h[before].message, "Auto-Submitted"), "auto-replied");
    EXPECT_EQ(header(h[before].message, "Subject"), "Mail Address Error");
    EXPECT_EQ(body_of(h[before].message), "POSTGATE: Could not forward your mail to remote user \"Kim Lane\"\n"
                                          "\tbecause it could not be stored for 6 days.\n");
    const std::string& report = h[before + 1].message;
    EXPECT_EQ(h[before + 1].argv.back(), "operator");
    EXPECT_NE(report.find("POSTGATE: Mail from net user \"Ann\" for remote user \"Kim Lane\" could "
                          "not be stored for 6 days; returned to its sender\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("POSTGATE: Mail from net user \"Daemon\" for remote user \"Kim Lane\" could "
                          "not be stored for 6 days\n\tThe mail is automatic (Auto-Submitted: auto-replied), so no "
                          "bounce is sent; it is removed\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(o.waiting().empty());
    EXPECT_FALSE(testkit::exists(o.path("POSTGATE.RTY")));
    EXPECT_FALSE(testkit::exists(o.path("POSTGATE.JNL")));

    // Nothing is left to answer again.
    r = o.run_gate({"-q", "-n"}, {}, testkit::Options().at("2026-12-28 14:07:09"));
    // A third run a day later must hand over nothing at all, not even a report.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(o.handed().size(), before + 2);
}

TEST(MailSystemNetworkToRemote, ALinkInTheMaildirIsNeverFollowed)
{
    MailSystemOffice o;
    o.with_users();
    // The target is a complete mail for a known user, which would be stored if it lay in the
    // Maildir itself. An empty store therefore shows that the link was the obstacle.
    write_file(o.path("secret"), mail_for("Kim.Lane", "Ann <ann@elsewhere.example>", "secret", "secret text\n"));
    ASSERT_EQ(symlink(o.path("secret").c_str(), (o.maildir + "/new/8.M1P1.host").c_str()), 0);
    testkit::Run r = o.run_gate({"-q", "-n"});
    EXPECT_EQ(r.status, 75);
    EXPECT_TRUE(o.store().empty());
    // The file the link leads to must survive as well: refusing the mail must not remove anything
    // outside the Maildir.
    EXPECT_TRUE(testkit::exists(o.path("secret")));
}

// A run killed after the store took a mail and before its file went: the
// next runs take it out and never store it again, though a reader has
// since moved it to cur with a flag and the Maildir was copied back from
// a backup (new inodes), and the first removal fails. Its Maildir name is
// the mail.
TEST(MailSystemNetworkToRemote, AStoredMailMovedByAReaderIsTakenOutNotStoredAgain)
{
    ASSERT_TRUE(testkit::exists("/usr/bin/strace")) << "strace is not installed (scripts/run-tests installs it)";
    MailSystemOffice o;
    o.with_users();
    o.deliver("1.M1P1.host", mail_for("Kim.Lane", "Ann <ann@elsewhere.example>", "for kim", "hello kim\n"));
    const std::string file = o.maildir + "/new/1.M1P1.host";
    // strace limits itself to unlink calls on this one path and kills the program there, which is
    // the moment between storing the mail and removing its file. The status of 128 plus signal 9
    // proves that the kill took place.
    testkit::Run killed = o.run_gate({"-q", "-n"}, {},
                                     testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-P", file, "-e",
                                                               "trace=unlink", "-e", "inject=unlink:signal=KILL"}));
    ASSERT_EQ(killed.status, 128 + 9) << killed.out << killed.err;
    ASSERT_EQ(o.store().size(), 1u);
    ASSERT_EQ(o.waiting(), std::vector<std::string>{"new/1.M1P1.host"});

    const std::string moved = o.maildir + "/cur/1.M1P1.host:2,S";
    ASSERT_EQ(rename(file.c_str(), moved.c_str()), 0);
    // The old file is kept under another name while the new one is written, so its inode is still
    // in use and the new file must get a different one. The part of the name before ":2,S" is all
    // that stays the same.
    const std::string copy = o.path("copy");
    ASSERT_EQ(rename(moved.c_str(), copy.c_str()), 0);
    write_file(moved, testkit::read_file(copy));

    // Its removal fails once: the pass still leaves it to the journal.
    testkit::Run failed = o.run_gate({"-q", "-n"}, {},
                                     testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-P", moved, "-e",
                                                               "trace=unlink", "-e", "inject=unlink:error=EIO"}));
    // The run ends with 75 because a removal is still owed, while the store keeps its single copy.
    EXPECT_EQ(failed.status, 75) << failed.out << failed.err;
    EXPECT_EQ(o.store().size(), 1u);
    EXPECT_EQ(o.waiting(), std::vector<std::string>{"cur/1.M1P1.host:2,S"});

    testkit::Run r = o.run_gate({"-q", "-n"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(o.store().size(), 1u);
    EXPECT_TRUE(o.waiting().empty());
    // The journal may go only once the file is out of the Maildir, as it is what kept the mail
    // from being stored a second time.
    EXPECT_FALSE(testkit::exists(o.path("POSTGATE.JNL")));
}
