// Faults injected into the built `net` (strace -e inject, a file size
// limit through prlimit), each followed by a checker: a queue entry is never
// left without its spool file, a failed `net mail` leaves the queue and the
// spool folder exactly as they were (no half-made entry, no partial slot),
// and a removal that fails half-way leaves at most an orphaned spool file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "queue_entry.h"
#include "testkit.h"

using namespace testkit;

namespace {

const char WHEN[] = "2026-12-21 14:07:09";
const std::string TEXT = "!remote!!Pat Field!Hello\r\nbody\r\n";

// net - the built net in office O under a frozen clock, as OPTS say
// besides: under strace injecting INJECT when that is given
Run net(const Office& o, const std::vector<std::string>& args, const std::string& inject = "",
        testkit::Options opts = {})
{
    std::vector<std::string> env = o.env();
    if (!inject.empty()) {
        opts.under({"/usr/bin/strace", "-o", "/dev/null", "-e", "inject=" + inject});
        // A sanitizer build's leak check can't stop a traced process at its
        // end, and would fail every traced run of net that did its work.
        env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    }
    opts.env.insert(opts.env.begin(), env.begin(), env.end());
    return run(bin("net"), args, o.dir, opts.at(WHEN));
}

// FaultOffice - an office whose queue holds entries 1 and 2, or (HOLE) only
// entry 2 behind an empty slot 0, each with its spool file holding TEXT
struct FaultOffice : Office {
    explicit FaultOffice(bool hole)
    {
        write_file(path("msg.txt"), TEXT);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(0, net(*this, {"mail msg.txt \\\\MAILSRV kim x"}).status);
        if (hole) {
            EXPECT_EQ(0, net(*this, {"delete \\\\MAILSRV 1"}).status);
        }
    }
    std::string queue() const { return read_file(root + "/MAILSRV/QUEUE"); }
    std::vector<std::string> spools() const { return list_dir(root + "/MAILSRV/MAIL"); }
};

// check_whole - the checker: every non-empty slot is whole and has its
// spool file with TEXT in it; the sequence numbers held are returned
std::set<uint32_t> check_whole(const Office& o, const std::string& label)
{
    std::string q = read_file(o.root + "/MAILSRV/QUEUE");
    EXPECT_EQ(0u, q.size() % QE_SIZE) << label << ": a partial slot";
    std::set<uint32_t> held;
    for (size_t at = 0; at + QE_SIZE <= q.size(); at += QE_SIZE) {
        QE e;
        decode_qe(reinterpret_cast<const unsigned char*>(q.data() + at), e);
        if (e.QE_status == 0) {
            EXPECT_EQ(std::string(QE_SIZE, '\0'), q.substr(at, QE_SIZE)) << label << ": an empty slot not zeroed";
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/MAILSRV/MAIL/%08X.SPL", e.QE_sequence);
        EXPECT_TRUE(exists(o.root + name)) << label << ": entry " << e.QE_sequence << " without its spool file";
        if (exists(o.root + name)) {
            EXPECT_EQ(TEXT, read_file(o.root + name)) << label;
        }
        EXPECT_TRUE(held.insert(e.QE_sequence).second) << label << ": number " << e.QE_sequence << " given twice";
    }
    EXPECT_FALSE(exists(o.root + "/MAILSRV/SEQUENCE.NEW")) << label;
    return held;
}

TEST(NetFaults, AMailThatFailsLeavesNoHalfMadeEntry)
{
    ASSERT_EQ(0, access("/usr/bin/strace", X_OK)) << "strace is needed (Debian package strace)";
    const char* calls[] = {"write", "pwrite64", "fsync", "openat", "renameat", "ftruncate", "mkdirat"};
    int failures = 0;
    for (bool hole : {false, true}) {
        for (const char* call : calls) {
            for (int n = 1; n <= 6; ++n) {
                FaultOffice o(hole);
                std::string before = o.queue();
                std::vector<std::string> spools = o.spools();
                std::string label = std::string(hole ? "hole, " : "") + call + " #" + std::to_string(n);
                std::string inject = std::string(call) + ":error=EIO:when=" + std::to_string(n);
                testkit::Run r = net(o, {"mail msg.txt \\\\MAILSRV kim x"}, inject);
                std::set<uint32_t> held = check_whole(o, label);
                if (r.status == 0) {
                    EXPECT_EQ(3u - (hole ? 1u : 0u), held.size()) << label << ": reported queued, but isn't";
                    EXPECT_TRUE(held.count(3)) << label;
                    continue;
                }
                ++failures;
                EXPECT_EQ(before, o.queue()) << label << ": failed, but the queue changed";
                EXPECT_EQ(spools, o.spools()) << label << ": failed, but a spool file stayed";
                EXPECT_NE("", r.err) << label << ": failed without a message";
            }
        }
    }
    EXPECT_GT(failures, 10) << "the faults never took effect";
}

TEST(NetFaults, ASlotCutShortByTheFileSizeLimitIsCutBack)
{
    FaultOffice o(false);
    std::string before = o.queue();
    ASSERT_EQ(2 * QE_SIZE, before.size());
    // Room for the spool file and SEQUENCE, but not for a third slot.
    testkit::Run r = net(o, {"mail msg.txt \\\\MAILSRV kim x"}, "", testkit::Options().files_up_to(400));
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(0u, r.err.find("net: can't queue mail on \\\\MAILSRV: ")) << r.err;
    EXPECT_EQ(visible(before), visible(o.queue())) << "the partial slot stayed";
    EXPECT_EQ((std::vector<std::string>{"00000001.SPL", "00000002.SPL"}), o.spools());
    check_whole(o, "file size limit");
}

TEST(NetFaults, ARemovalThatFailsLeavesAtMostAnOrphanedSpoolFile)
{
    const char* calls[] = {"pwrite64", "fsync", "unlinkat", "openat"};
    for (const char* call : calls) {
        for (int n = 1; n <= 4; ++n) {
            FaultOffice o(false);
            std::string label = std::string(call) + " #" + std::to_string(n);
            testkit::Run r = net(o, {"delete \\\\MAILSRV 2"}, std::string(call) + ":error=EIO:when=" + std::to_string(n));
            std::set<uint32_t> held = check_whole(o, label);
            EXPECT_TRUE(held.count(1)) << label << ": another entry went";
            if (r.status == 0) {
                EXPECT_FALSE(held.count(2)) << label << ": reported deleted, but isn't";
            }
        }
    }
}

}  // namespace
