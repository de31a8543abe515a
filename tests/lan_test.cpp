// Tests of the network stand-in: the QE record's bytes, the queue's slots
// under reading, removing and adding, sequence numbers, the login table
// and the server path forms. In-process, on a scratch network root.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account_record.h"
#include "lan.h"
#include "queue_entry.h"
#include "testkit.h"

using testkit::exists;
using testkit::read_file;
using testkit::Scratch;
using testkit::write_file;

namespace {

// A scratch network root set as LANTASTIC_ROOT for the test's duration.
class Lan : public ::testing::Test {
protected:
    // googletest builds a new fixture object for each test, so each one starts with its own
    // scratch folder and a queue that doesn't exist yet.
    Scratch scratch;
    std::string root;
    void SetUp() override
    {
        root = scratch.path("lan");
        mkdir(root.c_str(), 0755);
        // Only the server folder is made here. MAIL, QUEUE and SEQUENCE are left for queue_add to
        // create, so the first add of a test also covers a server that has never held mail.
        mkdir((root + "/MAILSRV").c_str(), 0755);
        setenv("LANTASTIC_ROOT", root.c_str(), 1);
    }
    // The variable belongs to the whole process, so it must go before the next test runs. A value
    // set before the run is not put back.
    void TearDown() override { unsetenv("LANTASTIC_ROOT"); }

    std::string queue_file() const { return root + "/MAILSRV/QUEUE"; }

    // add - queue DATA as mail to DEST; its sequence number
    uint32_t add(const std::string& dest, const std::string& data = "text\n")
    {
        // queue_add writes the number it picks back into e, which is where the return value comes
        // from. A failure is reported with EXPECT because the ASSERT macros return without a value
        // and so can't stand in a function that returns one; the caller then carries on with
        // whatever number e holds.
        QE e;
        clear_qe(e);
        e.QE_status = 3;
        e.QE_type = 1;
        // The copy is unchecked: dest may have at most 17 characters, the width of the field in
        // the record.
        std::strcpy(e.QE_dest, dest.c_str());
        std::string why;
        EXPECT_TRUE(queue_add("\\\\MAILSRV", e, data, why)) << why;
        return e.QE_sequence;
    }
};

// removed - whether queue_take, with no check of the entry, took SEQ's
// entry out of SERVER's queue
bool removed(const std::string& server, uint32_t seq)
{
    // The entry handed out is dropped. False covers every outcome but Removal::removed, so a test
    // that must tell a missing number from a doubled one has to call queue_take itself.
    QE entry;
    return queue_take(server, seq, nullptr, entry) == Removal::removed;
}

// sample_bytes - a QE whose every byte differs from its neighbours
void sample_bytes(unsigned char b[QE_SIZE])
{
    // 7 is odd, so the values repeat only after 256 steps and all 162 bytes differ: byte 0 is 1,
    // byte 1 is 8, byte 37 wraps from 260 to 4. A field read one byte off therefore shows. Byte 73
    // comes to 512, which is 0, so the user field has a NUL in its middle.
    for (size_t i = 0; i < QE_SIZE; ++i)
        b[i] = static_cast<unsigned char>(i * 7 + 1);
}

// The expected numbers are put together from the raw bytes by the two lambdas below, independently
// of the codec, so a mistake shared by encode and decode can't hide behind the round trip at the
// end.
TEST(QueueEntryCodec, DecodesEachFieldAtItsOffsetLittleEndian)
{
    unsigned char b[QE_SIZE];
    sample_bytes(b);
    QE e;
    decode_qe(b, e);
    // For example, QE_copies at offset 7 has the bytes 50 and 57, which gives 57 * 256 + 50 =
    // 14642.
    auto u16 = [&](size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) {
        // Each byte is widened to 32 bits unsigned before its shift; as a plain int, a high byte
        // of 128 or more shifted by 24 would run into the sign bit.
        return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
               static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    };
    EXPECT_EQ(e.QE_status, b[0]);
    EXPECT_EQ(e.QE_size, u32(1));
    EXPECT_EQ(e.QE_type, b[5]);
    EXPECT_EQ(e.QE_output_control, b[6]);
    EXPECT_EQ(e.QE_copies, u16(7));
    EXPECT_EQ(e.QE_sequence, u32(9));
    EXPECT_EQ(e.QE_date, u16(93));
    EXPECT_EQ(e.QE_time, u16(95));
    // Here size is the width in the record; the array in memory is at least one byte longer. The
    // ranges meet the numeric fields without a gap: 13 + 48 = 61, 61 + 16 = 77, 77 + 16 = 93, then
    // date and time up to 97, 97 + 17 = 114 and 114 + 48 = 162.
    struct Text {
        const char* label;
        const char* field;
        size_t at, size;
    } texts[] = {{"spooled_file", e.QE_spooled_file, 13, 48}, {"user", e.QE_user, 61, 16},
                 {"machine", e.QE_machine, 77, 16},          {"dest", e.QE_dest, 97, 17},
                 {"comment", e.QE_comment, 114, 48}};
    for (const Text& t : texts) {
        // memcmp rather than a string compare, because the whole width must be carried over,
        // including what follows a NUL such as the one in the user field.
        EXPECT_EQ(0, std::memcmp(t.field, b + t.at, t.size)) << t.label;
        // A text that fills its width has no NUL in the record, so decode has to add one just past
        // it.
        EXPECT_EQ('\0', t.field[t.size]) << t.label << ": in-memory copy not terminated";
    }
    unsigned char again[QE_SIZE];
    encode_qe(e, again);
    EXPECT_EQ(0, std::memcmp(b, again, QE_SIZE)) << "encode(decode(b)) differs from b";
}

TEST(QueueEntryCodec, EncodesKnownValuesToTheirBytes)
{
    QE e;
    // Clearing first matters: the record is compared whole, and the unused tail of each text has
    // to come out as zeros.
    clear_qe(e);
    e.QE_status = 8;
    e.QE_size = 0x11223344;
    e.QE_type = 1;
    e.QE_output_control = 0x20;
    e.QE_copies = 0x0102;
    e.QE_sequence = 0xA1B2C3D4;
    std::strcpy(e.QE_spooled_file, "\\MAIL\\0000002A.SPL");
    std::strcpy(e.QE_user, "KIM");
    std::strcpy(e.QE_machine, "DESK");
    e.QE_date = 0x5D95;
    e.QE_time = 0x70E4;
    std::strcpy(e.QE_dest, "LEE");
    std::strcpy(e.QE_comment, "hello");
    unsigned char b[QE_SIZE];
    encode_qe(e, b);
    std::string want(QE_SIZE, '\0');
    // The replaced stretch is as long as the new text, so want keeps its QE_SIZE bytes.
    auto put = [&](size_t at, const std::string& s) { want.replace(at, s.size(), s); };
    // The thirteen bytes from status to sequence, low byte first: 0x11223344 is stored as 44 33 22
    // 11. None of the chosen values has a zero byte, since the literal becomes a string that would
    // end at the first NUL.
    put(0, "\x08\x44\x33\x22\x11\x01\x20\x02\x01\xD4\xC3\xB2\xA1");
    put(13, "\\MAIL\\0000002A.SPL");
    put(61, "KIM");
    put(77, "DESK");
    put(93, "\x95\x5D\xE4\x70");
    put(97, "LEE");
    put(114, "hello");
    EXPECT_EQ(testkit::visible(want), testkit::visible(std::string(reinterpret_cast<char*>(b), QE_SIZE)));
}

// Date is (year - 1980) << 9 | month << 5 | day, and time is hour << 11 | minute << 5 | second /
// 2. For 2026-12-21 that is 0x5C00 + 0x180 + 0x15 = 0x5D95; for 14:07:09 it is 0x7000 + 0xE0 + 4 =
// 0x70E4.
TEST(QueueEntryCodec, PackedDateAndTimeByTheirBitLayout)
{
    struct Row {
        const char* label;
        int year, month, day, hour, minute, second;
        uint16_t date, time;   // packed
        // Only year and second can come back changed. Seven bits of year reach from 1980 to 2107,
        // and seconds are kept in steps of two, so 9 returns as 8 and 60, first lowered to 59,
        // returns as 58.
        unsigned back_year, back_second;   // unpacked again
    };
    const Row rows[] = {
        {"a day of the gateway's", 2026, 12, 21, 14, 7, 9, 0x5D95, 0x70E4, 2026, 8},
        {"before 1980 counts as 1980", 1979, 6, 1, 0, 0, 0, 0x00C1, 0x0000, 1980, 0},
        {"after 2107 counts as 2107", 2108, 1, 1, 0, 0, 0, 0xFE21, 0x0000, 2107, 0},
        {"a leap second is kept as 59", 2026, 12, 31, 23, 59, 60, 0x5D9F, 0xBF7D, 2026, 58},
    };
    for (const Row& r : rows) {
        uint16_t date = qe_date(r.year, r.month, r.day);
        uint16_t time = qe_time(r.hour, r.minute, r.second);
        EXPECT_EQ(date, r.date) << r.label << ": got date 0x" << std::hex << date << ", want 0x" << r.date;
        EXPECT_EQ(time, r.time) << r.label << ": got time 0x" << std::hex << time << ", want 0x" << r.time;
        QeStamp s = qe_stamp(date, time);
        EXPECT_EQ(s.year, r.back_year) << r.label;
        // Month and day must survive even where the year is moved to the nearest limit: 1979-06-01
        // becomes 1980-06-01, not the first day of 1980.
        EXPECT_EQ(s.month, static_cast<unsigned>(r.month)) << r.label;
        EXPECT_EQ(s.day, static_cast<unsigned>(r.day)) << r.label;
        EXPECT_EQ(s.hour, static_cast<unsigned>(r.hour)) << r.label;
        EXPECT_EQ(s.minute, static_cast<unsigned>(r.minute)) << r.label;
        EXPECT_EQ(s.second, r.back_second) << r.label;
    }
}

// This holds because a removal empties a slot in place and shifts nothing, so an index got before
// the removal still points at the right slot after it. queue_read gives the first filled slot at
// or after index, and next is the slot behind that one.
TEST_F(Lan, WalkThatRemovesAsItGoesSeesEachEntryOnce)
{
    std::vector<uint32_t> seqs;
    for (const char* d : {"a", "b", "c", "d", "e", "f"})
        seqs.push_back(add(d));
    // Holes before the walk: slots 1 and 4 are empty.
    ASSERT_TRUE(removed("\\\\MAILSRV", seqs[1]));
    // Filled slots are now 0, 2, 3 and 5, so the walk gets 1, 3, 4 and 6 as its next values.
    ASSERT_TRUE(removed("\\\\MAILSRV", seqs[4]));
    std::vector<std::string> seen;
    uint16_t index = 0, next = 0;
    QE e;
    while (queue_read("\\\\MAILSRV", index, e, next)) {
        seen.push_back(e.QE_dest);
        // Remove every entry but "d", the way forwarding takes what it can.
        if (std::string(e.QE_dest) != "d") {
            ASSERT_TRUE(removed("\\\\MAILSRV", e.QE_sequence));
        }
        // These two checks keep a faulty queue_read from looping for ever: the index has to grow,
        // and six slots can't give ten entries.
        ASSERT_GT(next, index);
        index = next;
        ASSERT_LT(seen.size(), 10u) << "walk does not end";
    }
    EXPECT_EQ((std::vector<std::string>{"a", "c", "d", "f"}), seen);
    EXPECT_EQ(6u, index) << "the index after the last slot";
    // A new walk from 0 has to pass the three empty slots in front of d, which still sits in slot
    // 3.
    ASSERT_TRUE(queue_read("\\\\MAILSRV", 0, e, next));
    EXPECT_STREQ("d", e.QE_dest);
    EXPECT_EQ(4u, next);
}

TEST_F(Lan, RemoveDeletesTheSpoolFileAndZeroesTheSlot)
{
    add("a", "first");
    uint32_t s2 = add("b", "second");
    // The spool file is named after the sequence number in eight upper-case hex digits; a new
    // queue counts from 1, so the second entry has 00000002.SPL.
    std::string spool = root + "/MAILSRV/MAIL/00000002.SPL";
    EXPECT_EQ("second", read_file(spool));
    ASSERT_TRUE(removed("MAILSRV", s2));
    EXPECT_FALSE(exists(spool));
    std::string q = read_file(queue_file());
    // Removing the last slot doesn't shorten QUEUE: the file stays two records long and the
    // emptied slot can be filled again.
    ASSERT_EQ(2 * QE_SIZE, q.size());
    EXPECT_EQ(std::string(QE_SIZE, '\0'), q.substr(QE_SIZE)) << "slot 1 not 162 zero bytes";
    // The first byte of a record is its status, 3 as set by add.
    EXPECT_EQ(3, q[0]) << "slot 0 touched";
    EXPECT_FALSE(removed("MAILSRV", s2)) << "removed twice";
    EXPECT_FALSE(removed("MAILSRV", 99)) << "removed a number never given";
}

TEST_F(Lan, SequenceNumbersAreNeverReused)
{
    uint32_t a = add("a"), b = add("b"), c = add("c");
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), (std::vector<uint32_t>{a, b, c}));
    ASSERT_TRUE(removed("MAILSRV", c));
    ASSERT_TRUE(removed("MAILSRV", a));
    // The highest entry, 3, is gone from the queue by now, so only SEQUENCE still knows that it
    // was given. Numbering by the queue alone would hand out 3 again.
    EXPECT_EQ(4u, add("d")) << "after removals";
    EXPECT_EQ("4\n", read_file(root + "/MAILSRV/SEQUENCE"));
    // The new entry went into the first empty slot, and the next one too.
    QE e;
    uint16_t next = 0;
    // Slot 0 was freed when a was removed. Slot order therefore says nothing about age: entry 4
    // now stands in front of entry 2.
    ASSERT_TRUE(queue_read("MAILSRV", 0, e, next));
    EXPECT_EQ(4u, e.QE_sequence);
    EXPECT_STREQ("\\MAIL\\00000004.SPL", e.QE_spooled_file);
    EXPECT_EQ(5u, add("e"));
    ASSERT_TRUE(queue_read("MAILSRV", 2, e, next));
    EXPECT_EQ(5u, e.QE_sequence) << "slot 2, freed by c";
    EXPECT_EQ(3 * QE_SIZE, read_file(queue_file()).size()) << "queue grew though slots were free";
}

TEST_F(Lan, NextSequenceFollowsTheFileAndTheQueue)
{
    write_file(root + "/MAILSRV/SEQUENCE", "41\r\n");
    // A carriage return after the number does no harm. 42 is 0x2A, hence the name of the spool
    // file below.
    EXPECT_EQ(42u, add("a"));
    EXPECT_TRUE(exists(root + "/MAILSRV/MAIL/0000002A.SPL"));
    // A SEQUENCE that fell behind the queue still gives a fresh number.
    write_file(root + "/MAILSRV/SEQUENCE", "7");
    // The queue still holds 42, and the larger of the two sources counts: 42 + 1, not 7 + 1.
    EXPECT_EQ(43u, add("b"));
    // A leftover spool file of the next number is never overwritten.
    write_file(root + "/MAILSRV/MAIL/0000002C.SPL", "old");
    // The next number would be 44, which is 0x2C, but that file name is taken, so the number is
    // skipped and 45 is given.
    EXPECT_EQ(45u, add("c"));
    EXPECT_EQ("old", read_file(root + "/MAILSRV/MAIL/0000002C.SPL"));
    // A SEQUENCE that holds no number stops the queue rather than guess.
    write_file(root + "/MAILSRV/SEQUENCE", "x");
    QE e;
    clear_qe(e);
    e.QE_status = 3;
    std::string why;
    // queue_add is called directly because the helper add expects success. The reason has to name
    // the file, so that whoever reads it knows what to mend.
    EXPECT_FALSE(queue_add("MAILSRV", e, "data", why));
    EXPECT_NE(std::string::npos, why.find("SEQUENCE")) << why;
}

TEST_F(Lan, ReadingNoEntryFailsAndLeavesTheIndex)
{
    QE e;
    // 77 is a marker: a read that finds nothing must leave next alone, so a caller's index doesn't
    // move on failure.
    uint16_t next = 77;
    EXPECT_FALSE(queue_read("\\\\MAILSRV", 0, e, next)) << "missing QUEUE";
    EXPECT_EQ(77u, next);
    write_file(queue_file(), "");
    EXPECT_FALSE(queue_read("\\\\MAILSRV", 0, e, next)) << "empty QUEUE";
    write_file(queue_file(), std::string(2 * QE_SIZE, '\0'));
    EXPECT_FALSE(queue_read("\\\\MAILSRV", 0, e, next)) << "only empty slots";
    EXPECT_FALSE(queue_read("\\\\NOSUCH", 0, e, next)) << "missing server";
    EXPECT_EQ(77u, next);
    std::vector<std::pair<unsigned, QE>> list;
    std::string why;
    // Unlike queue_read, which returns false when there is nothing to read, queue_list counts a
    // missing queue as success with an empty list.
    EXPECT_TRUE(queue_list("\\\\OTHER", list, why)) << "a server with no queue lists nothing";
    EXPECT_TRUE(list.empty());
}

TEST_F(Lan, ServerNamesMapToUpperCaseFolders)
{
    // An empty want means that the name is refused. Names become folder names below the root, so
    // separators, dot names and control bytes must not get through.
    struct Row {
        const char* label;
        const char* server;
        std::string want;
    } rows[] = {
        {"server path", "\\\\mailsrv", root + "/MAILSRV"},
        {"bare name", "MailSrv", root + "/MAILSRV"},
        {"empty", "", ""},
        {"empty server path", "\\\\", ""},
        {"slash", "\\\\a/b", ""},
        {"backslash", "\\\\A\\B", ""},
        {"dot", "\\\\.", ""},
        {"dot dot", "..", ""},
        {"control byte", "MAIL\nSRV", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.want, server_folder(r.server)) << r.label;
    EXPECT_EQ(root + "/MAILSRV/LANTASTI.NET/SYSTEM.NET/ACCOUNTS", accounts_path("\\\\mailsrv"));

    QE e;
    clear_qe(e);
    std::string path;
    std::strcpy(e.QE_spooled_file, "\\MAIL\\0000002A.SPL");
    ASSERT_TRUE(spool_path("\\\\mailsrv", e, path));
    EXPECT_EQ(root + "/MAILSRV/MAIL/0000002A.SPL", path);
    // In turn: a step to the parent folder, no name at all, a "." part, and an empty part between
    // two backslashes.
    for (const char* bad : {"\\..\\LOGINS", "", "\\MAIL\\.\\X", "\\MAIL\\\\X"}) {
        std::strcpy(e.QE_spooled_file, bad);
        EXPECT_FALSE(spool_path("MAILSRV", e, path)) << "QE_spooled_file " << bad << " gave " << path;
    }
    // This comes last because every check above needs the root; TearDown may unset the variable a
    // second time without harm.
    unsetenv("LANTASTIC_ROOT");
    EXPECT_EQ("", server_folder("MAILSRV")) << "no network root";
}

TEST_F(Lan, LoginTableLinesAndLookups)
{
    // Four lines, four shapes: a full one with CR LF, one without a tab, one with an empty server,
    // and a last one with no line end.
    write_file(root + "/LOGINS", "Mailsrv  \tKIM\r\nDOCS\n\tNOBODY\nLAST\tLEE");
    std::vector<Login> l = read_logins();
    ASSERT_EQ(4u, l.size());
    // read_logins keeps the server name as written, trailing blanks and case included; find_login
    // is where both are evened out.
    EXPECT_EQ("Mailsrv  ", l[0].server);
    EXPECT_EQ("KIM", l[0].user) << "CR before LF is no part of the user";
    EXPECT_EQ("DOCS", l[1].server);
    EXPECT_EQ("", l[1].user);
    EXPECT_EQ("", l[2].server);
    EXPECT_EQ("LEE", l[3].user) << "last line without a line feed";
    Login found;
    ASSERT_TRUE(find_login("\\\\MAILSRV", found)) << "case and trailing blanks ignored";
    EXPECT_EQ("KIM", found.user);
    // MAIL is only the beginning of Mailsrv, and a partial match must not count.
    EXPECT_FALSE(find_login("\\\\MAIL", found));

    write_file(root + "/LOGINS", "");
    EXPECT_TRUE(read_logins().empty());
    unlink((root + "/LOGINS").c_str());
    EXPECT_TRUE(read_logins().empty());
}

TEST_F(Lan, AccountsAreWholeRecordsAppended)
{
    std::string why;
    // Neither ACCOUNTS nor the folders above it exist yet; add_account has to make them.
    ASSERT_TRUE(add_account("\\\\MAILSRV", "KIM", why)) << why;
    ASSERT_TRUE(add_account("\\\\MAILSRV", std::string(125, 'x'), why)) << why;
    EXPECT_FALSE(add_account("\\\\MAILSRV", std::string(126, 'x'), why)) << "rollcall can't find it again";
    EXPECT_FALSE(add_account("\\\\MAILSRV", std::string(128, 'x'), why)) << "no room for the NUL";
    EXPECT_FALSE(add_account("\\\\MAILSRV", "", why));
    // Two records of 128 bytes: 3 + 125 for KIM and 125 + 3 for the long name. The comparison of
    // the whole file also shows that the three refused names added nothing.
    std::string want = "KIM" + std::string(125, '\0') + std::string(125, 'x') + std::string(3, '\0');
    EXPECT_EQ(want, read_file(accounts_path("MAILSRV")));
}

TEST(AccountRecord, NameNulTerminatedRestZero)
{
    // The record itself takes up to 127 characters, two more than add_account allows. The name
    // with a NUL inside is built with an explicit length, or the string would end after "ki".
    struct Row {
        const char* label;
        std::string name;
        bool ok;
    } rows[] = {
        {"short", "kim", true},
        {"127 characters", std::string(127, 'k'), true},
        {"empty", "", true},
        {"128 characters", std::string(128, 'k'), false},
        {"NUL inside", std::string("ki\0m", 4), false},
    };
    for (const Row& r : rows) {
        unsigned char b[ACCOUNT_SIZE];
        // The filler serves both outcomes: a refused name must leave it whole, and an accepted one
        // must overwrite all of it, down to the zeros behind the name.
        std::memset(b, 0x55, sizeof b);
        EXPECT_EQ(r.ok, encode_account(r.name, b)) << r.label;
        if (!r.ok) {
            EXPECT_EQ(std::string(ACCOUNT_SIZE, '\x55'), std::string(reinterpret_cast<char*>(b), ACCOUNT_SIZE))
                << r.label << ": a refused name changed the record";
            continue;
        }
        std::string want = r.name + std::string(ACCOUNT_SIZE - r.name.size(), '\0');
        EXPECT_EQ(want, std::string(reinterpret_cast<char*>(b), ACCOUNT_SIZE)) << r.label;
        EXPECT_EQ(r.name, decode_account(b)) << r.label;
    }
    unsigned char full[ACCOUNT_SIZE];
    std::memset(full, 'x', sizeof full);
    // With no NUL to stop at, decoding has to end at ACCOUNT_SIZE rather than read on.
    EXPECT_EQ(std::string(ACCOUNT_SIZE, 'x'), decode_account(full)) << "a record without a NUL";
}

// name_fault returns the reason a name is refused, or an empty string for a good one. The two uses
// part only on length: at 126 characters a login still passes but an account doesn't.
TEST(NameFault, UserNamesMustBeOneWordAndAccountNamesFitAnAliasLine)
{
    struct Row {
        const char* label;
        std::string name;
        bool login_ok, account_ok;
    } rows[] = {
        {"plain", "kim", true, true},
        {"high bytes and punctuation", "k\xe9m.o'neil-2", true, true},
        {"empty", "", false, false},
        {"blank", "kim lee", false, false},
        {"double quote", "\"sysop\"", false, false},
        {"quote inside", "x\"y", false, false},
        {"tab", "kim\tlee", false, false},
        {"line end", "kim\n", false, false},
        {"carriage return", "kim\r", false, false},
        {"Ctrl-Z", "kim\x1a", false, false},
        {"DEL", "kim\x7f", false, false},
        {"125 characters", std::string(125, 'a'), true, true},
        {"126 characters", std::string(126, 'a'), true, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.login_ok, name_fault(r.name, NameUse::login).empty()) << r.label;
        EXPECT_EQ(r.account_ok, name_fault(r.name, NameUse::account).empty()) << r.label;
    }
}

// slot_bytes - a waiting mail slot of sequence SEQ
std::string slot_bytes(uint32_t seq, const char* dest)
{
    // Building slots by hand lets a test set up queues that queue_add would not produce, such as
    // one number held twice. No spool file is made; a test that needs one writes it.
    QE e;
    clear_qe(e);
    e.QE_status = 3;
    e.QE_type = 1;
    e.QE_sequence = seq;
    std::snprintf(e.QE_spooled_file, sizeof e.QE_spooled_file, "\\MAIL\\%08X.SPL", seq);
    std::snprintf(e.QE_dest, sizeof e.QE_dest, "%s", dest);
    unsigned char b[QE_SIZE];
    encode_qe(e, b);
    return std::string(reinterpret_cast<char*>(b), QE_SIZE);
}

TEST_F(Lan, ARemovalThatFindsTheNumberTwiceRemovesNeither)
{
    // The tests that write QUEUE themselves skip queue_add, so they must also make MAIL before
    // putting a file in it.
    mkdir((root + "/MAILSRV/MAIL").c_str(), 0755);
    write_file(queue_file(), slot_bytes(7, "a") + slot_bytes(8, "b") + slot_bytes(7, "c"));
    write_file(root + "/MAILSRV/MAIL/00000007.SPL", "seven");
    std::string before = read_file(queue_file());
    QE e;
    // queue_take is used directly here because removed would turn `several` into a plain false.
    EXPECT_EQ(Removal::several, queue_take("MAILSRV", 7, nullptr, e));
    EXPECT_FALSE(removed("MAILSRV", 7));
    EXPECT_EQ(before, read_file(queue_file())) << "a slot changed";
    EXPECT_EQ("seven", read_file(root + "/MAILSRV/MAIL/00000007.SPL"));
    // Entry 8 has no spool file on disk, so this also shows that a missing one doesn't stop the
    // removal.
    EXPECT_TRUE(removed("MAILSRV", 8)) << "another number is removed as ever";
}

TEST_F(Lan, RemovalClearsTheSlotEvenWhenTheSpoolFileCantBeDeleted)
{
    // A link in place of MAIL: the spool file is beyond reach, and the
    // outside file that the link leads to stays; the entry goes all the same.
    std::string outside = scratch.path("outside");
    mkdir(outside.c_str(), 0755);
    write_file(outside + "/00000007.SPL", "outside");
    ASSERT_EQ(0, symlink(outside.c_str(), (root + "/MAILSRV/MAIL").c_str()));
    write_file(queue_file(), slot_bytes(7, "a"));
    EXPECT_TRUE(removed("MAILSRV", 7));
    EXPECT_EQ(std::string(QE_SIZE, '\0'), read_file(queue_file()));
    EXPECT_EQ("outside", read_file(outside + "/00000007.SPL"));
}

TEST_F(Lan, AfterTheLastNumberTheLowestFreeOneIsGiven)
{
    mkdir((root + "/MAILSRV/MAIL").c_str(), 0755);
    // Held: 1 and 3 by slots, 2 by an orphaned spool file, 4294967295 by a slot.
    write_file(queue_file(), slot_bytes(1, "a") + slot_bytes(3, "b") + slot_bytes(0xFFFFFFFFu, "c"));
    write_file(root + "/MAILSRV/MAIL/00000002.SPL", "orphan");
    write_file(root + "/MAILSRV/SEQUENCE", "4294967295\n");
    // One past 4294967295 would wrap to 0, so the search starts again from the bottom: 1 is in a
    // slot, 2 has a file, 3 is in a slot, and 4 is free.
    EXPECT_EQ(4u, add("d"));
    EXPECT_EQ("4\n", read_file(root + "/MAILSRV/SEQUENCE"));
    EXPECT_EQ(5u, add("e")) << "the highest held is still the last, so the next is the lowest free again";
    EXPECT_EQ("orphan", read_file(root + "/MAILSRV/MAIL/00000002.SPL"));
    ASSERT_TRUE(removed("MAILSRV", 0xFFFFFFFFu));
    // With the top number gone, the count no longer has to start over: SEQUENCE holds 5 and 6
    // follows it.
    EXPECT_EQ(6u, add("f")) << "numbering goes on from SEQUENCE";
}

TEST_F(Lan, NetsOwnFilesAreNeverReachedThroughALink)
{
    std::string outside = scratch.path("outside");
    mkdir(outside.c_str(), 0755);
    struct Row {
        const char* server;
        const char* at;   // the link, below the server folder
        bool queued;      // a planted spool file is passed over, never opened
    } rows[] = {{"S1", "QUEUE", false}, {"S2", "SEQUENCE", false}, {"S3", "MAIL", false},
                {"S4", "MAIL/00000001.SPL", true}};
    for (const Row& r : rows) {
        std::string folder = root + "/" + r.server;
        std::string victim = outside + "/" + r.server;
        write_file(victim, "keep");
        mkdir(folder.c_str(), 0755);
        mkdir((folder + "/MAIL").c_str(), 0755);
        // symlink fails if its path already exists, so the folder just made has to go before a
        // link can take its place.
        if (std::string(r.at) == "MAIL")
            rmdir((folder + "/MAIL").c_str());
        // The link at MAIL must lead to a folder, so that a spool file written through it would
        // turn up in outside; the other links lead to a file whose content is checked.
        std::string target = std::string(r.at) == "MAIL" ? outside : victim;
        ASSERT_EQ(0, symlink(target.c_str(), (folder + "/" + r.at).c_str()));
        QE e;
        clear_qe(e);
        e.QE_status = 3;
        std::string why;
        EXPECT_EQ(r.queued, queue_add(r.server, e, "data", why)) << r.at << ": " << why;
        EXPECT_EQ("keep", read_file(victim)) << r.at;
        EXPECT_FALSE(exists(outside + "/00000001.SPL")) << r.at;
        if (r.queued) {
            // Number 1 counts as taken because its file name exists, even though it is a link, so
            // the entry gets 2.
            EXPECT_EQ(2u, e.QE_sequence) << r.at;
        }
    }
    // A link planted at SEQUENCE.NEW is replaced, never written through.
    write_file(outside + "/victim", "keep");
    ASSERT_EQ(0, symlink((outside + "/victim").c_str(), (root + "/MAILSRV/SEQUENCE.NEW").c_str()));
    write_file(root + "/MAILSRV/SEQUENCE", "0\n");
    EXPECT_EQ(1u, add("a"));
    EXPECT_EQ("keep", read_file(outside + "/victim"));
    EXPECT_EQ("1\n", read_file(root + "/MAILSRV/SEQUENCE"));
    EXPECT_FALSE(exists(root + "/MAILSRV/SEQUENCE.NEW"));
    // Accounts: a linked SYSTEM.NET folder or ACCOUNTS file is refused.
    mkdir((root + "/MAILSRV/LANTASTI.NET").c_str(), 0755);
    ASSERT_EQ(0, symlink((outside + "/victim").c_str(), (root + "/MAILSRV/LANTASTI.NET/SYSTEM.NET").c_str()));
    std::string why;
    EXPECT_FALSE(add_account("MAILSRV", "kim", why));
    EXPECT_EQ("keep", read_file(outside + "/victim"));
}

}  // namespace
