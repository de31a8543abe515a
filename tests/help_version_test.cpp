// Tests of "--help" and "--version" on postgate, rollcall and gatectl: the
// usage text or the program's name and the project's version on standard
// output, status 0, and no run: no login is needed and no file is touched.
// The single-letter options keep their behaviour.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::bin;
using testkit::Office;
using testkit::write_file;

namespace {

// project_version - the CMake project version of the build under test
std::string project_version()
{
    std::ifstream cache(testkit::build_dir() + "/CMakeCache.txt");
    const std::string key = "CMAKE_PROJECT_VERSION:STATIC=";
    for (std::string line; std::getline(cache, line);) {
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    }
    ADD_FAILURE() << "no project version in the build's cache";
    return "";
}

// postgate_usage - the usage text as "-?" prints it
std::string postgate_usage(const Office& o)
{
    write_file(o.path("alias.dat"), "kim Kim\r\n");
    testkit::Run r = testkit::run(bin("postgate"), {"-?"}, o.dir, o.env());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Postgate supports the following options"), std::string::npos) << r.out;
    return r.out;
}

}  // namespace

TEST(HelpVersion, AnswerAndEndWithStatusZeroWithoutRunning)
{
    Office o;
    const std::string version = project_version();
    ASSERT_FALSE(version.empty());
    const std::string usage = postgate_usage(o);
    testkit::Run rollcall_usage = testkit::run(bin("rollcall"), {}, o.dir, o.env());
    std::string rollcall_text = rollcall_usage.out.substr(rollcall_usage.out.find("\n***"));
    struct Row {
        const char* program;
        std::vector<std::string> args;
        std::string want;
    } rows[] = {
        {"postgate", {"--version"}, "postgate " + version + "\n"},
        {"postgate", {"-q", "--version", "-r"}, "postgate " + version + "\n"},
        {"postgate", {"--help"}, usage},
        {"postgate", {"-n", "--help", "--version"}, usage},
        {"rollcall", {"--version"}, "rollcall " + version + "\n"},
        {"rollcall", {"--help"}, rollcall_text},
        {"rollcall", {"alias.dat", "--help"}, rollcall_text},
        {"gatectl", {"--version"}, "gatectl " + version + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.program) + " " + row.args[0]);
        // No network root: a run would stop at its login test.
        testkit::Run r = testkit::run(bin(row.program), row.args, o.dir, {"LANTASTIC_ROOT", "PATH=/usr/bin:/bin"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, row.want) << "got:\n" << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(testkit::exists(o.path("ACCOUNTS"))) << "rollcall ran";
    }
    std::vector<std::string> left = testkit::list_dir(o.dir);
    EXPECT_EQ(left, (std::vector<std::string>{"alias.dat", "fakebin", "lan"})) << "a run left files";
}

TEST(HelpVersion, SingleLetterOptionsKeepTheirBehaviour)
{
    Office o;
    write_file(o.path("alias.dat"), "kim Kim\r\n");
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out_start;
    } rows[] = {
        // A typo of a long option is one unknown letter and a run, as before.
        {{"--helps", "-q"}, 0, "Unknown option letter -\n"},
        {{"-Q", "-q"}, 0, "Unknown option letter Q\n"},
        {{"-?"}, 1, "\n******"},
        {{"-q"}, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        testkit::Run r = testkit::run(bin("postgate"), row.args, o.dir, o.env());
        EXPECT_EQ(r.status, row.status) << r.out;
        EXPECT_EQ(r.out.substr(0, row.out_start.size()), row.out_start) << r.out;
    }
}
