// gatectl's command line: --help and --version, and the usage errors of
// no command, an unknown command and a lookup without a name.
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

// Each row is one gatectl run in the same Office folder, checked by exit status and by how its two
// output streams begin. Answers to a request end with 0 and write to standard output, while
// command line mistakes end with 2 and write to standard error.
TEST(GatectlUsage, HelpVersionAndUnknownCommands)
{
    Office o;
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out_start;
        std::string err_start;
    } rows[] = {
        {{"--help"}, 0, "usage: gatectl check [postgate options]\n", ""},
        {{"--version"}, 0, "gatectl ", ""},
        {{}, 2, "", "gatectl: no command given\nusage: gatectl check"},
        {{"frobnicate"}, 2, "", "gatectl: unknown command \"frobnicate\"\nusage:"},
        {{"lookup"}, 2, "", "gatectl: lookup needs a remote NAME\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0]);
        testkit::Run r = gatectl(o, row.args);
        EXPECT_EQ(r.status, row.status);
        // The actual output is cut to the length of the wanted start, so later text may change
        // freely and an empty start matches any output.
        EXPECT_EQ(r.out.substr(0, row.out_start.size()), row.out_start) << r.out;
        EXPECT_EQ(r.err.substr(0, row.err_start.size()), row.err_start) << r.err;
    }
}
