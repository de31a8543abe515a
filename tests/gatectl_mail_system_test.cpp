// gatectl on the office's mail system, end to end with the fake sendmail
// and a Maildir: check looks at the sendmail program, the address and the
// Maildir in place of the login, lookup tells the addresses, queue lists
// the Maildir's mail with its remote user, and dry-run predicts the run
// (and the run then does it) without handing anything to sendmail.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mail_system_office.h"
#include "testkit.h"

using mailsystem::mail_for;
using mailsystem::MailSystemOffice;
using testkit::write_file;

namespace {

// Builds a small office on the mail system for each test, runs the built gatectl in it and
// compares the exit status and the printed text with what is expected. A test first fills the
// office with alias lines, Maildir mails or stored messages, then calls this helper, which joins
// the office's settings with the test's own environment entries. The last two tests also run the
// gateway itself on the same office: one after gatectl, to hold the run to its prediction, the
// other before it, to leave a journal for gatectl to explain.
testkit::Run gatectl(const MailSystemOffice& o, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra = {})
{
    std::vector<std::string> env = o.env_with(o.settings());
    // The extra entries go last because the tests count on them prevailing over the office's own
    // settings: a check given another POSTGATE_SENDMAIL must quote that path back.
    env.insert(env.end(), extra.begin(), extra.end());
    return testkit::run(testkit::bin("gatectl"), args, o.dir, env);
}

}  // namespace

TEST(GatectlMailSystem, CheckLooksAtSendmailTheAddressAndTheMaildirNotTheLogin)
{
    MailSystemOffice o;
    o.with_users("kim@office.example KIM\r\n");
    // No login and no net: neither is needed.
    testkit::Run r = gatectl(o, {"check"}, {"LANTASTIC_ROOT", "PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.out, "gatectl: no problems found\n");
    EXPECT_EQ(r.status, 0);

    o.with_users("kim@office.example KIM\r\n-oQ/tmp/x BOB\r\n");
    write_file(o.path("plain"), "");
    // The link leads to the office's own Maildir, which the first check accepted, so being a link
    // is the only thing left to object to.
    ASSERT_EQ(symlink(o.maildir.c_str(), o.path("linked").c_str()), 0);
    r = gatectl(o, {"check"},
                {"POSTGATE_SENDMAIL=" + o.path("plain"), "POSTGATE_ADDRESS=post+gate@office.example",
                 "POSTGATE_MAILDIR=" + o.path("linked")});
    EXPECT_EQ(r.status, 1);
    // The whole output is compared, so the order counts too: the three settings first, then the
    // alias line, then the total, 3 + 1 = 4. One bad setting doesn't keep the others from being
    // told.
    EXPECT_EQ(r.out,
              "POSTGATE_SENDMAIL \"" + o.path("plain") +
                  "\" is not an absolute path of a program this user may run, so no run starts; set it to the mail "
                  "system's sendmail (export POSTGATE_SENDMAIL=/usr/sbin/sendmail)\n"
                  "POSTGATE_ADDRESS \"post+gate@office.example\" can't be used (it holds a character other than "
                  "letters, digits and \".-_\"), so no run starts; set it to the gateway's own address (export "
                  "POSTGATE_ADDRESS=postgate@office.example)\n"
                  "POSTGATE_MAILDIR \"" + o.path("linked") +
                  "\" can't be used (it is a link), so no run starts; set it to the Maildir the gateway's mail is "
                  "delivered to, with new, cur and tmp that its user may write, and no link\n"
                  "alias.dat line 3: network user \"-oQ/tmp/x\" is no address sendmail may be given, so its mail is "
                  "never sent; write an address of letters, digits and \".-_+@\" that doesn't begin with \"-\"\n"
                  "gatectl: 4 problems found\n");
    // A network the gateway doesn't have: the run's own line.
    r = gatectl(o, {"check"}, {"POSTGATE_TRANSPORT=smtp"});
    // alias.dat still holds the bad BOB line, yet only the transport is named and no total
    // follows: an unknown network ends the check before anything else is looked at.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "gatectl: POSTGATE_TRANSPORT \"smtp\" can't be used: it must be net or sendmail\n");
}

TEST(GatectlMailSystem, LookupTellsTheAddressesBothWays)
{
    MailSystemOffice o;
    // A name of two words shows how the reply address is made: the space in "KIM LANE" becomes a
    // dot after the "+", giving postgate+KIM.LANE.
    o.with_users("kim@office.example KIM LANE\r\n");
    testkit::Run r = gatectl(o, {"lookup", "KIM LANE"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "name:      \"KIM LANE\"\n"
                     "line:      2: kim@office.example KIM LANE\n"
                     "action:    forwarded to network user \"kim@office.example\"\n"
                     "address:   handed to sendmail for \"kim@office.example\"\n"
                     "reply to:  \"postgate+KIM.LANE@office.example\" reaches \"KIM LANE\" from the mail system\n"
                     "user list: \"KIM LANE\" is in pcplus.usr: network mail for it is delivered\n");
}

TEST(GatectlMailSystem, QueueAndDryRunSeeTheMaildirAsTheRunDoes)
{
    MailSystemOffice o;
    o.with_users("kim@office.example KIM\r\n");
    o.deliver("1.M1P1.host", mail_for("Kim.Lane", "Ann <ann@elsewhere.example>", "hi", "text\n"));
    // This mail lies in cur and gives a return address that differs from its From line, so the
    // bounce expected below must go to bounces@ and not to bob@.
    o.deliver("2.M1P1.host:2,S", mail_for("Nobody", "Bob <bob@elsewhere.example>", "who", "text\n", "",
                                          "bounces@elsewhere.example"),
              "cur");
    // The only part is HTML, so there is no text to store. No return address is passed, and the
    // bounce is expected at ann@, not at the cy@ of the From line.
    o.deliver("3.M1P1.host", mail_for("Kim.Lane", "Cy <cy@elsewhere.example>", "html",
                                      "--b\nContent-Type: text/html\n\n<p>x</p>\n--b--\n",
                                      "Content-Type: multipart/alternative; boundary=b\n"));
    testkit::Run q = gatectl(o, {"queue"});
    EXPECT_EQ(q.status, 0);
    // Mails in new are listed before those in cur, hence the order 1, 3, 2. The age line stays at
    // 0 throughout although three mails lie in the Maildir: they aren't counted there.
    EXPECT_EQ(q.out, "0 remote messages not yet forwarded in pcplus.hdr\n"
                     "maildir  new/1.M1P1.host  from \"Ann\" to remote user \"Kim Lane\" re \"hi\"\n"
                     "maildir  new/3.M1P1.host  from \"Cy\": can't be stored (it has no plain-text part)\n"
                     "maildir  cur/2.M1P1.host:2,S  from \"Bob\" to remote user \"Nobody\" re \"who\"\n"
                     "3 mails in the Maildir " + o.maildir + "\n"
                     "0 hand-offs open in the journal ./POSTGATE.JNL\n"
                     "by age: 0 under an hour, 0 under a day, 0 under 3 days, 0 older (lifetime 5 days)\n");

    testkit::Run d = gatectl(o, {"dry-run", "-q", "-n"});
    EXPECT_EQ(d.status, 0);
    const std::vector<std::string> lines = {
        "network  new/1.M1P1.host from \"Ann\" for \"Kim Lane\": store as message #1 for \"KIM LANE\", remove the "
        "mail\n",
        "network  new/3.M1P1.host from \"Cy\" for \"Kim Lane\": bounce: \"Mail Address Error\" handed to sendmail for "
        "\"ann@elsewhere.example\", the mail removed\n",
        "network  cur/2.M1P1.host:2,S from \"Bob\" for \"Nobody\": bounce: \"Mail Address Error\" handed to sendmail "
        "for \"bounces@elsewhere.example\", the mail removed\n",
        "record:   forwarded 0, dead letters 0, refused 0, delivered 1, bounced 2, failed 0, exit status 0\n"};
    // Each line is looked for by itself, as dry-run prints other lines too; a failure shows the
    // missing line and then the full output.
    for (const std::string& line : lines)
        EXPECT_NE(d.out.find(line), std::string::npos) << line << d.out;
    // Nothing was handed on or taken away.
    EXPECT_TRUE(o.handed().empty());
    // These checks must come before run_gate below, which empties the Maildir and fills the store.
    EXPECT_EQ(o.waiting().size(), 3u);
    EXPECT_TRUE(o.store().empty());

    // The run does what the dry run said.
    testkit::Run r = o.run_gate({"-q", "-n"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<mailsystem::Handed> h = o.handed();
    // Two hand-offs are the bounces, in the order dry-run told them; the third is a mail to the
    // operator, which is not among the lines compared above. The last argument of each sendmail
    // call is the recipient.
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].argv.back(), "ann@elsewhere.example");
    EXPECT_EQ(h[1].argv.back(), "bounces@elsewhere.example");
    EXPECT_EQ(h[2].argv.back(), "operator");
    EXPECT_TRUE(o.waiting().empty());
    // One stored message and two bounces account for the three mails, matching "delivered 1,
    // bounced 2" in the predicted record.
    EXPECT_EQ(o.store().size(), 1u);
}

// A run whose sendmail dies as it takes a message, killed itself between
// storing a mail and removing its file: queue and dry-run name the mail
// by its Maildir file and say what the next run does on this network.
TEST(GatectlMailSystem, TheJournalIsToldInTheMailSystemsTerms)
{
    ASSERT_TRUE(testkit::exists("/usr/bin/strace")) << "strace is not installed (scripts/run-tests installs it)";
    MailSystemOffice o;
    o.with_users("kim@office.example KIM\r\n");
    // This becomes message # 1, so the Maildir mail stored later in the same run is # 2; the
    // journal lines below rely on both numbers.
    o.leave("Sam Smith", "KIM", "one", "for kim\r");
    o.deliver("1.M1P1.host", mail_for("Kim.Lane", "Ann <ann@elsewhere.example>", "hi", "text\n"));
    // The script reads the whole message before it kills itself, so the gateway has handed
    // everything over but gets no exit status to tell whether the mail went out.
    write_file(o.sendmail, "#!/bin/sh\ncat >/dev/null\nkill -9 $$\n");
    const std::string file = o.maildir + "/new/1.M1P1.host";
    // strace sends KILL as the run enters unlink on this one path, when the mail is already stored
    // but its file is still there. This works only while the gateway removes the file with unlink
    // itself and by this path; another call, such as unlinkat, would not be caught.
    testkit::Run killed = o.run_gate({"-q", "-n"}, {},
                                     testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-P", file, "-e",
                                                               "trace=unlink", "-e", "inject=unlink:signal=KILL"}));
    // 128 + 9 is the status for death by SIGKILL. The test stops here on any other, since a run
    // that got to its end would not leave the journal entries looked for below.
    ASSERT_EQ(killed.status, 128 + 9) << killed.out << killed.err;

    const std::vector<std::string> lines = {
        "send of unknown outcome: message # 1 to \"kim@office.example\": the mail system can't be asked whether it "
        "arrived, so the next run sends it again, with the same Message-ID\n",
        "mail new/1.M1P1.host from \"Ann\": stored as message # 2 but not yet taken out of the Maildir: the next run "
        "removes it and never stores it again\n"};
    testkit::Run q = gatectl(o, {"queue"});
    testkit::Run d = gatectl(o, {"dry-run", "-q", "-n"});
    for (const std::string& line : lines) {
        // Both commands must tell the same two entries in the same words; only the prefix differs,
        // "journal" in queue and "journal:" in dry-run.
        EXPECT_NE(q.out.find("journal  " + line), std::string::npos) << line << q.out;
        EXPECT_NE(d.out.find("journal:  " + line), std::string::npos) << line << d.out;
    }
}
