// A write that fails must stay an error of its stream after a rewind, so
// that close() reports it: the alias list builder once lost a failed line
// this way and reported success.
#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include "dos_file.h"
#include "testkit.h"

using testkit::FullDisk;

namespace {

// The write is buffered and fails only when the rewind flushes it, on a
// disk that is full.
TEST(RewindAfterWrite, AFailedWriteIsStillReportedByClose)
{
    struct Row {
        const char* label;
        int rewinds;
        bool read_between;
    } rows[] = {
        {"one rewind", 1, false},
        {"two rewinds", 2, false},
        {"a read between the rewinds", 2, true},
    };
    testkit::Scratch s;
    for (const Row& r : rows) {
        testkit::write_file(s.path("alias.dat"), "");
        DosFile f;
        ASSERT_TRUE(f.open(s.path("alias.dat").c_str(), "r+")) << r.label;
        bool error = false, closed = false;
        {
            FullDisk full;
            ASSERT_TRUE(f.puts("BOB \n")) << r.label;
            for (int i = 0; i < r.rewinds; ++i) {
                f.rewind();
                if (r.read_between)
                    f.getc();
            }
            error = f.error();
            closed = f.close();
        }
        EXPECT_TRUE(error) << r.label;
        EXPECT_FALSE(closed) << r.label;
    }
}

TEST(RewindAfterWrite, AReadErrorIsStillClearedByRewind)
{
    testkit::Scratch s;
    testkit::write_file(s.path("empty"), "");
    DosFile f;
    ASSERT_TRUE(f.open(s.path("empty").c_str(), "r")) << "read end";
    EXPECT_EQ(f.getc(), EOF);
    EXPECT_TRUE(f.eof());
    f.rewind();
    EXPECT_FALSE(f.eof());
    EXPECT_FALSE(f.error());
    EXPECT_TRUE(f.close());
}

}  // namespace
