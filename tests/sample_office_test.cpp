// The README's first command, end to end: scripts/sample-office run with
// the built programs must end with status 0, leave nothing outside its
// scratch folder, and show every journey of a mail: a remote message in
// the network queue, a dead letter, a refusal receipt, a network mail
// delivered into the store, and a bounce. (How long the script takes is a
// figure of bench/run-bench.)
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::folder_of;

namespace {

// script_path - scripts/sample-office of the source tree this test is in
std::string script_path() { return folder_of(folder_of(__FILE__)) + "/scripts/sample-office"; }

}  // namespace

TEST(SampleOffice, ShowsEveryJourneyAndLeavesOnlyItsScratchFolder)
{
    testkit::Scratch s;
    testkit::Run r = testkit::run("/bin/bash", {script_path()}, s.dir,
                                  {"PG_BIN_DIR=" + folder_of(testkit::bin("postgate")), "TMPDIR=" + s.dir,
                                   "PATH=/usr/bin:/bin", "LANTASTIC_ROOT"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    struct Sight {
        const char* journey;
        std::string text;
    };
    const std::vector<Sight> sights = {
        {"remote message in the network queue", "\tSYSOP\tkim\tTo Procomm User: Kim Lane\t"},
        {"dead letter in the network queue", "\tSYSOP\tdeadletter\tTo Procomm User: Jo Nobody\t"},
        {"dead letter in the report", "Message for \"Jo Nobody\" sent to \"DEADLETTER\""},
        {"refusal receipt", "was not forwarded\nbecause \"Sysop has disabled forwarding for that username\".\n"},
        {"network mail delivered into the store", "kim         PAT FIELD"},
        {"delivered text as the remote user reads it", "Yes, Friday at one.\nKim\n"},
        {"bounce in the queue", "\tSYSOP\tkim\tMail Address Error\t"},
        {"bounce text", "POSTGATE: Could not forward your mail to remote user \"Chris Doe\""},
        {"report mailed to the operator", "\tSYSOP\tsysop\tPOSTGATE Status\t"},
        {"office checked", "gatectl: no problems found\n"},
        {"run predicted", "forward to network user \"kim\", mark forwarded\n"},
        {"gateway status", "postgate ended with status 0\n"},
    };
    for (const Sight& sight : sights)
        EXPECT_NE(r.out.find(sight.text), std::string::npos) << sight.journey << ": want \"" << sight.text << "\" in\n"
                                                             << r.out;

    std::vector<std::string> left = testkit::list_dir(s.dir);
    ASSERT_EQ(left.size(), 1u) << "files outside the office folder";
    EXPECT_EQ(left[0].rfind("sample-office.", 0), 0u) << left[0];
    std::string office = s.dir + "/" + left[0];
    EXPECT_NE(r.out.find("== Done. The office is in " + office), std::string::npos) << r.out;
    for (const std::string& name : testkit::list_dir(office))
        EXPECT_EQ(name.find(".TMP"), std::string::npos) << "temporary file left in the office: " << name;
}
