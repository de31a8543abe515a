// No failure is silent: each way a hand-off can fail puts its own line in
// the status report, and the run ends with status 75 and one summary line
// on standard error, also under "-q". The failure is then finished by a
// later run without anything done twice. Faults are injected: a net that
// fails for one addressee, a file size limit, strace errors on one file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mail_office.h"
#include "remote_to_net.h"
#include "testkit.h"

using mailoffice::MailOffice;
using testkit::bin;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

namespace {

// failing_net - a net in the office's folder "failbin" that fails (status
// 3) when the addressee is $FAIL_FOR, and otherwise is the real one
std::string failing_net(const MailOffice& o)
{
    std::string dir = o.path("failbin");
    ::mkdir(dir.c_str(), 0755);
    write_file(dir + "/net", "#!/bin/sh\n"
                             "set -f\n"
                             "set -- $1\n"
                             "[ \"$1\" = mail ] && [ \"$4\" = \"$FAIL_FOR\" ] && exit 3\n"
                             "exec " + bin("net") + " \"$*\"\n");
    ::chmod((dir + "/net").c_str(), 0755);
    return "PATH=" + dir + ":/usr/bin:/bin";
}

// store_bytes - header records numbered from 1 with STATUS each, all with
// the text "text\r" at offset 0, to KIM from AL
std::string store_bytes(const std::vector<uint8_t>& status)
{
    std::string hdr;
    for (size_t i = 0; i < status.size(); ++i)
        hdr += testkit::header_record(
            {static_cast<int>(i + 1), 0, 5, status[i], "KIM", "AL", "Hi", "12/20/26", "09:30:00"});
    return hdr;
}

struct Row {
    const char* label;
    std::function<void(MailOffice&)> setup;
    std::vector<std::string> args;
    std::vector<std::string> env;       // FAIL_FOR and the like
    testkit::Options how;               // a strace in front, a file size limit
    std::string want_line;              // in the report, "\n" line ends
    std::function<void(MailOffice&)> then;   // a later run, and what must hold
};

const char ALIASES[] = "kim KIM\r\nsysop SYSOP\r\n";

void one_message(MailOffice& o)
{
    write_file(o.path("alias.dat"), ALIASES);
    o.leave("AL", "KIM", "Hi", "text\n");
}

// count - entries of the queue to DEST with COMMENT
int count(const MailOffice& o, const std::string& dest, const std::string& comment)
{
    int n = 0;
    for (const mailoffice::Entry& e : o.queue())
        n += e.dest == dest && e.comment == comment;
    return n;
}

// and_one_for_sysop - SETUP, then one more remote message, to SYSOP, that
// goes out unharmed: a run that transferred nothing mails no report, so
// each faulted run also transfers this one, after the faulted hand-off's
// message when both are remote messages
std::function<void(MailOffice&)> and_one_for_sysop(std::function<void(MailOffice&)> setup)
{
    return [setup](MailOffice& o) {
        setup(o);
        o.leave("AL", "SYSOP", "Ok", "fine\n");
    };
}

// stored_from - records of the store from SENDER
int stored_from(const MailOffice& o, const std::string& sender)
{
    int n = 0;
    for (const mailoffice::Message& m : o.store())
        n += m.sender == sender;
    return n;
}

void mail_for_kim_lane(MailOffice& o, const std::string& from)
{
    write_file(o.path("alias.dat"), ALIASES);
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
    o.net_mail(from, "kim", "!remote!n!Kim Lane!Hi!\nhello\n");
}

}  // namespace

TEST(RunStatus, EachFailedHandOffIsReportedAndEndsTheRunWith75)
{
    // strace is given the faulty file's whole path, as it wants it.
    const std::string alias_file = "@alias.dat", spool_queue = "@lan/MAILSRV/QUEUE";
    const std::vector<Row> rows = {
        {"a failed send", and_one_for_sysop(one_message), {"-q"}, {"FAIL_FOR=kim"}, {},
         "\nPOSTGATE: Could not forward message # 1 to network user \"kim\"; it will be offered again next run\n",
         [](MailOffice& o) {
             EXPECT_EQ(o.gate({"-q"}).status, 0);
             EXPECT_EQ(count(o, "kim", "To Procomm User: KIM"), 1);
         }},
        {"a temporary file not written whole",
         and_one_for_sysop([](MailOffice& o) {
             write_file(o.path("alias.dat"), ALIASES);
             o.leave("AL", "KIM", "Long", std::string(3000, 'x') + "\n");
         }),
         {"-q"}, {}, testkit::Options().files_up_to(2048),
         "\nPOSTGATE: Could not write message # 1 to a temporary file; it will be offered again next run\n",
         [](MailOffice& o) {
             EXPECT_EQ(count(o, "kim", "To Procomm User: KIM"), 0);
             EXPECT_EQ(o.gate({"-q"}).status, 0);
             EXPECT_EQ(count(o, "kim", "To Procomm User: KIM"), 1);
         }},
        {"a mark that can't be written",
         [](MailOffice& o) {
             write_file(o.path("alias.dat"), ALIASES);
             // Eight held records put the ninth beyond the size limit.
             std::vector<uint8_t> status(8, 0x02);   // held: never forwarded nor unmarked
             status.push_back(0);
             write_file(o.path("pcplus.hdr"), store_bytes(status));
             write_file(o.path("pcplus.msg"), "text\r");
         },
         {"-q"}, {}, testkit::Options().files_up_to(1024),
         "\nPOSTGATE: Could not mark message # 9 as forwarded; the next run marks it without sending it again\n",
         [](MailOffice& o) {
             EXPECT_EQ(o.gate({"-q"}).status, 0);
             EXPECT_EQ(count(o, "kim", "To Procomm User: KIM"), 1) << "not sent again";
             EXPECT_EQ(o.store()[8].status, 0x80);
         }},
        {"a read error in the alias file", and_one_for_sysop(one_message), {"-q"}, {},
         // Read 1 is start-up's look for SYSOP, read 2 message 1's lookup.
         testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-P", alias_file, "-e", "inject=read:error=EIO:when=2"}),
         "\nPOSTGATE: Could not read name alias file alias.dat; message # 1 will be offered again next run\n",
         [](MailOffice& o) {
             EXPECT_EQ(o.store()[0].status, 0) << "neither sent, refused nor marked";
             EXPECT_EQ(count(o, "deadletter", "To Procomm User: KIM"), 0);
             EXPECT_EQ(o.gate({"-q"}).status, 0);
             EXPECT_EQ(count(o, "kim", "To Procomm User: KIM"), 1);
         }},
        {"a receipt the store refused",
         [](MailOffice& o) {
             one_message(o);
             write_file(o.path("pcplus.msg"), read_file(o.path("pcplus.msg")) + std::string(65536 - 5, ' '));
         },
         {"-q", "-r"}, {}, {},
         "\nPOSTGATE: Could not store the receipt for message # 1 because message file pcplus.msg already holds "
         "65536 bytes, and no text can start past byte 65535; it will be stored next run\n",
         [](MailOffice& o) {
             ::truncate(o.path("pcplus.msg").c_str(), 5);
             EXPECT_EQ(o.gate({"-q", "-r"}).status, 0);
             EXPECT_EQ(count(o, "kim", "To Procomm User: KIM"), 1) << "not sent again";
             std::vector<mailoffice::Message> store = o.store();
             ASSERT_EQ(store.size(), 2u);
             EXPECT_EQ(store[1].sender, "POSTGATE");
             EXPECT_EQ(o.gate({"-q", "-r"}).status, 0);
             EXPECT_EQ(o.store().size(), 2u) << "stored once";
         }},
        {"a user list that can't be read", and_one_for_sysop([](MailOffice& o) { mail_for_kim_lane(o, "BOB"); }),
         {"-q", "-n"}, {}, {},
         "Could not look up remote user \"Kim Lane\" for mail from net user \"BOB\" because pcplus.usr can't be read; "
         "the mail stays in the queue\n",
         [](MailOffice& o) {
             EXPECT_EQ(count(o, "BOB", "Mail Address Error"), 0) << "no bounce";
             EXPECT_EQ(count(o, "kim", "x"), 1);
             for (const mailoffice::Entry& e : o.queue()) {
                 if (e.comment == "x") {
                     EXPECT_EQ(e.spool[0], '!') << "no \"#\"";
                 }
             }
         }},
        {"a removal that failed",
         [](MailOffice& o) {
             mail_for_kim_lane(o, "BOB");
             write_file(o.path("pcplus.usr"), "LANE;KIM;-\r\n");
         },
         {"-q", "-n"}, {},
         // The first write into the queue is the removal's.
         testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-P", spool_queue, "-e", "inject=pwrite64:error=EIO:when=1"}),
         "Stored mail from net user \"BOB\" as message # 1, but couldn't take it out of the queue; it won't be stored "
         "again\n",
         [](MailOffice& o) {
             EXPECT_EQ(count(o, "kim", "x"), 1);
             EXPECT_EQ(o.gate({"-q", "-n"}).status, 0);
             EXPECT_EQ(count(o, "kim", "x"), 0) << "removed by the next run";
             EXPECT_EQ(o.store().size(), 1u) << "stored once";
         }},
        {"a bounce that couldn't be sent",
         and_one_for_sysop([](MailOffice& o) {
             mail_for_kim_lane(o, "BOB");
             write_file(o.path("pcplus.usr"), "");
         }),
         {"-q", "-n"},
         {"FAIL_FOR=BOB"}, {}, "Could not mail the bounce to net user \"BOB\"; it will be sent next run\n",
         [](MailOffice& o) {
             EXPECT_EQ(count(o, "BOB", "Mail Address Error"), 0);
             EXPECT_EQ(o.gate({"-q", "-n"}).status, 0);
             EXPECT_EQ(o.gate({"-q", "-n"}).status, 0);
             EXPECT_EQ(count(o, "BOB", "Mail Address Error"), 1) << "bounced once";
         }},
        {"a header file that can't be read",
         [](MailOffice& o) {
             one_message(o);
             o.net_mail("BOB", "kim", "!remote!n!Kim Lane!Hi!\nhello\n");
             write_file(o.path("pcplus.usr"), "LANE;KIM;-\r\n");
         },
         // The scan's first read fails; the network mail is delivered after it.
         {"-q", "-n"}, {},
         testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-P", "@pcplus.hdr", "-e", "inject=read:error=EIO:when=1"}),
         "\nPOSTGATE: Could not read header file pcplus.hdr after its first 0 records; the rest are offered again "
         "next run\n",
         [](MailOffice& o) {
             EXPECT_EQ(count(o, "kim", "To Procomm User: KIM"), 0);
             EXPECT_EQ(stored_from(o, "BOB"), 1);
             EXPECT_EQ(o.store().size(), 2u);
             EXPECT_EQ(o.gate({"-q"}).status, 0);
             EXPECT_EQ(count(o, "kim", "To Procomm User: KIM"), 1);
         }},
        {"a queue that can't be read",
         and_one_for_sysop([](MailOffice& o) {
             mail_for_kim_lane(o, "BOB");
             write_file(o.path("pcplus.usr"), "LANE;KIM;-\r\n");
         }),
         {"-q", "-n"}, {},
         // Every lock of the queue by the gateway fails; net runs unharmed.
         testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-P", spool_queue, "-e", "inject=flock:error=EIO"}),
         "Net to remote: Couldn't read the queue of \\\\MAILSRV; the rest of it waits for the next run\n",
         [](MailOffice& o) {
             EXPECT_EQ(stored_from(o, "BOB"), 0);
             EXPECT_EQ(o.store().size(), 1u) << "the operator's message alone";
             EXPECT_EQ(o.gate({"-q", "-n"}).status, 0);
             EXPECT_EQ(stored_from(o, "BOB"), 1);
             EXPECT_EQ(o.store().size(), 2u);
         }},
        {"a spool file whose first line can't be read",
         and_one_for_sysop([](MailOffice& o) {
             mail_for_kim_lane(o, "BOB");
             write_file(o.path("pcplus.usr"), "LANE;KIM;-\r\n");
         }),
         {"-q", "-n"}, {}, testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-P",
                                                    "@lan/MAILSRV/MAIL/00000001.SPL", "-e", "inject=read:error=EIO:when=1"}),
         "Net to remote: Couldn't read spool file: \\\\MAILSRV\\MAIL\\00000001.SPL errno=5 31; the mail stays in the "
         "queue\n",
         [](MailOffice& o) {
             EXPECT_EQ(stored_from(o, "BOB"), 0);
             EXPECT_EQ(o.store().size(), 1u) << "the operator's message alone";
             EXPECT_EQ(o.gate({"-q", "-n"}).status, 0);
             EXPECT_EQ(stored_from(o, "BOB"), 1);
             EXPECT_EQ(o.store().size(), 2u);
         }},
        {"a sender's name net can't take as one word",
         and_one_for_sysop([](MailOffice& o) {
             mail_for_kim_lane(o, "kim lee");
             write_file(o.path("pcplus.usr"), "");
         }),
         {"-q", "-n"}, {}, {}, "Could not mail the bounce to net user \"kim lee\"; it will be sent next run\n",
         [](MailOffice& o) {
             for (const mailoffice::Entry& e : o.queue())
                 EXPECT_NE(e.comment, "Mail Address Error") << "mailed to " << e.dest;
         }},
        {"an alias whose network name holds a quote",
         and_one_for_sysop([](MailOffice& o) {
             one_message(o);
             write_file(o.path("alias.dat"), "k\"im KIM\r\nsysop SYSOP\r\n");
         }),
         {"-q"}, {}, {},
         "\nPOSTGATE: Could not forward message # 1 to network user \"k\"im\"; it will be offered again next run\n",
         [](MailOffice& o) {
             // The report and message 2 went to the operator; nothing else.
             for (const mailoffice::Entry& e : o.queue()) {
                 EXPECT_EQ(e.dest, "sysop") << e.comment;
                 EXPECT_TRUE(e.comment == "POSTGATE Status" || e.comment == "To Procomm User: SYSOP")
                     << "mailed to " << e.dest << " with " << e.comment;
             }
         }},
    };
    // The first failure's cause that the summary line ends with.
    const std::map<std::string, std::string> causes = {
        {"a failed send", "net mail failed with status 3"},
        {"a temporary file not written whole", "temporary file not written"},
        {"a mark that can't be written", "forwarded mark not written"},
        {"a read error in the alias file", "alias file alias.dat unreadable"},
        {"a receipt the store refused", "receipt not stored"},
        {"a user list that can't be read", "user list pcplus.usr unreadable"},
        {"a removal that failed", "queue of \\\\MAILSRV not updated"},
        {"a bounce that couldn't be sent", "net mail failed with status 3"},
        {"a header file that can't be read", "header file pcplus.hdr unreadable"},
        {"a queue that can't be read", "queue of \\\\MAILSRV unreadable"},
        {"a spool file whose first line can't be read", "spool file \\\\MAILSRV\\MAIL\\00000001.SPL unreadable"},
        {"a sender's name net can't take as one word", "network sender name unusable"},
        {"an alias whose network name holds a quote", "network user name unusable"},
    };
    for (const Row& row : rows) {
        MailOffice o;
        testkit::Options how = row.how;
        how.plus_env(row.env).plus_env({failing_net(o)});
        row.setup(o);
        for (std::string& w : how.wrapper)
            if (!w.empty() && w[0] == '@')
                w = o.path(w.substr(1));
        testkit::Run r = o.gate(row.args, how);
        EXPECT_EQ(r.status, 75) << row.label << ": " << r.err;
        EXPECT_EQ(r.out, "") << row.label << ": nothing on the screen under -q";
        EXPECT_EQ(r.err, "POSTGATE: Run incomplete: 1 hand-off failed and will be tried again next run; first failure: " +
                             causes.at(row.label) + "\n")
            << row.label;
        std::string report = o.report();
        EXPECT_NE(report.find(testkit::crlf(row.want_line)), std::string::npos)
            << row.label << ": the report is\n"
            << visible(report);
        row.then(o);
    }
}

namespace {

// spool_office - a network mail for Kim Lane from BOB, who is on the user
// list, and a remote message for the operator that goes out unharmed
void spool_office(MailOffice& o)
{
    mail_for_kim_lane(o, "BOB");
    write_file(o.path("pcplus.usr"), "LANE;KIM;-\r\n");
    o.leave("AL", "SYSOP", "Ok", "fine\n");
}

// spool_walk_opens - the numbers (from 1, among all the gateway's openat
// calls in a clean run of an office made by spool_office) of the three
// opens that reach the spool file: its server folder, the MAIL folder
// in it, and the file itself
std::vector<int> spool_walk_opens(const std::vector<std::string>& args)
{
    MailOffice o;
    spool_office(o);
    std::string trace = o.path("openat.log");
    o.gate(args, testkit::Options().under({"/usr/bin/strace", "-o", trace, "-e", "trace=openat"}));
    std::vector<std::string> calls;
    std::string log = read_file(trace);
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end - at);
        if (line.rfind("openat(", 0) == 0)
            calls.push_back(line);
        at = end == std::string::npos ? log.size() : end + 1;
    }
    std::remove(trace.c_str());
    std::vector<int> found;
    for (size_t n = 0; n < calls.size() && found.empty(); ++n) {
        if (calls[n].find("\"00000001.SPL\"") == std::string::npos)
            continue;
        // Walk back from the file to its folder, and from there to the server's.
        size_t mail = n, server = n;
        while (mail > 0 && calls[mail].find("\"MAIL\"") == std::string::npos)
            --mail;
        server = mail;
        while (server > 0 && calls[server].find("/MAILSRV\"") == std::string::npos)
            --server;
        found = {static_cast<int>(server + 1), static_cast<int>(mail + 1), static_cast<int>(n + 1)};
    }
    return found;
}

}  // namespace

// A network mail whose spool file can't be reached, because the open of
// the file, of the MAIL folder or of the server folder fails, stays in the
// queue: its line in the report is the open's, the run ends with 75 and
// one summary line, and the next run stores it once.
TEST(RunStatus, ASpoolFileOrAFolderOfItsThatCantBeOpenedEndsTheRunWith75)
{
    const std::vector<std::string> args = {"-q", "-n"};
    std::vector<int> opens = spool_walk_opens(args);
    ASSERT_EQ(opens.size(), 3u) << "no open of the spool file in a clean run";
    const char* what[] = {"the server folder", "the MAIL folder", "the spool file"};
    struct Fault {
        const char* error;
        const char* shown;   // errno and DOS code as the report gives them
    } faults[] = {{"EIO", "errno=5 31"}, {"ENOSPC", "errno=28 31"}};
    for (size_t i = 0; i < opens.size(); ++i) {
        for (const Fault& f : faults) {
            std::string label = std::string(what[i]) + ", " + f.error;
            MailOffice o;
            spool_office(o);
            testkit::Run r = o.gate(args, testkit::Options().under(
                                              {"/usr/bin/strace", "-o", "/dev/null", "-e", "trace=openat", "-e",
                                               "inject=openat:error=" + std::string(f.error) +
                                                   ":when=" + std::to_string(opens[i])}));
            EXPECT_EQ(r.status, 75) << label << ": " << r.err;
            EXPECT_EQ(r.err, "POSTGATE: Run incomplete: 1 hand-off failed and will be tried again next run; first "
                             "failure: spool file \\\\MAILSRV\\MAIL\\00000001.SPL unopened\n")
                << label;
            std::string want = "Net to remote: Couldn't open spool file: \\\\MAILSRV\\MAIL\\00000001.SPL " +
                               std::string(f.shown) + "\r\n";
            std::string report = o.report();
            EXPECT_NE(report.find(want), std::string::npos) << label << ": the report is\n" << visible(report);
            EXPECT_EQ(stored_from(o, "BOB"), 0) << label;
            EXPECT_EQ(count(o, "kim", "x"), 1) << label << ": the mail stays in the queue";
            EXPECT_EQ(o.gate(args).status, 0) << label;
            EXPECT_EQ(stored_from(o, "BOB"), 1) << label << ": stored once by the next run";
            EXPECT_EQ(count(o, "kim", "x"), 0) << label;
        }
    }
}

// Under unforward all (-u2), a forwarded mark that can't be taken off is
// reported and ends the run with 75; the scan goes on with the next record
// (it once read the same record again, for ever while the writes failed)
// and a later run takes the mark off.
TEST(RunStatus, AMarkThatCantBeTakenOffEndsTheRunWith75AndTheScanGoesOn)
{
    struct Row {
        const char* label;
        const char* inject;    // on the writes into the header file
        const char* err;
        std::vector<unsigned> status;   // of messages 1 and 2 after the run
    } rows[] = {
        {"message 1's write fails", "inject=write:error=EIO:when=1",
         "POSTGATE: Run incomplete: 1 hand-off failed and will be tried again next run; first failure: forwarded "
         "mark not taken off\n",
         {0x80, 0x00}},
        {"every write fails", "inject=write:error=EIO",
         "POSTGATE: Run incomplete: 2 hand-offs failed and will be tried again next run; first failure: forwarded "
         "mark not taken off\n",
         {0x80, 0x80}},
    };
    for (const Row& row : rows) {
        MailOffice o;
        and_one_for_sysop(one_message)(o);
        ASSERT_EQ(o.gate({"-q"}).status, 0);
        // A run that would read on for ever is stopped, and fails here.
        testkit::Run r = o.gate({"-u2"}, testkit::Options().under({"/usr/bin/timeout", "-k", "10", "300",
                                                                   "/usr/bin/strace", "-o", "/dev/null", "-P",
                                                                   o.path("pcplus.hdr"), "-e", row.inject}));
        EXPECT_EQ(r.status, 75) << row.label << ": " << r.err;
        EXPECT_EQ(r.err, row.err) << row.label;
        EXPECT_NE(r.out.find("\nPOSTGATE: Could not take the forwarded mark off message # 1; it stays marked\n"),
                  std::string::npos)
            << row.label << ": " << visible(r.out);
        std::vector<mailoffice::Message> store = o.store();
        ASSERT_EQ(store.size(), 2u) << row.label;
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(store[i].status, row.status[i]) << row.label << ", message " << i + 1;
        EXPECT_EQ(o.gate({"-q", "-u2"}).status, 0) << row.label;
        for (const mailoffice::Message& m : o.store())
            EXPECT_EQ(m.status, 0x00) << row.label << ": taken off by the next run";
    }
}

TEST(RunStatus, AReportThatCouldNotBeMailedEndsTheRunWith75)
{
    MailOffice o;
    one_message(o);
    testkit::Run r = o.gate({"-q"}, {{failing_net(o), "FAIL_FOR=sysop"}});
    EXPECT_EQ(r.status, 75);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "POSTGATE: Run incomplete: the status report could not be mailed\n");
    EXPECT_EQ(count(o, "kim", "To Procomm User: KIM"), 1);
}

TEST(RunStatus, AReportThatCouldNotBeMadeEndsTheRunWith75)
{
    MailOffice o;
    one_message(o);
    // The first lock of the alias file is start-up's look for SYSOP.
    testkit::Run r = o.gate({"-q"}, testkit::Options().under({"/usr/bin/strace", "-o", "/dev/null", "-P",
                                                              o.path("alias.dat"), "-e", "inject=flock:error=EIO:when=1"}));
    EXPECT_EQ(r.status, 75);
    EXPECT_EQ(r.err, "POSTGATE: Run incomplete: the status report could not be made\n");
    EXPECT_EQ(count(o, "kim", "To Procomm User: KIM"), 1);
}

TEST(RunStatus, ARunThatDidEverythingEndsWith0AndScreenOutputThatCantBeWrittenDoesntEndIt)
{
    MailOffice o;
    one_message(o);
    // Standard output is a pipe nobody reads: writes fail, the run goes on.
    testkit::Run r = testkit::run("/bin/sh", {"-c", "(\"$0\" -r; echo $? > status) | true", bin("postgate")}, o.dir,
                                  o.env());
    EXPECT_EQ(read_file(o.path("status")), "0\n");
    EXPECT_EQ(count(o, "kim", "To Procomm User: KIM"), 1);
    std::remove(o.path("status").c_str());
    EXPECT_EQ(o.leftovers(), std::vector<std::string>{});
}

TEST(RunStatus, TheSixtyColumnCounterNeverWraps)
{
    // A word longer than a 16-bit counter holds, then a blank and a word:
    // the blank still ends the line.
    const std::string word(40000, 'w');
    EXPECT_EQ(convert_text(word + " next"), word + " \nnext");
}

TEST(RunStatus, AHugeSpoolFileIsRefusedWithoutWritingItToTheStore)
{
    MailOffice o;
    mail_for_kim_lane(o, "BOB");
    write_file(o.path("pcplus.usr"), "LANE;KIM;-\r\n");
    // A remote message for the operator goes out, so the report is mailed.
    o.leave("AL", "SYSOP", "Ok", "fine\n");
    const std::string text_before = read_file(o.path("pcplus.msg"));
    // The spool becomes 2 GB, sparse: a control line and then zero bytes.
    std::vector<std::string> spools = testkit::list_dir(o.root + "/MAILSRV/MAIL");
    ASSERT_EQ(spools.size(), 1u);
    std::string spool = o.root + "/MAILSRV/MAIL/" + spools[0];
    write_file(spool, "!remote!n!Kim Lane!Big!\n");
    ASSERT_EQ(::truncate(spool.c_str(), 2LL * 1024 * 1024 * 1024), 0);
    // SIGXFSZ is left as it is: a write past the limit would end the run.
    testkit::Options limited = testkit::Options().files_up_to(1048576);
    limited.keep_xfsz = true;
    testkit::Run r = o.gate({"-q", "-n"}, limited);
    EXPECT_EQ(r.status, 75) << r.err;
    // The store holds the operator's message alone, its text unchanged.
    std::vector<mailoffice::Message> store = o.store();
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].sender, "AL");
    EXPECT_EQ(read_file(o.path("pcplus.hdr")).size(), testkit::HEADER_RECORD_BYTES);
    EXPECT_EQ(read_file(o.path("pcplus.msg")), text_before);
    std::string report;
    for (const mailoffice::Entry& e : o.queue(false))
        if (e.comment == "POSTGATE Status")
            report = testkit::run(bin("net"), {"type \\\\MAILSRV " + e.seq}, o.dir, o.env()).out;
    EXPECT_NE(report.find("Net to remote: Couldn't store mail from net user \"BOB\" to remote user \"Kim Lane\"\r\n"
                          "\tbecause the text comes to more than the 65535 bytes a message can hold; the mail stays "
                          "in the queue\r\n"),
              std::string::npos)
        << visible(report);
    int left = 0;
    for (const mailoffice::Entry& e : o.queue(false))
        left += e.comment == "x";
    EXPECT_EQ(left, 1) << "the mail stays in the queue";
}
