// Tests of the README's first contact: it starts with exactly its two
// commands, its roadmap names every folder of the tree and no other, and
// its cron line moves mail under cron's own short PATH.
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::folder_of;
using testkit::write_file;

namespace {

// replace_all - every FROM in S made TO
std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// source_dir - the source tree this test is in
std::string source_dir() { return folder_of(folder_of(__FILE__)); }

}  // namespace

TEST(Readme, StartsWithItsTwoCommands)
{
    std::string readme = testkit::read_file(source_dir() + "/README.md");
    size_t fence = readme.find("```\n");
    ASSERT_NE(fence, std::string::npos);
    std::string block = readme.substr(fence + 4, readme.find("```", fence + 4) - fence - 4);
    std::istringstream in(block);
    std::string first, second, rest;
    std::getline(in, first);
    std::getline(in, second);
    std::getline(in, rest, '\0');
    EXPECT_EQ(first.substr(0, first.find(' ')), "./scripts/sample-office");
    EXPECT_EQ(second.substr(0, second.find(' ')), "./scripts/run-tests");
    EXPECT_EQ(rest, "");
    EXPECT_EQ(readme.find("#"), 0u);
    EXPECT_LT(fence, readme.find("\n## ")) << "the commands come before the first section";
}

TEST(Readme, RoadmapMatchesTheTree)
{
    std::string readme = testkit::read_file(source_dir() + "/README.md");
    size_t at = readme.find("## Roadmap\n");
    ASSERT_NE(at, std::string::npos);
    std::string section = readme.substr(at, readme.find("\n## ", at + 1) - at);
    std::set<std::string> named;
    std::istringstream in(section);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("- `", 0) == 0)
            named.insert(line.substr(3, line.find('/') - 3));
    }
    std::set<std::string> folders;
    for (const std::string& name : testkit::list_dir(source_dir())) {
        if (name[0] == '.' || name.rfind("build", 0) == 0)
            continue;   // hidden files and build trees are not part of the tree
        if (testkit::list_dir(source_dir() + "/" + name).empty())
            continue;   // a file, not a folder
        folders.insert(name);
    }
    EXPECT_EQ(named, folders);
}

TEST(Readme, CronLineWorksWithCronsPath)
{
    std::string readme = testkit::read_file(source_dir() + "/README.md");
    size_t at = readme.find("\n*/5 * * * * ");
    ASSERT_NE(at, std::string::npos) << "no cron line";
    std::string command = readme.substr(at + 13, readme.find('\n', at + 1) - at - 13);

    testkit::Office o;
    write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim Kim Lane\r\n");
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
    testkit::Run left = testkit::run(testkit::bin("hostmail"), {"leave", "Pat Field", "Kim Lane", "Hi"}, o.dir,
                                     o.env(), "Hello.\n");
    ASSERT_EQ(left.status, 0) << left.err;
    // The installed folders are the build's here, the office and root the test's.
    std::string bin = testkit::bin("postgate").substr(0, testkit::bin("postgate").rfind('/'));
    command = replace_all(command, "/usr/local/libexec/postgate:/usr/local/bin", bin);
    command = replace_all(command, "/srv/office", o.dir);
    command = replace_all(command, "/srv/lan", o.root);
    testkit::Run r = testkit::run("/usr/bin/env", {"-i", "PATH=/usr/bin:/bin", "HOME=" + o.dir, "SHELL=/bin/sh",
                                                   "/bin/sh", "-c", command},
                                  "/");
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
    testkit::Run queue = testkit::run(testkit::bin("net"), {"queue", "\\\\MAILSRV"}, o.dir, o.env());
    EXPECT_NE(queue.out.find("\tkim\tTo Procomm User: Kim Lane\t"), std::string::npos) << queue.out;
}
