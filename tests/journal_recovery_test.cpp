// Recovery from what the journal says, where the journal and the disk
// disagree: an M record that reached the disk without its mark, appends
// whose undo failed (a failed fsync, then every ftruncate failing, both
// injected by strace), and hostile journals, whose lengths can't be an
// append's, whose numbers are huge, or which are no file of the
// gateway's own making. Each row says what must hold afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mail_office.h"
#include "testkit.h"

using mailoffice::MailOffice;
using testkit::journal_hex;

namespace {

// count_calls - how many calls of SYSCALL the gateway makes in a run of
// ARGS in a copy of TEMPL
int count_calls(const MailOffice& templ, const std::vector<std::string>& args, const std::string& syscall)
{
    MailOffice o;
    o.copy_of(templ);
    std::string trace = o.path("calls.trace");
    testkit::Run r = o.gate(args, testkit::Options().under({"/usr/bin/strace", "-o", trace, "-e", "trace=" + syscall}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = testkit::read_file(trace);
    std::remove(trace.c_str());
    int n = 0;
    for (size_t at = text.find(syscall + "("); at != std::string::npos; at = text.find(syscall + "(", at + 1))
        ++n;
    return n;
}

// double_fault - the gateway under strace: its Nth fsync fails with EIO and
// every ftruncate fails too, so no append it undoes can be cut back
testkit::Options double_fault(int n)
{
    return testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-e",
                                     "inject=fsync:error=EIO:when=" + std::to_string(n), "-e",
                                     "inject=ftruncate:error=EIO"});
}

// count_subject - messages of O's store with subject SUBJ
int count_subject(const MailOffice& o, const std::string& subj)
{
    int n = 0;
    for (const mailoffice::Message& m : o.store())
        n += m.subj == subj;
    return n;
}

// one_message_for_kim - O with the alias file "sysop SYSOP" and "kim
// KIM", and one remote message from AL to KIM, subject "Hi"
void one_message_for_kim(MailOffice& o)
{
    testkit::write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim KIM\r\n");
    o.leave("AL", "KIM", "Hi", "text\n");
}

}  // namespace

TEST(JournalRecovery, AnMRecordWithoutItsMarkOnDiskIsCheckedInTheHeader)
{
    // The mark and its M record are written without a sync; a cut can
    // leave the M on disk and lose the mark. The next run must write the
    // mark from the header's own state and not send the message again.
    MailOffice o;
    one_message_for_kim(o);
    testkit::Run first = o.gate({"-q", "-u4"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(o.queue(false).size(), 1u);
    std::string hdr = testkit::read_file(o.path("pcplus.hdr"));
    ASSERT_EQ(hdr.size(), testkit::HEADER_RECORD_BYTES);
    hdr[8] = static_cast<char>(hdr[8] & 0x7f);   // the mark the cut lost
    testkit::write_file(o.path("pcplus.hdr"), hdr);
    testkit::write_file(o.path("POSTGATE.JNL"), "S 0 1 0 " + journal_hex("MAILSRV") + " " + journal_hex("kim") + "\nD 0 1 f 128 0 " +
                                                    journal_hex("kim") + "\nM 0\n");

    testkit::Run next = o.gate({"-q", "-u4"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(o.queue(false).size(), 1u) << "the message was sent again";
    std::vector<mailoffice::Message> store = o.store();
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].status & 0x80, 0x80) << "the mark was not written";
    EXPECT_TRUE(o.leftovers().empty()) << o.leftovers().front();
}

TEST(JournalRecovery, AnAppendWhoseUndoFailedIsFoundByTheNextRunAndStoredOnce)
{
    // At each fsync of the run in turn an EIO, and every ftruncate fails,
    // so the store can't take back an append it refuses. A clean run
    // after it must leave one receipt and one stored network mail, each
    // once, the remote message sent once and the network mail's entry gone.
    struct Case {
        const char* label;
        void (*make)(MailOffice&);
        std::vector<std::string> args;
        const char* subject;   // the message that must be stored once
    };
    const std::vector<Case> cases = {
        {"receipt", one_message_for_kim, {"-q", "-r", "-u4"}, "Mail Forwarding"},
        {"network mail", mailoffice::one_mail_for_a_remote_user, {"-q", "-n", "-u4"}, "net one"},
    };
    for (const Case& c : cases) {
        MailOffice templ;
        c.make(templ);
        int points = count_calls(templ, c.args, "fsync");
        ASSERT_GT(points, 0) << c.label;
        for (int n = 1; n <= points; ++n) {
            MailOffice o;
            o.copy_of(templ);
            testkit::Run faulted = o.gate(c.args, double_fault(n));
            testkit::Run next = o.gate(c.args);
            const std::string at = std::string(c.label) + ", fsync " + std::to_string(n) + " failed (faulted run " +
                                   std::to_string(faulted.status) + ")";
            EXPECT_EQ(next.status, 0) << at << ": " << next.err;
            EXPECT_EQ(count_subject(o, c.subject), 1) << at;
            std::vector<mailoffice::Entry> queue = o.queue(false);
            if (std::string(c.label) == "receipt") {
                EXPECT_EQ(queue.size(), 1u) << at << ": the message is not queued once";
            } else {
                EXPECT_TRUE(queue.empty()) << at << ": the stored mail's entry is still queued";
            }
            for (const std::string& left : o.leftovers())
                ADD_FAILURE() << at << ": " << left << " left behind";
        }
    }
}

TEST(JournalRecovery, AReceiptRefusedOnceAndStoredByAKilledRunIsStoredOnce)
{
    // The store refuses the receipt (an fsync fails; the undo works), so
    // the next run stores it; that run is killed at each fsync in turn,
    // one of them between its append and the record saying so. A clean
    // run after it must find the receipt where it landed, not store it
    // a third time.
    MailOffice templ;
    one_message_for_kim(templ);
    const std::vector<std::string> args = {"-q", "-r", "-u4"};
    int points = count_calls(templ, args, "fsync");
    for (int n = 1; n <= points; ++n) {
        for (int k = 1;; ++k) {
            MailOffice o;
            o.copy_of(templ);
            o.gate(args, testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-e",
                                                   "inject=fsync:error=EIO:when=" + std::to_string(n)}));
            testkit::Run killed = o.gate(args, testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-e",
                                                                        "inject=fsync:signal=KILL:when=" +
                                                                            std::to_string(k)}));
            testkit::Run next = o.gate(args);
            const std::string at = "fsync " + std::to_string(n) + " failed, then killed at fsync " + std::to_string(k);
            EXPECT_EQ(next.status, 0) << at << ": " << next.err;
            EXPECT_EQ(count_subject(o, "Mail Forwarding"), 1) << at;
            EXPECT_EQ(o.queue(false).size(), 1u) << at << ": the message is not queued once";
            for (const std::string& left : o.leftovers())
                ADD_FAILURE() << at << ": " << left << " left behind";
            if (killed.status != 128 + 9)
                break;
        }
    }
}

namespace {

// HostileOffice - three remote messages, all forwarded already, and one
// network mail for Kim Lane waiting: what a hostile journal is tried on
struct HostileOffice {
    MailOffice o;
    std::string hdr, msg;   // the store's files before the hostile run
    size_t queued = 0;      // entries in the queue then
    HostileOffice()
    {
        testkit::write_file(o.path("alias.dat"), "sysop SYSOP\r\n");
        testkit::write_file(o.path("pcplus.usr"), "LANE;KIM;-\r\n");
        o.leave("AL", "SYSOP", "one", "first text\n");
        o.leave("BO", "SYSOP", "two", "second text, longer\n");
        o.leave("CY", "SYSOP", "three", "third\n");
        testkit::Run r = o.gate({"-q", "-u4"});
        EXPECT_EQ(r.status, 0) << r.err;
        o.net_mail("ANN", "kim", "!remote!n!Kim Lane!net one!\nhello\n");
        hdr = testkit::read_file(o.path("pcplus.hdr"));
        msg = testkit::read_file(o.path("pcplus.msg"));
        queued = o.queue(false).size();
    }
};

// t_record - a T record of an entry that isn't in the queue, with header
// length HDR and message length MSG as given
std::string t_record(const std::string& hdr, const std::string& msg)
{
    return "T 999 " + journal_hex("\\MAIL\\000003E7.SPL") + " " + journal_hex("ANN") + " 1 1 " + hdr + " " + msg + " " +
           journal_hex("MAILSRV") + "\n";
}

}  // namespace

TEST(JournalRecovery, AHostileJournalNeverCutsTheStoreNorStopsTheRun)
{
    // Three records of 128 bytes; their texts end at the message file's
    // end, 11 + 20 + 6 = 37 bytes with the carriage returns.
    const std::string misfit =
        "Net to remote: The journal's lengths for queue entry 999 don't fit header file pcplus.hdr; nothing was "
        "cut back, and the mail stays in the queue\n";
    const std::string huge = "99999999999999999999999999";
    struct Case {
        const char* label;
        std::string journal;
        const char* line;   // in the report, "" for none
    };
    const std::vector<Case> cases = {
        {"message length 0 at the header's length", t_record("384", "0"), misfit.c_str()},
        {"message length inside the last text", t_record("384", "36"), misfit.c_str()},
        {"header length not whole records", t_record("356", "37"), misfit.c_str()},
        {"header length past the header's end", t_record("512", "37"), misfit.c_str()},
        {"huge header length", t_record(huge, "37"), misfit.c_str()},
        {"huge message length", t_record("384", huge), misfit.c_str()},
        {"huge negative header length", t_record("-" + huge, "0"), misfit.c_str()},
        {"send of a huge offset", "S " + huge + " 1 0 " + journal_hex("MAILSRV") + " " + journal_hex("kim") + "\n", ""},
        {"dealt with at a huge offset", "D " + huge + " 1 f " + huge + " 1 " + journal_hex("kim") + "\n", ""},
        {"receipt due at a huge length", "D 0 1 f " + huge + " 1 " + journal_hex("sysop") + "\n", ""},
    };
    for (const Case& c : cases) {
        HostileOffice h;
        testkit::write_file(h.o.path("POSTGATE.JNL"), c.journal);
        testkit::Run r = h.o.gate({"-q", "-n"});
        EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
        // The network mail is stored once, behind everything that was there.
        std::string hdr = testkit::read_file(h.o.path("pcplus.hdr"));
        std::string msg = testkit::read_file(h.o.path("pcplus.msg"));
        EXPECT_EQ(hdr.substr(0, h.hdr.size()), h.hdr) << c.label << ": the header file was changed";
        EXPECT_EQ(msg.substr(0, h.msg.size()), h.msg) << c.label << ": the message file was cut";
        EXPECT_EQ(count_subject(h.o, "net one"), 1) << c.label;
        std::string report = h.o.report();
        if (*c.line) {
            EXPECT_NE(report.find(testkit::crlf(c.line)), std::string::npos) << c.label << ":\n" << report;
        } else {
            EXPECT_EQ(report.find("journal"), std::string::npos) << c.label << ":\n" << report;
        }
        EXPECT_TRUE(h.o.leftovers().empty()) << c.label << ": " << h.o.leftovers().front();
    }
}

TEST(JournalRecovery, AJournalNotOfTheGatewaysOwnMakingIsRefusedAtOnce)
{
    // Each ends the run at start-up, as a journal that can't be opened
    // does: status 1, one line naming the file, nothing changed, nothing
    // waited for (a FIFO without a writer would block a plain open).
    struct Case {
        const char* label;
        void (*make)(const MailOffice&);
        const char* why;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const MailOffice& o) { ASSERT_EQ(::mkfifo(o.path("POSTGATE.JNL").c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a symbolic link",
         [](const MailOffice& o) {
             testkit::write_file(o.path("elsewhere"), "");
             ASSERT_EQ(::symlink("elsewhere", o.path("POSTGATE.JNL").c_str()), 0);
         },
         "it is a symbolic link"},
        {"a link to the message file",
         [](const MailOffice& o) { ASSERT_EQ(::link(o.path("pcplus.msg").c_str(), o.path("POSTGATE.JNL").c_str()), 0); },
         "it has more than one link"},
        {"a folder", [](const MailOffice& o) { ASSERT_EQ(::mkdir(o.path("POSTGATE.JNL").c_str(), 0700), 0); },
         "it is not a regular file"},
        {"another user's file",
         [](const MailOffice& o) {
             testkit::write_file(o.path("POSTGATE.JNL"), "F 0\n");
             ASSERT_EQ(::chown(o.path("POSTGATE.JNL").c_str(), 65534, 65534), 0);
         },
         "it belongs to another user"},
    };
    for (const Case& c : cases) {
        if (std::string(c.why) == "it belongs to another user" && ::geteuid() != 0)
            continue;   // only the super-user can give a file away
        HostileOffice h;
        c.make(h.o);
        testkit::Run r = h.o.gate({"-q", "-n"});
        EXPECT_EQ(r.status, 1) << c.label << ": " << r.err;
        EXPECT_EQ(r.out, std::string("\nPOSTGATE: Can't open journal file ./POSTGATE.JNL: ") + c.why + "\n") << c.label;
        EXPECT_EQ(testkit::read_file(h.o.path("pcplus.hdr")), h.hdr) << c.label;
        EXPECT_EQ(testkit::read_file(h.o.path("pcplus.msg")), h.msg) << c.label;
        EXPECT_EQ(h.o.queue(false).size(), h.queued) << c.label << ": the queue was changed";
    }
}

TEST(JournalRecovery, OpenHandOffsAreFinishedInTheOrderOfTheStore)
{
    // Two messages whose receipts a killed run still owes, at header
    // offsets 256 and 1024: recovery stores them in the order of the
    // store, so the earlier message's receipt takes the lower number
    // (by their keys' text, "m1024" would come before "m256").
    MailOffice o;
    testkit::write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim KIM\r\n");
    for (int n = 1; n <= 9; ++n)
        o.leave("AL", "KIM", "S" + std::to_string(n), "text\n");
    ASSERT_EQ(o.gate({"-q", "-u4"}).status, 0);
    const std::string len = std::to_string(9 * testkit::HEADER_RECORD_BYTES);
    testkit::write_file(o.path("POSTGATE.JNL"), "D 1024 9 f " + len + " 1 " + journal_hex("kim") + "\nD 256 3 f " + len +
                                                    " 1 " + journal_hex("kim") + "\n");
    testkit::Run next = o.gate({"-q", "-u4"});
    EXPECT_EQ(next.status, 0) << next.err;
    std::vector<mailoffice::Message> store = o.store();
    ASSERT_EQ(store.size(), 11u);
    EXPECT_NE(store[9].text.find("regarding \"S3\""), std::string::npos) << store[9].text;
    EXPECT_NE(store[10].text.find("regarding \"S9\""), std::string::npos) << store[10].text;
    EXPECT_EQ(o.queue(false).size(), 9u) << "nothing was sent again";
}
