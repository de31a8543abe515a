// mail_office - see mail_office.h.
#include "mail_office.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

namespace mailoffice {

using testkit::bin;
using testkit::read_file;
using testkit::run;
using testkit::write_file;

namespace {

// Empty fields are kept, so a field's position holds even when one before it is blank: "a", tab,
// tab, "b" gives three fields. A string without SEP, even an empty one, gives exactly one.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

}  // namespace

MailOffice::MailOffice() : testkit::Office("MAILSRV", "SYSOP")
{
    for (const char* account : {"kim", "bob", "sysop", "deadletter"})
        run(bin("net"), {std::string("account \\\\MAILSRV ") + account}, dir, env());
}

std::vector<std::string> MailOffice::env_with(const std::vector<std::string>& extra) const
{
    std::vector<std::string> e = env();
    // EXTRA stands behind the office's own entries, in the order given.
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
}

void MailOffice::copy_of(const MailOffice& templ) { testkit::copy_tree(templ.dir, dir); }

void MailOffice::leave(const std::string& sender, const std::string& recip, const std::string& subj,
                       const std::string& text, bool is_private)
{
    std::vector<std::string> args = {"leave"};
    if (is_private)
        args.push_back("-p");
    // The optional -p has to be in place by now: the three names follow it in a fixed order, and
    // the message text goes in as the program's input, not as an argument.
    args.insert(args.end(), {sender, recip, subj});
    testkit::Run r = run(bin("hostmail"), args, dir, env(), text);
    // ASSERT_EQ returns from this function alone, which is why it must be void; the calling test
    // records the failure but runs on.
    ASSERT_EQ(r.status, 0) << r.err;
}

void MailOffice::net_mail(const std::string& from, const std::string& to, const std::string& text,
                          const std::string& comment)
{
    // The sender is no argument of the mail command. For this one run LOGINS is replaced by a
    // single line that logs FROM in to MAILSRV, and the old contents are kept here to put back.
    std::string logins = read_file(root + "/LOGINS");
    write_file(root + "/LOGINS", "MAILSRV\t" + from + "\n");
    write_file(path("netmail.txt"), text);
    testkit::Run r = run(bin("net"), {"mail netmail.txt \\\\MAILSRV " + to + " \"" + comment + "\""}, dir, env());
    // Restoring comes before the status check, since a failed ASSERT_EQ returns at once and would
    // leave the office logged in as FROM for the runs after it.
    write_file(root + "/LOGINS", logins);
    std::remove(path("netmail.txt").c_str());
    ASSERT_EQ(r.status, 0) << r.err;
}

testkit::Run MailOffice::gate(const std::vector<std::string>& args, testkit::Options opts) const
{
    // A caller's own time is kept; the default applies only when none was set.
    if (opts.frozen_at.empty())
        opts.frozen_at = "2026-12-21 14:07:09";
    // Leak checking can't work under strace, which some runs (and the net
    // runs they start) are made under.
    opts.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    return postgate(args, opts);
}

std::vector<Entry> MailOffice::queue(bool spools) const
{
    std::vector<Entry> entries;
    testkit::Run r = run(bin("net"), {"queue \\\\MAILSRV"}, dir, env());
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // An entry needs at least seven tab-separated fields; shorter lines of the listing are
        // passed over, and fields past the seventh are ignored.
        std::vector<std::string> f = split(line, '\t');
        if (f.size() < 7)
            continue;
        Entry e{f[0], f[1], f[2], f[3], f[4], f[5], f[6], ""};
        // Each spool text costs one more run of net, which SPOOLS false saves.
        if (spools)
            e.spool = run(bin("net"), {"type \\\\MAILSRV " + e.seq}, dir, env()).out;
        entries.push_back(e);
    }
    return entries;
}

std::vector<Message> MailOffice::store() const
{
    std::vector<Message> msgs;
    std::string txt = testkit::read_if_any(path("pcplus.msg"));
    for (const testkit::HeaderRecord& r : testkit::header_records(testkit::read_if_any(path("pcplus.hdr")))) {
        Message m;
        m.num = r.num;
        m.status = static_cast<int>(r.status);
        m.recip = r.recip;
        m.sender = r.sender;
        m.subj = r.subj;
        // A text at offset 10 with length 5 needs a message file of 15 bytes. One that runs past
        // the end shows as the marker, because substr would quietly shorten it, or throw when the
        // offset itself is too large.
        m.text = r.offset + r.len <= txt.size() ? txt.substr(r.offset, r.len) : "<beyond the message file>";
        msgs.push_back(m);
    }
    return msgs;
}

std::vector<std::string> MailOffice::leftovers() const
{
    std::vector<std::string> left = testkit::temp_files(dir);
    for (const std::string& name : testkit::list_dir(dir)) {
        // The 9 is the length of "POSTGATE." with its dot.
        if (name.compare(0, 9, "POSTGATE.") == 0)
            left.push_back(name);
    }
    // Two listings were joined, so sorting gives tests one fixed order to compare with.
    std::sort(left.begin(), left.end());
    return left;
}

std::string MailOffice::report() const
{
    std::string last;
    // Later matches overwrite earlier ones, so the report lowest in the listing wins. Only the
    // comment is compared, not the addressee.
    for (const Entry& e : queue()) {
        if (e.comment == "POSTGATE Status")
            last = e.spool;
    }
    return last;
}

void one_mail_for_a_remote_user(MailOffice& o)
{
    testkit::write_file(o.path("alias.dat"), "sysop SYSOP\r\n");
    testkit::write_file(o.path("pcplus.hdr"), "");
    testkit::write_file(o.path("pcplus.msg"), "");
    testkit::write_file(o.path("pcplus.usr"), "LANE;KIM;-\r\n");
    o.net_mail("ANN", "kim", "!remote!n!Kim Lane!net one!\nhello\n");
}

}  // namespace mailoffice
