// Tests of the README's first contact: it starts with exactly its two
// commands, and its roadmap names every folder of the tree, and no other.
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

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
