// The office's mail system as the network, end to end against a real
// Postfix: a private instance in the test's scratch folder (its own
// configuration, queue and data folders, no listening socket, mail for
// office.example delivered into scratch Maildirs, everything else
// bounced), reached through its own sendmail. Remote messages reach a
// local user's Maildir, the answer to their Reply-To reaches the remote
// user, mail for an unknown remote user bounces to its sender, automatic
// mail is reported and never answered, and dead letters, refusals,
// receipts and the report go through it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mail_system_office.h"
#include "testkit.h"

using mailsystem::MailSystemOffice;
using testkit::read_file;
using testkit::write_file;

namespace {

// The local users of the instance's office.example, each with a Maildir
// under mail/ (the gateway's own is the office's Maildir).
const char* const LOCAL_USERS[] = {"kim", "ann", "operator", "deadletter"};
// Mail is delivered as this user: Postfix delivers to no Maildir as root.
constexpr uid_t MAIL_UID = 65534;
constexpr gid_t MAIL_GID = 65534;
// Only to end a test whose mail never comes: 50 ms steps, 60 s in all.
constexpr int POLL_STEPS = 1200;

// The fields a checker needs of one mail, read with Python's email package.
struct Parsed {
    std::string return_path, from, reply_to, to, subject, auto_submitted, references, charset;
    std::string body;   // the decoded text, as UTF-8
};

const char PARSER[] =
    "import sys, email, email.header, email.policy\n"
    "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.compat32)\n"
    "def h(n):\n"
    "    v = m.get(n)\n"
    "    return '' if v is None else str(email.header.make_header(email.header.decode_header(v)))\n"
    "for n in ['Return-Path', 'From', 'Reply-To', 'To', 'Subject', 'Auto-Submitted', 'References']:\n"
    "    sys.stdout.buffer.write(h(n).encode('utf-8') + b'\\n')\n"
    "cs = m.get_content_charset() or ''\n"
    "sys.stdout.buffer.write(cs.encode() + b'\\n')\n"
    "sys.stdout.buffer.write(m.get_payload(decode=True).decode(cs or 'ascii').encode('utf-8'))\n";

// parse - the mail in file PATH
Parsed parse(const testkit::Scratch& s, const std::string& path)
{
    testkit::Run r = testkit::run("/usr/bin/python3", {"-c", PARSER, path}, s.dir);
    EXPECT_EQ(r.status, 0) << "python3 could not read " << path << ": " << r.err;
    std::vector<std::string*> fields;
    Parsed p;
    for (std::string* f : {&p.return_path, &p.from, &p.reply_to, &p.to, &p.subject, &p.auto_submitted,
                           &p.references, &p.charset})
        fields.push_back(f);
    size_t at = 0;
    for (std::string* f : fields) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos)
            return p;
        *f = r.out.substr(at, end - at);
        at = end + 1;
    }
    p.body = r.out.substr(at);
    return p;
}

// files_in - the regular files under FOLDER and its folders, sorted
void files_in(const std::string& folder, std::vector<std::string>& found)
{
    for (const std::string& name : testkit::list_dir(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            files_in(path, found);
        else
            found.push_back(path);
    }
}

void own_for_mail(const std::string& path)
{
    EXPECT_EQ(chown(path.c_str(), MAIL_UID, MAIL_GID), 0) << path;
}

// Postfix - a private Postfix instance in folder DIR/postfix, started
// with the object and stopped with it, also when the test fails
struct Postfix {
    std::string dir, conf, queue, data, mailboxes, sendmail, gate_maildir;
    bool started = false;
    std::string why;   // why it could not be started

    Postfix(const MailSystemOffice& o);
    ~Postfix();
    Postfix(const Postfix&) = delete;
    Postfix& operator=(const Postfix&) = delete;

    // maildir - local user USER's Maildir
    std::string maildir(const std::string& user) const { return mailboxes + "/" + user; }
    // mail_of - the files of USER's new folder (the gateway's: "postgate"), waiting until there are COUNT
    std::vector<std::string> mail_of(const std::string& user, size_t count) const;
    // submit - MESSAGE handed to the instance's sendmail from SENDER to RECIPIENT
    void submit(const std::string& sender, const std::string& recipient, const std::string& message) const;
    // settle - wait until the queue holds no mail
    void settle() const;
    // log - the instance's log
    std::string log() const { return testkit::read_if_any(dir + "/maillog"); }
};

Postfix::Postfix(const MailSystemOffice& o)
    : dir(o.path("postfix")), conf(dir + "/conf"), queue(dir + "/queue"), data(dir + "/data"),
      mailboxes(dir + "/mail"), sendmail(o.path("postfix-sendmail")), gate_maildir(o.maildir)
{
    if (geteuid() != 0) {
        why = "the test must run as root to start a Postfix instance";
        return;
    }
    if (access("/usr/sbin/postfix", X_OK) != 0 || access("/usr/sbin/sendmail", X_OK) != 0) {
        why = "Postfix is not installed (/usr/sbin/postfix, /usr/sbin/sendmail)";
        return;
    }
    // The daemons run as the postfix user and the delivery agent as
    // MAIL_UID: both walk through the scratch folder.
    EXPECT_EQ(chmod(o.dir.c_str(), 0755), 0);
    for (const std::string& d : {dir, conf, queue, data, mailboxes})
        EXPECT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    testkit::Run id = testkit::run("/usr/bin/id", {"-u", "postfix"}, o.dir);
    if (id.status != 0) {
        why = "there is no user postfix";
        return;
    }
    EXPECT_EQ(chown(data.c_str(), static_cast<uid_t>(std::stoul(id.out)), 0), 0);
    own_for_mail(mailboxes);
    // The gateway's Maildir is the office's, written by the delivery agent.
    for (const char* sub : {"", "/new", "/cur", "/tmp"})
        own_for_mail(o.maildir + sub);
    // Maildirs below the base, the scratch's root; the gateway's is the office's.
    std::string map = "postgate@office.example Maildir/\n";
    for (const char* user : LOCAL_USERS) {
        map += std::string(user) + "@office.example postfix/mail/" + user + "/\n";
        const std::string md = maildir(user);
        for (const std::string& d : {md, md + "/new", md + "/cur", md + "/tmp"}) {
            EXPECT_EQ(mkdir(d.c_str(), 0700), 0) << d;
            own_for_mail(d);
        }
    }
    EXPECT_EQ(o.maildir, o.dir + "/Maildir");
    write_file(conf + "/mailboxes", map);
    write_file(conf + "/main.cf",
               "compatibility_level = 3.6\n"
               "config_directory = " + conf + "\n"
               "queue_directory = " + queue + "\n"
               "data_directory = " + data + "\n"
               "meta_directory = /etc/postfix\n"
               "mail_owner = postfix\n"
               "setgid_group = postdrop\n"
               "myhostname = gate.office.example\n"
               "mydomain = office.example\n"
               "myorigin = office.example\n"
               "mydestination =\n"
               "inet_interfaces = loopback-only\n"
               "inet_protocols = ipv4\n"
               "recipient_delimiter = +\n"
               "alias_maps =\n"
               "alias_database =\n"
               "local_recipient_maps =\n"
               "default_transport = error:outside mail is not delivered here\n"
               "relay_transport = error:outside mail is not delivered here\n"
               "virtual_mailbox_domains = office.example\n"
               "virtual_mailbox_base = " + o.dir + "\n"
               "virtual_mailbox_maps = texthash:" + conf + "/mailboxes\n"
               "virtual_uid_maps = static:" + std::to_string(MAIL_UID) + "\n"
               "virtual_gid_maps = static:" + std::to_string(MAIL_GID) + "\n"
               "virtual_minimum_uid = 1\n"
               "maillog_file = " + dir + "/maillog\n"
               "maillog_file_prefixes = " + dir + "\n"
               "biff = no\n");
    // No smtpd: mail comes in through the instance's own sendmail only.
    write_file(conf + "/master.cf",
               "pickup    unix  n - n 60   1 pickup\n"
               "cleanup   unix  n - n -    0 cleanup\n"
               "qmgr      unix  n - n 300  1 qmgr\n"
               "rewrite   unix  - - n -    - trivial-rewrite\n"
               "bounce    unix  - - n -    0 bounce\n"
               "defer     unix  - - n -    0 bounce\n"
               "trace     unix  - - n -    0 bounce\n"
               "verify    unix  - - n -    1 verify\n"
               "flush     unix  n - n 1000? 0 flush\n"
               "proxymap  unix  - - n -    - proxymap\n"
               "showq     unix  n - n -    - showq\n"
               "error     unix  - - n -    - error\n"
               "retry     unix  - - n -    - error\n"
               "discard   unix  - - n -    - discard\n"
               "virtual   unix  - n n -    - virtual\n"
               "postlog   unix-dgram n - n - 1 postlogd\n");
    // The gateway runs this: the instance's sendmail, without the test's
    // preloaded clock.
    write_file(sendmail, "#!/bin/sh\nexec /usr/bin/env -u LD_PRELOAD -u FIXED_CLOCK_EPOCH /usr/sbin/sendmail -C '" +
                             conf + "' \"$@\"\n");
    EXPECT_EQ(chmod(sendmail.c_str(), 0755), 0);
    testkit::Run r = testkit::run("/usr/sbin/postfix", {"-c", conf, "start"}, dir);
    started = r.status == 0;
    if (!started)
        why = "postfix -c " + conf + " start failed with status " + std::to_string(r.status) + ": " + r.out +
              r.err + log();
}

Postfix::~Postfix()
{
    if (!started)
        return;
    std::string pid_text = testkit::read_if_any(queue + "/pid/master.pid");
    testkit::Run r = testkit::run("/usr/sbin/postfix", {"-c", conf, "stop"}, dir);
    EXPECT_EQ(r.status, 0) << "postfix stop: " << r.out << r.err;
    // The master ends its daemons before it goes; the scratch goes after it.
    const long pid = std::strtol(pid_text.c_str(), nullptr, 10);
    for (int i = 0; pid > 0 && i < POLL_STEPS && kill(static_cast<pid_t>(pid), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::vector<std::string> Postfix::mail_of(const std::string& user, size_t count) const
{
    const std::string folder = (user == "postgate" ? gate_maildir : maildir(user)) + "/new";
    std::vector<std::string> names;
    for (int i = 0; i < POLL_STEPS; ++i) {
        names = testkit::list_dir(folder);
        if (names.size() >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(names.size(), count) << user << "'s mail never came; the log:\n" << log();
    for (std::string& n : names)
        n = folder + "/" + n;
    return names;
}

void Postfix::submit(const std::string& sender, const std::string& recipient, const std::string& message) const
{
    testkit::Run r = testkit::run(sendmail, {"-i", "-f", sender, "--", recipient}, dir, {}, message);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

void Postfix::settle() const
{
    std::vector<std::string> queued;
    for (int i = 0; i < POLL_STEPS; ++i) {
        queued.clear();
        for (const char* q : {"maildrop", "incoming", "active", "deferred", "hold"})
            files_in(queue + "/" + q, queued);
        if (queued.empty())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << queued.size() << " mails never left the queue; the log:\n" << log();
}

// The office: remote user Sam Smith, network user kim at kim@office.example,
// bob refused, the report to operator.
void office_for(MailSystemOffice& o, const std::string& aliases = "kim@office.example KIM\r\n")
{
    write_file(o.path("alias.dat"), "operator sysop\r\n" + aliases);
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
    write_file(o.path("pcplus.usr"), "SMITH;SAM;-\r\nLANE;KIM;-\r\n");
}

// run_through - postgate with ARGS on the instance
testkit::Run run_through(const MailSystemOffice& o, const Postfix& pf, const std::vector<std::string>& args)
{
    return o.run_gate(args, {"POSTGATE_SENDMAIL=" + pf.sendmail});
}

#define START_POSTFIX(o, pf)                              \
    MailSystemOffice o;                                   \
    Postfix pf(o);                                        \
    ASSERT_TRUE(pf.started) << "Postfix can't be started: " << pf.why

}  // namespace

TEST(Postfix, ARemoteMessageReachesKimAndKimsReplyReachesTheRemoteUser)
{
    START_POSTFIX(o, pf);
    office_for(o);
    // 0x81 and 0x9B are CP437's u-umlaut and cent sign.
    o.leave("Sam Smith", "KIM", "Price \x9B", "Gr\x81\x65tings\rsecond line\r");
    testkit::Run r = run_through(o, pf, {"-q"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> got = pf.mail_of("kim", 1);
    ASSERT_EQ(got.size(), 1u);
    Parsed m = parse(o, got[0]);
    EXPECT_EQ(m.return_path, "<postgate+Sam.Smith@office.example>");
    EXPECT_EQ(m.from, "\"Sam Smith\" <postgate+Sam.Smith@office.example>");
    EXPECT_EQ(m.reply_to, "\"Sam Smith\" <postgate+Sam.Smith@office.example>");
    EXPECT_EQ(m.to, "kim@office.example");
    EXPECT_EQ(m.subject, "Price \xC2\xA2");
    EXPECT_EQ(m.charset, "utf-8");
    // hostmail's clock ran: the record says when.
    const testkit::HeaderRecord left = testkit::header_records(read_file(o.path("pcplus.hdr"))).at(0);
    EXPECT_EQ(testkit::visible(m.body),
              testkit::visible("\n To: KIM\n Fr: Sam Smith\n Re: Price \xC2\xA2\n\n Message was received on " +
                               left.date.substr(0, 8) + " at " + left.time.substr(0, 8) +
                               "\n\nGr\xC3\xBC" "etings\nsecond line\n"));
    // The report went to the operator through the same instance.
    std::vector<std::string> report = pf.mail_of("operator", 1);
    ASSERT_EQ(report.size(), 1u);
    Parsed rep = parse(o, report[0]);
    EXPECT_EQ(rep.return_path, "<postgate@office.example>");
    EXPECT_EQ(rep.subject, "POSTGATE Status");
    EXPECT_NE(rep.body.find("1 messages forwarded."), std::string::npos) << rep.body;

    // kim answers the Reply-To address, in Latin-1.
    pf.submit("kim@office.example", "postgate+Sam.Smith@office.example",
              "From: Kim Lane <kim@office.example>\nTo: postgate+Sam.Smith@office.example\n"
              "Subject: =?ISO-8859-1?Q?Re:_Price_=A2?=\nMIME-Version: 1.0\n"
              "Content-Type: text/plain; charset=ISO-8859-1\nContent-Transfer-Encoding: 8bit\n\n"
              "Gr\xFC\xDF" "e\nbis bald\n");
    ASSERT_EQ(pf.mail_of("postgate", 1).size(), 1u);
    r = run_through(o, pf, {"-q", "-n"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<mailoffice::Message> s = o.store();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].recip, "SAM SMITH");
    EXPECT_EQ(s[1].sender, "Kim Lane");
    EXPECT_EQ(testkit::visible(s[1].subj), testkit::visible("Re: Price \x9B"));
    EXPECT_EQ(testkit::visible(s[1].text), testkit::visible("Gr\x81\xE1\x65\rbis bald\r"));
    EXPECT_TRUE(o.waiting().empty());
}

TEST(Postfix, MailForAnUnknownRemoteUserBouncesToItsSenderWithAnEmptyEnvelopeSender)
{
    START_POSTFIX(o, pf);
    office_for(o);
    pf.submit("ann@office.example", "postgate+Nobody.Here@office.example",
              "From: Ann <ann@office.example>\nSubject: hi\nMessage-ID: <a1@office.example>\n\ntext\n");
    ASSERT_EQ(pf.mail_of("postgate", 1).size(), 1u);
    testkit::Run r = run_through(o, pf, {"-q", "-n"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> got = pf.mail_of("ann", 1);
    ASSERT_EQ(got.size(), 1u);
    Parsed m = parse(o, got[0]);
    EXPECT_EQ(m.return_path, "<>");
    EXPECT_EQ(m.to, "ann@office.example");
    EXPECT_EQ(m.subject, "Mail Address Error");
    EXPECT_EQ(m.auto_submitted, "auto-replied");
    EXPECT_EQ(m.references, "<a1@office.example>");
    EXPECT_EQ(m.body, "POSTGATE: Could not forward your mail to remote user \"Nobody Here\"\n"
                      "\tbecause that user name is not a valid remote user.\n");
    pf.settle();
    EXPECT_TRUE(o.waiting().empty());
    EXPECT_TRUE(o.store().empty());
    // The bounce itself went nowhere else: nothing for the gateway, no error mail.
    EXPECT_EQ(testkit::list_dir(o.maildir + "/new").size(), 0u);
    EXPECT_EQ(testkit::list_dir(pf.maildir("ann") + "/new").size(), 1u);
}

TEST(Postfix, AutomaticMailForAnUnknownUserIsReportedAndNotBounced)
{
    START_POSTFIX(o, pf);
    office_for(o);
    pf.submit("ann@office.example", "postgate+Nobody.Here@office.example",
              "From: Ann <ann@office.example>\nSubject: away\nAuto-Submitted: auto-replied\n\nI am away\n");
    // Mail for a known user keeps the report due.
    pf.submit("ann@office.example", "postgate+Kim.Lane@office.example",
              "From: Ann <ann@office.example>\nSubject: fine\n\nx\n");
    ASSERT_EQ(pf.mail_of("postgate", 2).size(), 2u);
    testkit::Run r = run_through(o, pf, {"-q", "-n"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> report = pf.mail_of("operator", 1);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_NE(parse(o, report[0]).body.find("\tThe mail is automatic (Auto-Submitted: auto-replied), so no bounce "
                                            "is sent; it is removed\n"),
              std::string::npos);
    pf.settle();
    EXPECT_TRUE(testkit::list_dir(pf.maildir("ann") + "/new").empty()) << pf.log();
    EXPECT_TRUE(o.waiting().empty());
    std::vector<mailoffice::Message> s = o.store();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].recip, "KIM LANE");
}

TEST(Postfix, DeadLettersRefusalsReceiptsAndTheReportGoThroughIt)
{
    START_POSTFIX(o, pf);
    office_for(o, "kim@office.example KIM\r\nnofwd BOB\r\n");
    o.leave("Sam Smith", "KIM", "one", "for kim\r");
    o.leave("Sam Smith", "ZED", "two", "for nobody\r");
    o.leave("Sam Smith", "BOB", "three", "refused\r");
    testkit::Run r = run_through(o, pf, {"-q", "-r"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> kim = pf.mail_of("kim", 1);
    std::vector<std::string> dead = pf.mail_of("deadletter", 1);
    std::vector<std::string> report = pf.mail_of("operator", 1);
    ASSERT_EQ(kim.size() + dead.size() + report.size(), 3u);
    EXPECT_NE(parse(o, kim[0]).body.find("\nfor kim\n"), std::string::npos);
    Parsed d = parse(o, dead[0]);
    EXPECT_NE(d.body.find("\n To: ZED\n"), std::string::npos) << d.body;
    EXPECT_NE(d.body.find("\nfor nobody\n"), std::string::npos) << d.body;
    const std::string rep = parse(o, report[0]).body;
    EXPECT_NE(rep.find("\n\t Message for \"ZED\" sent to \"DEADLETTER\""), std::string::npos) << rep;
    EXPECT_NE(rep.find("\n\t Message for \"BOB\" not forwarded because\n\t that username is aliased to \"NOFWD\""),
              std::string::npos)
        << rep;
    EXPECT_NE(rep.find("\n\t 2 messages forwarded."), std::string::npos) << rep;
    EXPECT_NE(rep.find("\n\t 1 dead letters mailed to user \"DEADLETTER\""), std::string::npos) << rep;
    // Three receipts for Sam Smith, the refusal's with its reason.
    std::vector<mailoffice::Message> s = o.store();
    ASSERT_EQ(s.size(), 6u);
    for (size_t i = 3; i < s.size(); ++i)
        EXPECT_EQ(s[i].recip, "Sam Smith");
    EXPECT_NE(s[5].text.find("Sysop has disabled forwarding for that username"), std::string::npos) << s[5].text;
    pf.settle();
    // Nothing bounced: every mail had a mailbox.
    EXPECT_TRUE(testkit::list_dir(pf.maildir("ann") + "/new").empty());
    EXPECT_EQ(pf.log().find("status=bounced"), std::string::npos) << pf.log();
}
