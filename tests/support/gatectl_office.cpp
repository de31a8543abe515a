// gatectl_office - see gatectl_office.h.
#include "gatectl_office.h"

#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

namespace gatectl_office {

using testkit::bin;
using testkit::write_file;

namespace {

// The time each program started through tool() is run at. store_of() writes the same moment into
// its headers by hand, as 12/21/26 and 14:07:09, so change them together.
const char* const when = "2026-12-21 14:07:09";

}  // namespace

testkit::Run tool(const testkit::Office& o, const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extra_env, const std::string& input)
{
    std::vector<std::string> env = o.env();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return testkit::run_at(when, bin(program), args, o.dir, env, input);
}

testkit::Run gatectl(const testkit::Office& o, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env)
{
    return tool(o, "gatectl", args, extra_env);
}

// ASSERT_EQ returns from this function alone, so after a failed step the caller still goes on to
// its next one.
void must(const testkit::Office& o, const std::string& program, const std::vector<std::string>& args,
          const std::string& input)
{
    testkit::Run r = tool(o, program, args, {}, input);
    ASSERT_EQ(r.status, 0) << program << ": " << r.out << r.err;
}

void sound_office(const testkit::Office& o)
{
    for (const char* name : {"sysop", "kim", "lee", "deadletter"})
        must(o, "net", {"account", "\\\\MAILSRV", name});
    write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim Kim Lane\r\nlee Lee Ray\r\nNOFWD Junk Mailer\r\n");
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
    must(o, "hostmail", {"user", "Pat", "Field"});
}

void leave(const testkit::Office& o, const std::string& from, const std::string& to, const std::string& subject)
{
    must(o, "hostmail", {"leave", from, to, subject}, "Hello there.\n");
}

// The text goes through a file in the office folder because the command names it by a relative
// path. It is removed once the command has ended, so the office keeps no stray file.
void network_mail(const testkit::Office& o, const std::string& text, const std::string& comment)
{
    write_file(o.path("mail.txt"), text);
    must(o, "net", {"mail", "mail.txt", "\\\\MAILSRV", "sysop", comment});
    unlink(o.path("mail.txt").c_str());
}

void busy_office(const testkit::Office& o)
{
    // This must come first: it writes the two pcplus files empty, before there are messages in
    // them to lose.
    sound_office(o);
    leave(o, "Pat Field", "Kim Lane", "Lunch");
    leave(o, "Robin Hill", "Jo Nobody", "Anyone there?");
    leave(o, "Pat Field", "Junk Mailer", "Win a prize");
    must(o, "hostmail", {"leave", "-p", "Robin Hill", "Lee Ray", "Private"}, "Secret.\n");
    network_mail(o, "!remote!P!Pat Field!Re: Lunch!\r\nYes, at one.\r\n", "for Pat");
    network_mail(o, "!remote!n!Chris Doe!Hello!\r\nAre you there?\r\n", "for Chris");
    network_mail(o, "Just a note.\r\n", "plain");
}

// Builds the store directly, without hostmail, so a test can choose the last message number and
// the size of the text file.
void store_of(const testkit::Office& o, int last_number, size_t msg_bytes)
{
    const unsigned forwarded = 0x80;
    write_file(o.path("pcplus.hdr"),
               testkit::header_record({1, 0, 5, forwarded, "KIM LANE", "PAT FIELD", "One", "12/21/26", "14:07:09"}) +
                   testkit::header_record(
                       {last_number, 5, 5, forwarded, "LEE RAY", "PAT FIELD", "Two", "12/21/26", "14:07:09"}));
    // Each text is 5 bytes with its \r, matching the offsets 0 and 5 in the headers. The rest is
    // filler that no header covers: msg_bytes 100 adds 90 x's. Below 10 nothing is added, as the
    // unsigned subtraction would wrap, so the file never gets shorter than 10 bytes.
    write_file(o.path("pcplus.msg"), "Hi 1\rHi 2\r" + std::string(msg_bytes < 10 ? 0 : msg_bytes - 10, 'x'));
}


std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(out)) {
        // Starting rfind at 0 lets it match only at the front of the line.
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

bool has_line_with(const std::string& out, const std::string& text)
{
    for (const std::string& line : lines_of(out)) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace gatectl_office
