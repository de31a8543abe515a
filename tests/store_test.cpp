// The store: appending a message (numbering, where text and record land,
// the clock texts, every refusal and write failure leaving both files as
// they were), the forwarded mark written in place, and appends to a large
// store. Run in-process on scratch copies of the header and message files.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clock.h"
#include "mail_store.h"
#include "settings.h"
#include "testkit.h"

using testkit::read_file;
using testkit::write_file;

namespace {

// record - the 128 disk bytes of a record with number NUM and STATUS,
// built from the record's layout by the kit
std::string record(int16_t num, uint8_t status = 0, const char* recip = "SOMEONE")
{
    // Two records made here differ in number, status and recipient alone, so a test can build the
    // file it expects and compare it with the real one byte for byte.
    testkit::HeaderRecord r;
    r.num = num;
    r.status = status;
    r.recip = recip;
    return testkit::header_record(r);
}

// claiming - the 128 bytes of record NUM whose text is LEN bytes at OFFSET
std::string claiming(int16_t num, unsigned offset, unsigned len)
{
    // The text claimed runs from OFFSET up to OFFSET + LEN, so claiming(2, 50, 5) claims an end of
    // 55.
    testkit::HeaderRecord r;
    r.num = num;
    r.offset = offset;
    r.len = len;
    return testkit::header_record(r);
}

std::string records(const std::vector<int16_t>& nums)
{
    // The records keep the order given and are not sorted: {50, 41} makes a file whose last record
    // is 41. An empty list makes an empty file.
    std::string s;
    for (int16_t n : nums)
        s += record(n);
    return s;
}

// decode - the fields of record INDEX of a header file's BYTES
testkit::HeaderRecord decode(const std::string& bytes, size_t index)
{
    // INDEX counts from 0, so the record appended to a file of N records is found at index N.
    return testkit::read_header_record(bytes, index * testkit::HEADER_RECORD_BYTES);
}

// writer - a text writer that writes TEXT whole
text_writer writer(const std::string& text)
{
    // TEXT is captured by value, because callers pass temporaries that are gone by the time the
    // store calls the writer. The result of the write is handed back, as false tells the store
    // that the text failed.
    return [text](DosFile& f, const msg_header&) { return f.write(text.data(), text.size()); };
}

// with_lock - the store HDR locked for this call alone; 0, or the errno
// of the lock, the reason in WHY as a writer outside a run gives it
int with_lock(StoreLock& lock, const std::string& hdr, std::string& why)
{
    int err = lock.acquire(hdr, LockMode::exclusive, 60);
    // WHY is written only when the lock fails. ENOENT alone is worded as a file that can't be
    // opened; every other errno counts as a lock failure.
    if (err != 0)
        why = std::string(err == ENOENT ? "can't open header file " : "can't lock header file ") + hdr + ": " +
              std::strerror(err);
    return err;
}

// append_as - an append to the store at HDR and MSG under a lock of its
// own, STATUS stored as given: 0, or 1 with the reason in WHY
int append_as(const std::string& hdr, const std::string& msg, msg_header& m, uint8_t status, const char* recip,
              const char* sender, const char* subj, const text_writer& w, std::string& why)
{
    StoreLock lock;
    // A lock that fails ends the call with the same 1 that a refused append gives, before
    // store_append runs, so callers tell the two apart by WHY alone.
    if (with_lock(lock, hdr, why) != 0)
        return 1;
    AppendRequest req;
    req.status = status;
    req.recip = recip;
    req.sender = sender;
    req.subj = subj;
    req.write_text = w;
    // store_append answers true for success; here that is turned into 0 for success and 1 for
    // failure.
    return store_append(StorePaths{hdr, msg}, lock, m, req, why) ? 0 : 1;
}

// StoreFiles - the two store files in a scratch folder
class StoreFiles : public ::testing::Test {
public:
    // The scratch folder must stay declared before the two paths: members are initialised in the
    // order of declaration, and both paths are made from it. The members are public because the
    // refusal test's prepare functions reach them through a StoreFiles reference.
    testkit::Scratch scratch;
    std::string hdr_path = scratch.path("pcplus.hdr");
    std::string msg_path = scratch.path("pcplus.msg");

    void SetUp() override
    {
        // Tests that set no clock of their own get this moment, which the store writes as 03/05/92
        // and 14:07:09.
        LocalTime t{1992, 3, 5, 14, 7, 9};
        set_fixed_clock(&t);
    }
    void TearDown() override { set_fixed_clock(nullptr); }
    // forwarded_append - an append with the forwarded mark added to STATUS,
    // as the gateway stores its messages
    int forwarded_append(msg_header& m, uint8_t status, const char* recip, const char* sender, const char* subj,
                         const text_writer& w, std::string& why)
    {
        // The OR is computed as an int, hence the cast back to one byte. MSG_PRIVATE comes out as
        // 0x81 once the mark is added.
        return append_as(hdr_path, msg_path, m, static_cast<uint8_t>(status | MSG_FORWARDED), recip, sender, subj, w,
                         why);
    }
    void make(const std::string& hdr, const std::string& msg)
    {
        write_file(hdr_path, hdr);
        write_file(msg_path, msg);
    }
    int append(const std::string& text, std::string& why, msg_header* out = nullptr)
    {
        msg_header m;
        clear_msg_header(m);
        int r = forwarded_append(m, 0, "kim", "bob", "hello", writer(text), why);
        // The header is copied out whether or not the append succeeded, so R has to be looked at
        // before OUT is relied on.
        if (out)
            *out = m;
        return r;
    }
};

// The new number is one more than that of the record standing last. With 50 and 41 in the file it
// is 42, where a search for the highest would give 51; with no record to follow, numbering starts
// at 1.
TEST_F(StoreFiles, AppendNumbersFromTheLastRecord)
{
    struct Row {
        const char* label;
        std::vector<int16_t> nums;
        int16_t want;
    };
    const Row rows[] = {
        {"last record's number, not the highest", {50, 41}, 42},
        {"empty header file", {}, 1},
        {"one record", {7}, 8},
    };
    for (const Row& r : rows) {
        make(records(r.nums), "");
        std::string why;
        msg_header m;
        ASSERT_EQ(append("text\r", why, &m), 0) << r.label << ": " << why;
        // The old records fill indexes 0 to size - 1, so the new one is at index size.
        testkit::HeaderRecord stored = decode(read_file(hdr_path), r.nums.size());
        EXPECT_EQ(stored.num, r.want) << r.label << ": got " << stored.num << ", want " << r.want;
        EXPECT_EQ(m.msg_num, r.want) << r.label << ": the caller's record holds the number too";
    }
}

// Both files are compared whole, which shows that the old bytes stayed as they were and that
// nothing but one record and one text was added.
TEST_F(StoreFiles, AppendPutsTextAndRecordAtTheEnds)
{
    const std::string old_hdr = records({1, 2});
    const std::string old_msg(1000, 'x');
    // 119 letters and the closing carriage return make the 120 bytes expected as the record's
    // length; the 1000 bytes already in the message file give its offset.
    const std::string text = std::string(119, 'T') + "\r";
    make(old_hdr, old_msg);

    // A start record that is a copy of another keeps its other bytes.
    msg_header start;
    clear_msg_header(start);
    // One marked byte in each misc field shows that the append carries them over: they land at
    // bytes 4, 107 and 127 of the record. The old date is there to be replaced by the clock's.
    start.misc[0] = 0xA1;
    start.misc2[5] = 0xA2;
    start.misc3[1] = 0xA3;
    std::strcpy(start.date, "01/01/80");
    msg_header seen;
    // The header is copied at the moment the writer is called, since START itself goes on to be
    // completed by the append and could not show what was filled in by then.
    text_writer w = [&](DosFile& f, const msg_header& m) {
        seen = m;
        return f.write(text.data(), text.size());
    };
    std::string why;
    ASSERT_EQ(forwarded_append(start, MSG_PRIVATE, "KIM LANE", "BOB REMOTE", "Lunch", w, why), 0) << why;

    testkit::HeaderRecord want;
    want.num = 3;
    want.offset = 1000;
    want.len = 120;
    // MSG_PRIVATE was passed in, and forwarded_append added the forwarded mark, 0x80.
    want.status = 0x81;
    want.recip = "KIM LANE";
    want.sender = "BOB REMOTE";
    want.subj = "Lunch";
    want.date = "03/05/92";
    want.time = "14:07:09";
    // The lengths are spelled out because these strings hold NUL bytes, at which a string made
    // from a plain literal would end.
    want.at4 = std::string("\xA1\0", 2);
    want.at102 = std::string("\0\0\0\0\0\xA2", 6);
    want.at126 = std::string("\0\xA3", 2);
    EXPECT_EQ(read_file(hdr_path), old_hdr + testkit::header_record(want));
    EXPECT_EQ(read_file(msg_path), old_msg + text);
    EXPECT_TRUE(why.empty()) << why;

    // The text writer sees everything but the length already filled in.
    EXPECT_EQ(seen.msg_num, 3);
    EXPECT_EQ(seen.byte_offset, 1000);
    EXPECT_STREQ(seen.date, "03/05/92");
    EXPECT_STREQ(seen.time, "14:07:09");
}

TEST_F(StoreFiles, AppendDateAndTimeTexts)
{
    struct Row {
        const char* label;
        LocalTime when;
        const char* date;
        const char* time;
    };
    const Row rows[] = {
        {"a date before 2000", {1992, 3, 5, 14, 7, 9}, "03/05/92", "14:07:09"},
        {"a date in 2026", {2026, 12, 21, 23, 59, 58}, "12/21/26", "23:59:58"},
        {"the first day of 2000", {2000, 1, 1, 0, 0, 0}, "01/01/00", "00:00:00"},
    };
    for (const Row& r : rows) {
        make("", "");
        // This replaces the time that SetUp fixed, row by row. The year is stored as two digits,
        // so 2000 has to come out as 00.
        set_fixed_clock(&r.when);
        std::string why;
        ASSERT_EQ(append("x\r", why), 0) << r.label << ": " << why;
        std::string hdr = read_file(hdr_path);
        // The whole 9-byte fields: eight characters and a NUL.
        EXPECT_EQ(hdr.substr(108, 9), std::string(r.date) + '\0') << r.label;
        // The time field follows the date field directly: 108 + 9 = 117. Comparing all nine bytes
        // also catches a missing NUL, which a C string comparison would run past.
        EXPECT_EQ(hdr.substr(117, 9), std::string(r.time) + '\0') << r.label;
    }
}

TEST_F(StoreFiles, StoreMessageKeepsTheStatusAsGiven)
{
    make("", "");
    msg_header m;
    clear_msg_header(m);
    std::string why;
    // append_as is called directly because forwarded_append would add the forwarded mark, and the
    // status could then never come back as plain MSG_PRIVATE.
    ASSERT_EQ(append_as(hdr_path, msg_path, m, MSG_PRIVATE, "kim", "bob", "hi", writer("x\r"), why), 0) << why;
    EXPECT_EQ(decode(read_file(hdr_path), 0).status, MSG_PRIVATE);
}

TEST_F(StoreFiles, AppendAcceptsJustBelowTheLimits)
{
    // A new text starts where the message file ends, so 65535 old bytes give the highest offset
    // accepted. Only the start has to fit: this one-byte text ends at 65536. One old byte more is
    // a row of the refusal test.
    make("", std::string(65535, 'x'));
    std::string why;
    msg_header m;
    ASSERT_EQ(append("x", why, &m), 0) << "a text starting at byte 65535: " << why;
    EXPECT_EQ(m.byte_offset, 65535);

    // This append reaches two limits at once: the longest text accepted, 65535 bytes, and the
    // number 32767, the largest an int16_t holds.
    make(records({32766}), "");
    ASSERT_EQ(append(std::string(65535, 't'), why, &m), 0) << "a text of 65535 bytes: " << why;
    EXPECT_EQ(m.msg_len, 65535);
    EXPECT_EQ(m.msg_num, 32767);
}

TEST_F(StoreFiles, AppendRefusalsLeaveBothFilesAsTheyWere)
{
    struct Row {
        const char* label;
        std::string hdr;
        std::string msg;
        std::string text;
        // The function gets the fixture as an argument, so the rows' lambdas need no capture; a
        // null one means the files are used just as made.
        std::function<void(StoreFiles&)> prepare;   // after the files are made
        bool writer_fails;
        const char* why_holds;
    };
    // Each row's last text is a piece that the reason must contain. The 130 is one record of 128
    // bytes and two stray ones. In the damaged store the second record claims bytes up to 3 + 5 =
    // 8, while the message file has 4.
    const Row rows[] = {
        {"header file missing", records({1}), "old", "new\r",
         [](StoreFiles& s) { unlink(s.hdr_path.c_str()); }, false, "pcplus.hdr"},
        {"message file can't be opened", records({1}), "", "new\r",
         [](StoreFiles& s) {
             // A directory in the file's place can't be opened for writing by anyone, whereas
             // permission bits would not stop a test run as root.
             unlink(s.msg_path.c_str());
             mkdir(s.msg_path.c_str(), 0755);
         },
         false, "pcplus.msg"},
        {"message file already 65536 bytes", records({1}), std::string(65536, 'x'), "new\r", nullptr, false,
         "65536"},
        {"text of 65536 bytes", records({1}), "old", std::string(65536, 't'), nullptr, false, "65536"},
        {"last record's number is 32767", records({5, 32767}), "old", "new\r", nullptr, false, "32767"},
        {"header file not whole records", records({1}) + "ab", "old", "new\r", nullptr, false, "130"},
        {"message file shorter than the text a record claims", claiming(1, 0, 3) + claiming(2, 3, 5), "old4",
         "new\r", nullptr, false, "the store is damaged"},
        {"the caller's text write fails", records({1}), "old", "partly", nullptr, true, "pcplus.msg"},
    };
    for (const Row& r : rows) {
        make(r.hdr, r.msg);
        if (r.prepare)
            r.prepare(*this);
        // This is asked after prepare has run, so that in the row without a header file the test
        // can demand that the append did not create one.
        bool hdr_there = testkit::exists(hdr_path);
        text_writer w = writer(r.text);
        // This writer puts its bytes into the file before it reports failure, so the append has
        // something to take back: the message file must be just "old" again, without "partly".
        if (r.writer_fails)
            w = [&r](DosFile& f, const msg_header&) {
                f.write(r.text.data(), r.text.size());
                return false;
            };
        msg_header m;
        clear_msg_header(m);
        std::string why;
        EXPECT_EQ(forwarded_append(m, 0, "kim", "bob", "hi", w, why), 1) << r.label;
        EXPECT_NE(why.find(r.why_holds), std::string::npos)
            << r.label << ": got why \"" << why << "\", want it to mention " << r.why_holds;
        if (hdr_there) {
            EXPECT_EQ(read_file(hdr_path), r.hdr) << r.label << ": header file changed";
        } else {
            EXPECT_FALSE(testkit::exists(hdr_path)) << r.label << ": header file created";
        }
        struct stat st;
        // The row that put a directory in the message file's place has no bytes to compare, so
        // only a regular file is read back.
        if (stat(msg_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            EXPECT_EQ(read_file(msg_path), r.msg) << r.label << ": message file changed";
        }
        // This clears away that directory, or the next row's make could not write its message
        // file. On a regular file rmdir fails and changes nothing.
        rmdir(msg_path.c_str());
    }
}

// append_in_child - append TEXT_LEN bytes to the store HDR and MSG in a
// child whose files may grow to LIMIT bytes at most, as on a full disk;
// true when the child saw the append fail with a reason
bool append_in_child(const std::string& hdr, const std::string& msg, rlim_t limit, size_t text_len)
{
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Growing a file past the limit raises SIGXFSZ, which by default ends the process.
        // Ignored, it leaves the write to fail with EFBIG, an error the store can report.
        signal(SIGXFSZ, SIG_IGN);
        // The limit is set in the child alone, so the parent can still make and read files of any
        // size.
        struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            _exit(2);
        msg_header m;
        clear_msg_header(m);
        std::string why;
        int r = append_as(hdr, msg, m, MSG_FORWARDED, "kim", "bob", "hi", writer(std::string(text_len, 't')), why);
        // _exit leaves without running the test program's own exit work in the child. Status 0
        // means that the append failed and gave a reason; 1 stands for any other result, 2 for a
        // limit that could not be set.
        _exit(r == 1 && !why.empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as false too, so a crash during the append is not taken for
    // a reported failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(StoreFiles, AppendWriteFailureLeavesBothFilesAsTheyWere)
{
    struct Row {
        const char* label;
        size_t records;
        size_t msg_len;
        size_t text_len;
        rlim_t limit;
    };
    // In the first row the text would end at 1000 + 100 = 1100, past 1010, so only 10 of its bytes
    // fit. In the second the text fits, ending at 150, but the header file would grow from 1280 to
    // 1408 bytes, past 1300: the text is already written when the record fails and must be taken
    // back.
    const Row rows[] = {
        {"the text can't be written", 1, 1000, 100, 1010},
        {"the header record can't be written", 10, 100, 50, 1300},
    };
    for (const Row& r : rows) {
        std::string hdr;
        for (size_t i = 0; i < r.records; ++i)
            hdr += record(static_cast<int16_t>(i + 1));
        const std::string msg(r.msg_len, 'm');
        make(hdr, msg);
        EXPECT_TRUE(append_in_child(hdr_path, msg_path, r.limit, r.text_len)) << r.label << ": the append did not report the failure";
        EXPECT_EQ(read_file(hdr_path), hdr) << r.label << ": header file changed";
        EXPECT_EQ(read_file(msg_path), msg) << r.label << ": message file changed";
    }
}

// How long these appends take is a figure of bench/run-bench.
TEST_F(StoreFiles, AppendsToAStoreOf32000RecordsNumberOnFromTheLast)
{
    std::string hdr;
    hdr.reserve(32000 * MSG_HEADER_SIZE);
    for (int i = 1; i <= 32000; ++i)
        hdr += record(static_cast<int16_t>(i));
    make(hdr, "");
    const int appends = 50;
    for (int i = 0; i < appends; ++i) {
        std::string why;
        ASSERT_EQ(append("x\r", why), 0) << why;
    }
    std::string after = read_file(hdr_path);
    // The 50 appends run on from 32000, so the last one sits at index 32049 with number 32050,
    // still below the limit of 32767.
    EXPECT_EQ(decode(after, 32000 + appends - 1).num, 32000 + appends);
}

// bytes_read - the bytes this process has read so far (rchar of
// /proc/self/io), -1 when that can't be read
long long bytes_read()
{
    std::string io = read_file("/proc/self/io");
    size_t at = io.find("rchar: ");
    // The 7 skips "rchar: " itself, and atoll stops at the end of the line. The count covers what
    // read calls return, whether or not it came from the disk, so cached reads show up as well.
    return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 7);
}

TEST_F(StoreFiles, AppendFindsTheLastRecordWithoutReadingTheFile)
{
    // A sparse header file of 2^26 records (8 GiB on paper, no disk space)
    // whose last record is number 41: the append reads the last record,
    // not the file. (How long it takes is a figure of bench/run-bench.)
    const off_t last = (off_t(1) << 26) - 1;
    make("", "");
    {
        DosFile f;
        ASSERT_TRUE(f.open(hdr_path.c_str(), "r+b"));
        // The file is stretched to where the last record begins, and that record is then written
        // at its end, which makes 2^26 records of 128 bytes, or 2^33 bytes.
        ASSERT_TRUE(f.truncate(static_cast<long>(last * MSG_HEADER_SIZE)));
        ASSERT_TRUE(f.seek(0, SEEK_END));
        const std::string rec = record(41);
        ASSERT_TRUE(f.write(rec.data(), rec.size()));
        ASSERT_TRUE(f.close());
    }
    long long before = bytes_read();
    std::string why;
    msg_header m;
    ASSERT_EQ(append("x\r", why, &m), 0) << why;
    long long read = bytes_read() - before;
    EXPECT_EQ(m.msg_num, 42);
    ASSERT_GE(before, 0) << "no /proc/self/io to count the bytes read";
    // The bound is 1 MiB against a file of 8 GiB. It leaves room for small reads, such as those of
    // /proc/self/io itself, which are counted too.
    EXPECT_LT(read, 1 << 20) << "an append to a header file of 2^26 records read " << read << " bytes";
}

TEST_F(StoreFiles, ClaimedTextEndIsTheFurthestEndOfAnyRecord)
{
    struct Row {
        const char* label;
        std::string hdr;
        long hdr_len;   // bytes looked at; -1: all
        long want;
    };
    // These texts end at 10, 55 and 30, so neither the first nor the last record gives the answer.
    const std::string three = claiming(1, 0, 10) + claiming(2, 50, 5) + claiming(3, 20, 10);
    // Two rows guard the arithmetic: 65535 + 65535 = 131070 needs more than 16 bits, and the
    // record cut to 127 bytes would give 909 if it were counted. A length of 128 takes in the
    // first record only, whose text ends at 10.
    const Row rows[] = {
        {"empty header file", "", -1, 0},
        {"the furthest, not the last record's", three, -1, 55},
        {"a text of no bytes still ends where it starts", claiming(1, 0, 4) + claiming(2, 60000, 0), -1, 60000},
        {"both fields at their most", claiming(1, 65535, 65535), -1, 131070},
        {"a piece of a record behind the whole ones claims nothing", three + claiming(4, 900, 9).substr(0, 127), -1,
         55},
        {"only the records within the length asked", three, 128, 10},
    };
    for (const Row& r : rows) {
        make(r.hdr, "");
        // The -1 is no result any row wants, so a call that returns true without setting END is
        // noticed, even for the empty file, where 0 is wanted.
        long end = -1;
        ASSERT_TRUE(claimed_text_end(hdr_path, end, r.hdr_len)) << r.label;
        EXPECT_EQ(end, r.want) << r.label;
    }
    long end = 0;
    EXPECT_FALSE(claimed_text_end(scratch.path("none.hdr"), end)) << "no header file";
}

TEST_F(StoreFiles, ClaimedTextEndReadsPastHolesOfASparseHeaderFile)
{
    // Records of a sparse file's hole are zeros, which claim nothing; the
    // ones around the holes are found, wherever they lie.
    make("", "");
    const long far = (1L << 26) * static_cast<long>(MSG_HEADER_SIZE);
    {
        DosFile f;
        ASSERT_TRUE(f.open(hdr_path.c_str(), "r+b"));
        const std::string first = claiming(1, 0, 7), middle = claiming(2, 300, 33), last = claiming(3, 100, 1);
        ASSERT_TRUE(f.write(first.data(), first.size()));
        // The middle record lies three records past the half, with a hole on either side. The ends
        // claimed are 7, 333 and 101, so the answer depends on finding this one.
        ASSERT_TRUE(f.seek(far / 2 + 3 * static_cast<long>(MSG_HEADER_SIZE), SEEK_SET));
        ASSERT_TRUE(f.write(middle.data(), middle.size()));
        ASSERT_TRUE(f.seek(far - static_cast<long>(MSG_HEADER_SIZE), SEEK_SET));
        ASSERT_TRUE(f.write(last.data(), last.size()));
        // A file system that keeps no holes reports the first one at the end of the file. The byte
        // count below would then say nothing about skipping holes, so the test is skipped.
        const off_t hole = ::lseek(f.descriptor(), 0, SEEK_HOLE);
        ASSERT_TRUE(f.close());
        if (hole >= static_cast<off_t>(far))
            GTEST_SKIP() << "the scratch folder's file system reports no holes";
    }
    long long before = bytes_read();
    long end = 0;
    ASSERT_TRUE(claimed_text_end(hdr_path, end));
    long long read = bytes_read() - before;
    EXPECT_EQ(end, 333);
    ASSERT_GE(before, 0) << "no /proc/self/io to count the bytes read";
    EXPECT_LT(read, 1 << 20) << "the holes of a header file of 2^26 records gave " << read << " bytes";
}

// Unlike the other tests, this one holds a single lock over two appends, because what it checks is
// the state the lock carries from one to the next. An end of -1 means not known.
TEST_F(StoreFiles, AnAppendKeepsTheEndTheLockKnowsUpToDate)
{
    make(claiming(1, 0, 4), "abcd");
    StoreLock lock;
    ASSERT_EQ(lock.acquire(hdr_path, LockMode::exclusive, 1), 0);
    EXPECT_EQ(lock.claimed_end(), -1) << "a lock just taken knows nothing of the store";
    // The 4 agrees with the store just made: one record claiming bytes 0 to 4 of "abcd". The 6
    // bytes of "hello\r" then move the end to 10.
    lock.know_claimed_end(4);
    AppendRequest req;
    req.write_text = writer("hello\r");
    msg_header m;
    clear_msg_header(m);
    std::string why;
    ASSERT_TRUE(store_append(StorePaths{hdr_path, msg_path}, lock, m, req, why)) << why;
    EXPECT_EQ(lock.claimed_end(), 10) << "the new text's end";
    // The write comes first in the expression so that it really happens; the "&& false" then makes
    // the writer report failure whatever the write returned.
    req.write_text = [](DosFile& f, const msg_header&) { return f.write("x", 1) && false; };
    EXPECT_FALSE(store_append(StorePaths{hdr_path, msg_path}, lock, m, req, why));
    EXPECT_EQ(lock.claimed_end(), 10) << "an append undone changes nothing";
    lock.release();
    EXPECT_EQ(lock.claimed_end(), -1) << "what a lock knew goes with it";
}

// MarkFwded - the forwarded mark on a header file of the scratch store
class MarkFwded : public StoreFiles {};

// The stream stands behind record 1 when the mark is set, so the record has to be rewritten one
// step back and the stream left where it was, or a scan would read a record twice or miss one. The
// status must change both in the caller's buffer and in the file.
TEST_F(MarkFwded, RewritesTheRecordInPlaceAndTheScanGoesOn)
{
    struct Row {
        const char* label;
        int16_t options;
        uint8_t before;
        uint8_t after;
    };
    // The mark is the bit 0x80: set, 0x01 becomes 0x81; cleared, 0x83 becomes 0x03 with both low
    // bits kept.
    const Row rows[] = {
        {"sets the mark", 0, 0x01, 0x81},
        {"a mark already set stays set", 0, 0x81, 0x81},
        {"unforward all clears it", OPT_UNFORWARD_ALL, 0x81, 0x01},
        {"unforward all changes no other bit", OPT_UNFORWARD_ALL, 0x83, 0x03},
    };
    for (const Row& r : rows) {
        const std::string next = record(2, 0x00, "NEXT");
        make(record(1, r.before) + next, "");
        DosFile f;
        ASSERT_TRUE(f.open(hdr_path.c_str(), "r+b"));
        msg_header h;
        ASSERT_TRUE(read_msg_header(f, h));
        StoreLock lock;
        std::string why;
        ASSERT_EQ(0, with_lock(lock, hdr_path, why)) << why;
        EXPECT_TRUE(set_forwarded_mark(f, lock, h, r.options == OPT_UNFORWARD_ALL)) << r.label;
        EXPECT_EQ(h.status, r.after) << r.label << ": buffer status";
        msg_header following;
        ASSERT_TRUE(read_msg_header(f, following)) << r.label;
        EXPECT_EQ(following.msg_num, 2) << r.label << ": the next read gives the next record";
        // The stream is closed before the file is read back, so that any bytes it still held have
        // been written.
        f.close();
        EXPECT_EQ(read_file(hdr_path), record(1, r.after) + next) << r.label << ": file bytes";
    }
}

TEST_F(MarkFwded, ReportsAMarkThatCannotBeWritten)
{
    struct Row {
        const char* label;
        const char* mode;
        bool read_first;
    };
    const Row rows[] = {
        {"stream opened for reading only", "rb", true},
        {"no record read, nothing to step back over", "r+b", false},
    };
    for (const Row& r : rows) {
        const std::string hdr = record(1, 0x01) + record(2);
        make(hdr, "");
        DosFile f;
        ASSERT_TRUE(f.open(hdr_path.c_str(), r.mode));
        msg_header h;
        // The row that reads no record still needs a plausible header to pass, so it is filled in
        // by hand to match record 1; in the other row the read replaces it.
        clear_msg_header(h);
        h.msg_num = 1;
        h.status = 0x01;
        if (r.read_first) {
            ASSERT_TRUE(read_msg_header(f, h));
        }
        StoreLock lock;
        std::string why;
        ASSERT_EQ(0, with_lock(lock, hdr_path, why)) << why;
        // With "rb" the record can be reached but not written. With "r+b" and nothing read, the
        // stream is at byte 0 and there are no 128 bytes to go back over.
        EXPECT_FALSE(set_forwarded_mark(f, lock, h, false)) << r.label;
        f.close();
        EXPECT_EQ(read_file(hdr_path), hdr) << r.label << ": file changed";
    }
}

TEST_F(StoreFiles, ScanReadCountsAShortRecordAsNone)
{
    // The 5 bytes of "short" are less than a record, so the second read must report the end of the
    // scan and not a half-filled header.
    make(record(1) + "short", "");
    DosFile f;
    ASSERT_TRUE(f.open(hdr_path.c_str(), "rb"));
    msg_header h;
    EXPECT_TRUE(read_msg_header(f, h));
    EXPECT_EQ(h.msg_num, 1);
    EXPECT_FALSE(read_msg_header(f, h));
}

}  // namespace
