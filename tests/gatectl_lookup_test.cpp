// gatectl lookup, end to end on the built programs: which alias line wins
// for a remote name, what a run does with a message for it, whether its
// network user has an account, and whether the user list names it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gatectl_office.h"
#include "testkit.h"

using namespace gatectl_office;
using testkit::bin;
using testkit::Office;
using testkit::read_file;
using testkit::write_file;

// Looks up a row of remote names in one office and checks the exit status and the telling output
// lines. The status is 0 when some alias line holds the name and 1 when none does, even if the
// name is in the user list. Lookups leave the office alone, so the rows can share it.
TEST(GatectlLookup, NamesTheWinningLineAndWhatARunDoes)
{
    Office o;
    sound_office(o);
    write_file(o.path("alias.dat"), "sysop SYSOP\r\nkimberly Kimberly\r\nkim Kim Lane\r\nNOFWD Junk Mailer\r\n"
                                    "lee\r\nNOFWD\r\nki\"m Quote\r\n");
    struct Row {
        const char* name;
        int status;
        std::vector<std::string> want;
    } rows[] = {
        {"Kim Lane", 0, {"line:      3: kim Kim Lane", "action:    forwarded to network user \"kim\"",
                         "account:   \"kim\" has an account on \\\\MAILSRV"}},
        {"kimberly", 0, {"line:      2: kimberly Kimberly",
                         "account:   \"kimberly\" has NO account on \\\\MAILSRV"}},
        {"junk mailer", 0, {"line:      4: NOFWD Junk Mailer", "action:    refused: the line is a NOFWD line"}},
        {"lee", 0, {"line:      5: lee", "action:    forwarded to network user \"lee\""}},
        {"nofwd", 0, {"line:      4: NOFWD Junk Mailer", "action:    refused: the line is a NOFWD line"}},
        {"Quote", 0, {"action:    none: network user \"ki\"m\" can't be given to net"}},
        {"Jo Nobody", 1, {"line:      none of the 7 lines of alias.dat holds it",
                          "action:    dead letter: forwarded to network user \"deadletter\""}},
        {"Pat Field", 1, {"user list: \"Pat Field\" is in pcplus.usr: network mail for it is delivered"}},
        {"Kim Lane and a name far too long for a recipient", 1,
         {"name:      \"Kim Lane and a name far too lon\" (cut to the 31 characters a message's recipient holds)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The name goes over as one argument, blanks included. The longest one is cut after "too
        // lon", its 31st character, and no line holds what is left.
        testkit::Run r = gatectl(o, {"lookup", row.name});
        EXPECT_EQ(r.status, row.status) << r.out;
        for (const std::string& want : row.want)
            EXPECT_TRUE(has_line_with(r.out, want)) << "want \"" << want << "\" in:\n" << r.out;
    }
}
