// mail_system_office - see mail_system_office.h.
#include "mail_system_office.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace mailsystem {

using testkit::read_file;
using testkit::write_file;

// Both paths come from path() of the base class, which is fully built before these members are.
MailSystemOffice::MailSystemOffice() : maildir(path("Maildir")), sendmail(path("fake-sendmail"))
{
    // mkdir makes one level at a time, so Maildir must stand before its three folders in the list.
    for (const std::string& d : {maildir, maildir + "/new", maildir + "/cur", maildir + "/tmp", path("handed")})
        EXPECT_EQ(mkdir(d.c_str(), 0700), 0) << d;
    // Each call: its arguments one a line in handed/N.argv, its input in
    // handed/N.mail; exits with $FAKE_SENDMAIL_STATUS (default 0).
    write_file(sendmail, "#!/bin/sh\n"
                         "d='" + path("handed") + "'\n"
                         "n=$(ls \"$d\" | grep -c '\\.mail$')\n"
                         "n=$((n + 1))\n"
                         "printf '%s\\n' \"$@\" > \"$d/$n.argv\"\n"
                         "cat > \"$d/$n.mail\"\n"
                         "exit ${FAKE_SENDMAIL_STATUS:-0}\n");
    // The gateway is to start this script as a program, so it needs its execute bits. It numbers a
    // call by counting the .mail files already kept and adding one (two kept, so the next is 3),
    // which relies on calls coming one after another.
    EXPECT_EQ(chmod(sendmail.c_str(), 0755), 0);
}

// Call this before any message is left, as it empties the store. ALIASES is appended as it stands,
// so its lines must bring their own line ends.
void MailSystemOffice::with_users(const std::string& aliases)
{
    write_file(path("alias.dat"), "operator sysop\r\n" + aliases);
    write_file(path("pcplus.hdr"), "");
    write_file(path("pcplus.msg"), "");
    write_file(path("pcplus.usr"), "LANE;KIM;-\r\n");
}

std::vector<std::string> MailSystemOffice::settings() const
{
    return {"POSTGATE_TRANSPORT=sendmail", "POSTGATE_SENDMAIL=" + sendmail, std::string("POSTGATE_ADDRESS=") + ADDRESS,
            "POSTGATE_MAILDIR=" + maildir};
}

testkit::Run MailSystemOffice::run_gate(const std::vector<std::string>& args, const std::vector<std::string>& extra,
                                        testkit::Options opts) const
{
    // Both inserts go to the front, so the later one ends up first: the settings, then EXTRA, then
    // what OPTS already held.
    opts.env.insert(opts.env.begin(), extra.begin(), extra.end());
    std::vector<std::string> s = settings();
    opts.env.insert(opts.env.begin(), s.begin(), s.end());
    return gate(args, opts);
}

void MailSystemOffice::deliver(const std::string& name, const std::string& bytes, const std::string& folder) const
{
    // NAME is used unchanged, so a mail for cur must carry any flags, such as ":2,S", in its name.
    write_file(maildir + "/" + folder + "/" + name, bytes);
}

std::vector<Handed> MailSystemOffice::handed() const
{
    std::vector<Handed> calls;
    // Counting starts at 1 and stops at the first number without a .mail file. The script writes
    // .argv before .mail, so the arguments are there whenever the message is.
    for (int n = 1; testkit::exists(path("handed/" + std::to_string(n) + ".mail")); ++n) {
        Handed h;
        std::string argv = read_file(path("handed/" + std::to_string(n) + ".argv"));
        size_t start = 0;
        // Every argument ends in a newline, so "-i\n--\n" gives two. An argument that itself holds
        // a newline would come back as several, and a call without arguments as one empty string,
        // since printf still writes its newline.
        for (size_t end; (end = argv.find('\n', start)) != std::string::npos; start = end + 1)
            h.argv.push_back(argv.substr(start, end - start));
        h.message = read_file(path("handed/" + std::to_string(n) + ".mail"));
        calls.push_back(h);
    }
    return calls;
}

std::vector<std::string> MailSystemOffice::waiting() const
{
    std::vector<std::string> names;
    for (const char* folder : {"new", "cur"}) {
        // Mails in new are listed before those in cur, each with its folder in front, so the same
        // name in both stays distinct.
        for (const std::string& n : testkit::list_dir(maildir + "/" + folder))
            names.push_back(std::string(folder) + "/" + n);
    }
    return names;
}

std::string mail_for(const std::string& detail, const std::string& from, const std::string& subject,
                     const std::string& body, const std::string& headers, const std::string& return_path)
{
    // The lone newline after HEADERS is the blank line that ends the header block; with empty
    // HEADERS it follows the Message-ID directly. That Message-ID is the same in every mail made
    // here, and HEADERS can only add lines, not replace one.
    return "Return-Path: <" + return_path + ">\n" + "Delivered-To: postgate+" + detail + "@office.example\n" +
           "From: " + from + "\nTo: postgate+" + detail + "@office.example\nSubject: " + subject +
           "\nMessage-ID: <m1@elsewhere.example>\n" + headers + "\n" + body;
}

}  // namespace mailsystem
