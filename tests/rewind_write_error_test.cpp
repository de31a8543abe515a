// A write that fails must stay an error of its stream after a rewind, so
// that close() reports it: the alias list builder once lost a failed line
// this way and reported success.
#include <gtest/gtest.h>

#include "dos_file.h"

namespace {

// The write is buffered and fails only when the rewind flushes it, on a
// device that is always full.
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
    for (const Row& r : rows) {
        DosFile f;
        ASSERT_TRUE(f.open("/dev/full", "r+")) << r.label;
        ASSERT_TRUE(f.puts("BOB \n")) << r.label;
        for (int i = 0; i < r.rewinds; ++i) {
            f.rewind();
            if (r.read_between)
                f.getc();
        }
        EXPECT_TRUE(f.error()) << r.label;
        EXPECT_FALSE(f.close()) << r.label;
    }
}

TEST(RewindAfterWrite, AReadErrorIsStillClearedByRewind)
{
    DosFile f;
    ASSERT_TRUE(f.open("/dev/null", "r")) << "read end";
    EXPECT_EQ(f.getc(), EOF);
    EXPECT_TRUE(f.eof());
    f.rewind();
    EXPECT_FALSE(f.eof());
    EXPECT_FALSE(f.error());
    EXPECT_TRUE(f.close());
}

}  // namespace
