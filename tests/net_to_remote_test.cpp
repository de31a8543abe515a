// Network-to-remote forwarding: network mail with a control line becomes a
// message of the host-mode store and leaves the queue, or is marked with
// "#" and bounced. Most tests run the built postgate with "-n" in a scratch
// office whose queue and spool files they write themselves, and compare the
// store, the queue, the spool files, the bounce and the status report (the
// copy that the fake net made when the report was mailed) byte for byte.
// Where the report could not be mailed (nothing transferred), the pass is
// run in a child process of the test with the report on a pipe.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clock.h"
#include "net_to_remote.h"
#include "queue_entry.h"
#include "settings.h"
#include "testkit.h"

using namespace testkit;

namespace {

// One moment in three forms: WHEN freezes the clock of a postgate run, DATE and TIME are how that
// moment appears in reports and records. The LocalTime in report_of_child is the same moment, so
// all four have to change together.
const char WHEN[] = "2026-12-21 14:07:09";
const char DATE[] = "12/21/26";
const char TIME[] = "14:07:09";
// Line ends are CR LF in the report. The copy on the screen has bare line feeds, as the test of
// delivered mail checks.
const char HEADING[] = "\r\n\r\nPOSTGATE: Beginning Net->Remote Mail Forwarding\r\n";
// put_queue numbers its entries from here, so slot 0 has the spool file 0000002A.SPL and slot 1
// has 0000002B.SPL.
constexpr uint32_t FIRST_SEQ = 0x2A;

std::string hex8(uint32_t n)
{
    // A 32-bit number takes at most eight hex digits, so nine bytes hold it and the terminator.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", n);
    return buf;
}

// forwarded - the two report lines of a delivered mail
std::string forwarded(const std::string& sender, const std::string& recip)
{
    return "\r\nForward net mail from \"" + sender + "\" to remote user \"" + recip + "\"\r\n\tat " + DATE + "  " +
           TIME + "\r\n";
}

// not_in_list - the two report lines of a bounced mail
std::string not_in_list(const std::string& sender, const std::string& name, const std::string& list = "pcplus.usr")
{
    // NAME is expected as the control line spells it, while forwarded() is given the upper-case
    // form: the name is changed only once the mail is stored.
    return "Could not forward mail from net user \"" + sender + "\" to remote\r\n\tuser \"" + name +
           "\" because remote user name is not in " + list + "\r\n";
}

// record - a 128-byte header record, built here byte by byte
std::string record(int num, unsigned offset, unsigned len, unsigned status, const std::string& recip,
                   const std::string& sender, const std::string& subj, const std::string& date = DATE,
                   const std::string& time = TIME)
{
    // Numbers are stored low byte first: an offset of 65500, 0xFFDC, puts DC in byte 2 and FF in
    // byte 3. Bytes that no argument fills stay zero, so the texts are padded with NULs.
    std::string r(128, '\0');
    r[0] = static_cast<char>(num & 0xFF);
    r[1] = static_cast<char>((num >> 8) & 0xFF);
    r[2] = static_cast<char>(offset & 0xFF);
    r[3] = static_cast<char>((offset >> 8) & 0xFF);
    r[6] = static_cast<char>(len & 0xFF);
    r[7] = static_cast<char>((len >> 8) & 0xFF);
    r[8] = static_cast<char>(status);
    // Each replace puts in as many bytes as it takes out, which keeps the record at 128 bytes. The
    // fields start at 9, 40, 71, 108 and 117; a recipient or sender of more than 30 characters
    // would leave no NUL before the next field.
    r.replace(9, recip.size(), recip);
    r.replace(40, sender.size(), sender);
    r.replace(71, subj.size(), subj);
    r.replace(108, date.size(), date);
    r.replace(117, time.size(), time);
    return r;
}

// One queue entry as a test puts it in the queue.
struct Mail {
    std::string text;             // the spool file's bytes
    std::string user;             // QE_user, the sender
    uint8_t status;               // QE_status
    uint8_t type = 1;             // QE_type
    uint8_t output_control = 0;   // QE_output_control
    std::string spooled;          // QE_spooled_file; empty: the entry's own spool file
    // The constructor is not explicit, so that tests can write an entry as {text} or {text, "BOB"}
    // in the list for put_queue.
    Mail(std::string t, std::string u = "ALICE", uint8_t s = 3) : text(std::move(t)), user(std::move(u)), status(s) {}
};

// elsewhere - an entry whose QE_spooled_file is SPOOLED
Mail elsewhere(const std::string& spooled)
{
    // The text stays empty because put_queue writes no spool file for such an entry. The test
    // decides whether anything exists under that name.
    Mail m("");
    m.spooled = spooled;
    return m;
}

// GateOffice - an office with a store, an alias file naming the operator
// OPER, the user list "LANE;KIM;x" and a fake net
struct GateOffice : Office {
    GateOffice()
    {
        install_fake_net();
        write_file(path("alias.dat"), "OPER SYSOP\r\n");
        // An empty store still needs its files: with no header file, mail is refused and stays in
        // the queue.
        write_file(path("pcplus.hdr"), "");
        write_file(path("pcplus.msg"), "");
        // The third field matters. If KIM were the last field, it would keep the line end and
        // would not match the name "Kim".
        write_file(path("pcplus.usr"), "LANE;KIM;x\r\n");
        mkdir_p(server() + "/MAIL");
    }
    // Makes a single folder, so the parent has to exist; a folder that is already there is no
    // error.
    static void mkdir_p(const std::string& dir) { ::mkdir(dir.c_str(), 0755); }
    std::string server() const { return root + "/MAILSRV"; }
    std::string queue_file() const { return server() + "/QUEUE"; }
    std::string spool(size_t slot) const { return server() + "/MAIL/" + hex8(FIRST_SEQ + slot) + ".SPL"; }

    // put_queue - slot i holds MAILS[i] with sequence number 0x2A + i
    void put_queue(const std::vector<Mail>& mails)
    {
        std::string queue;
        for (size_t i = 0; i < mails.size(); ++i) {
            const Mail& m = mails[i];
            QE e;
            clear_qe(e);
            e.QE_status = m.status;
            e.QE_size = static_cast<uint32_t>(m.text.size());
            e.QE_type = m.type;
            e.QE_output_control = m.output_control;
            e.QE_copies = 1;
            e.QE_sequence = FIRST_SEQ + static_cast<uint32_t>(i);
            // An entry's spool name begins with a backslash and is relative to the server. A name
            // given by the test replaces it unchanged, even if it is malformed.
            std::string spooled = m.spooled.empty() ? "\\MAIL\\" + hex8(e.QE_sequence) + ".SPL" : m.spooled;
            std::snprintf(e.QE_spooled_file, sizeof e.QE_spooled_file, "%s", spooled.c_str());
            std::snprintf(e.QE_user, sizeof e.QE_user, "%s", m.user.c_str());
            std::snprintf(e.QE_dest, sizeof e.QE_dest, "%s", "GATE");
            unsigned char bytes[QE_SIZE];
            encode_qe(e, bytes);
            queue.append(reinterpret_cast<char*>(bytes), QE_SIZE);
            // Entries with a name of their own get no file here, so a test can point them at a
            // missing file, a folder or another server.
            if (m.spooled.empty())
                write_file(spool(i), m.text);
        }
        write_file(queue_file(), queue);
    }
    // The queue file is read anew on each call, so a slot saved before a run can be compared with
    // the one after it.
    std::string slot(size_t i) const { return read_file(queue_file()).substr(i * QE_SIZE, QE_SIZE); }
    std::string store_hdr() const { return read_file(path("pcplus.hdr")); }
    std::string store_msg() const { return read_file(path("pcplus.msg")); }

    Run gate(const std::vector<std::string>& args = {"-n"}) const { return run_at(WHEN, bin("postgate"), args, dir, env()); }

    // report - the network-to-remote part of the mailed status report,
    // from its heading on; "" when no report was mailed
    std::string report() const
    {
        // The fake net logs one line per run and keeps a copy of the file it was given, so the
        // line's number, counted from 1, picks the copy. After one bounce the report is the second
        // line, and its text is net_file(2).
        std::string log = net_log();
        int n = 0;
        for (size_t start = 0; start < log.size();) {
            size_t end = log.find('\n', start);
            if (end == std::string::npos)
                end = log.size();
            ++n;
            if (log.substr(start, end - start).find("\"POSTGATE Status\"") != std::string::npos) {
                std::string text = net_file(n);
                size_t at = text.find(HEADING);
                // The prefix makes a comparison fail with the mailed text in its message. Text
                // before the heading is left out, since other parts of the run write it.
                return at == std::string::npos ? "no heading in: " + text : text.substr(at);
            }
            start = end + 1;
        }
        return "";
    }
    // temp_files - files of the working folder with a temporary file's form
    std::vector<std::string> temp_files() const
    {
        std::vector<std::string> found;
        for (const std::string& name : list_dir(dir)) {
            // The form is "PG", six more characters and ".TMP", 12 characters in all.
            if (name.size() == 12 && name.compare(0, 2, "PG") == 0 && name.compare(8, 4, ".TMP") == 0)
                found.push_back(name);
        }
        return found;
    }
};

const std::string EMPTY_SLOT(QE_SIZE, '\0');

// report_of_child - BODY run in a child process in OFFICE's folder with
// the settings of a run on MAILSRV and a frozen clock; what it writes to
// the status report, which goes to a pipe that a file size limit does not
// touch
std::string report_of_child(const GateOffice& office, const std::function<void()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    // Output still in the stdio buffers would be copied into the child by fork and could be
    // printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (chdir(office.dir.c_str()) != 0)
            _exit(2);
        // putenv keeps the pointer it is given, so each string needs a copy that outlives the
        // loop. The copies last until the child exits.
        for (const std::string& e : office.env())
            putenv(strdup(e.c_str()));
        // The reset comes before the assignments below, so that it cannot undo them.
        reset_settings();
        std::snprintf(server_name, sizeof server_name, "MAILSRV");
        scrn_on = 0;
        // /dev/fd names the inherited write end of the pipe, which lets the report be opened by
        // name like a file.
        std::string report = "/dev/fd/" + std::to_string(fds[1]);
        if (!statusfile.open(report.c_str(), "w"))
            _exit(3);
        LocalTime t{2026, 12, 21, 14, 7, 9};
        set_fixed_clock(&t);
        body();
        // _exit runs no destructors, so the report has to be closed by hand first. _exit also
        // keeps the child from returning into the test runner and running the remaining tests a
        // second time.
        statusfile.close();
        _exit(0);
    }
    // The read loop below ends when no write end is open any more. With the parent's own copy
    // still open it would wait forever.
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    // The pipe is emptied before waitpid. A child whose report is larger than the pipe's buffer
    // would otherwise block in its write while the parent waits for it to end.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // Status 2 means that the office's folder could not be entered, and 3 that the report could
    // not be opened. A child ended by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "child status " << st;
    return text;
}

// run_pass_in_child - the pass alone, in a child process, on OFFICE's
// queue and files; SETUP may change settings and limits first
std::string run_pass_in_child(const GateOffice& office, const std::function<void()>& setup = {})
{
    // The lambda may capture by reference because report_of_child does not return before the child
    // has finished with it.
    return report_of_child(office, [&] {
        // SETUP runs in the child after the report is open, so changed settings and limits end
        // with the child and do not reach the test process.
        if (setup)
            setup();
        net_to_remote_mail(server_name);
    });
}

// limit_file_size - files may grow to BYTES at most; a write past it fails
// (SIGXFSZ ignored) as on a full disk
void limit_file_size(rlim_t bytes)
{
    // By default this signal ends the process. When it is ignored, the write returns an error
    // instead, EFBIG, "File too large".
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim;
    getrlimit(RLIMIT_FSIZE, &lim);
    // Only the soft limit is lowered; the hard limit goes back as getrlimit gave it.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
}

// run_limited - postgate -n under the frozen clock with files limited to BYTES
Run run_limited(const GateOffice& office, const std::string& bytes)
{
    std::vector<std::string> env = office.env();
    for (const std::string& e : testkit::frozen_clock_env(WHEN)) env.push_back(e);
    // An ignored signal stays ignored across exec, so postgate inherits this through prlimit and
    // sees a failed write instead of being killed. The default is put back after the run.
    std::signal(SIGXFSZ, SIG_IGN);
    // prlimit sets the limit on itself and then becomes postgate, so the test process can go on
    // writing files of any size.
    testkit::Run r = run("/usr/bin/prlimit", {"--fsize=" + bytes, bin("postgate"), "-n"}, office.dir,
                env);
    std::signal(SIGXFSZ, SIG_DFL);
    return r;
}

}  // namespace

// Calls the parser directly, so the fields can be seen before anything is done with them. In
// "!remote!!Kim Lane!Hi!" the double ! is one separator: "Kim Lane" lands in the privacy field and
// counts as not private, "Hi" becomes the user and the topic is empty.
TEST(NetToRemote, ControlLineFieldsAreCutAtRunsOfBang)
{
    struct Row {
        const char* label;
        std::string line;
        bool control;
        int privacy;
        std::string user;
        std::string topic;
    };
    // The name field is cut to 30 characters with its leading blanks counted: two blanks, "Kim
    // Lane" and 20 of the 30 e's.
    const std::vector<Row> rows = {
        {"complete line", "!remote!P!Kim Lane!Lunch!\n", true, 1, "Kim Lane", "Lunch"},
        {"keyword in any case", "!REMOTE!n!kim lane!Hi!\n", true, 0, "kim lane", "Hi"},
        {"runs of ! are one separator", "!!remote!!p!Kim Lane!Hi!\n", true, 1, "Kim Lane", "Hi"},
        {"empty privacy field does not count", "!remote!!Kim Lane!Hi!\n", true, 0, "Hi", ""},
        {"keyword is the first word", "!remote Public!x!Kim Lane!Hi!\n", true, 0, "Kim Lane", "Hi"},
        {"white space before the keyword", "! \tremote!  p!Kim!Hi!\n", true, 1, "Kim", "Hi"},
        {"blank privacy field", "!remote! !Kim!Hi!\n", true, 0, "Kim", "Hi"},
        {"longer word is no keyword", "!remotes!P!Kim Lane!Hi!\n", false, 0, "", ""},
        {"# is no control line", "#remote!P!Kim Lane!Hi!\n", false, 0, "", ""},
        {"blank before the !", " !remote!P!Kim Lane!Hi!\n", false, 0, "", ""},
        {"lone !", "!\n", false, 0, "", ""},
        {"line end closing the subject is dropped", "!remote!p!Kim Lane!Hi\n", true, 1, "Kim Lane", "Hi"},
        {"line end closing the name is dropped", "!remote!p!Kim Lane\n", true, 1, "Kim Lane", ""},
        {"line end dropped before the cut", "!remote!p!" + std::string(29, 'k') + "\n", true, 1,
         std::string(29, 'k'), ""},
        {"blanks kept, name cut to 30", "!remote!p!  Kim Lane" + std::string(30, 'e') + "!Hi!\n", true, 1,
         "  Kim Lane" + std::string(20, 'e'), "Hi"},
        {"keyword alone", "!remote\n", true, 0, "", ""},
        {"fields after the subject ignored", "!remote!p!Kim!Hi!more!\n", true, 1, "Kim", "Hi"},
    };
    for (const Row& row : rows) {
        control_line got{};
        bool control = parse_control_line(row.line.c_str(), got);
        EXPECT_EQ(control, row.control) << row.label;
        // The fields mean something only for a control line. If the two answers differ, the check
        // above has already reported it.
        if (!control || !row.control)
            continue;
        EXPECT_EQ(got.privacy, row.privacy) << row.label;
        EXPECT_EQ(std::string(got.remote_user), row.user) << row.label;
        EXPECT_EQ(std::string(got.msg_topic), row.topic) << row.label;
    }
}

// The line end stays in the last field, unlike in a control line. This is why "LANE;KIM" at the
// end of a line does not match Kim Lane in the user list test below.
TEST(NetToRemote, UserListFieldsAreCutAtRunsOfSemicolon)
{
    struct Row {
        const char* label;
        const char* line;
        std::vector<std::string> want;
    };
    const std::vector<Row> rows = {
        {"three fields", "LANE;KIM;x\r\n", {"LANE", "KIM", "x\r\n"}},
        {"line end stays in the last field", "LANE;KIM\r\n", {"LANE", "KIM\r\n"}},
        {"leading and repeated separators", ";;LANE;;;KIM;x", {"LANE", "KIM", "x"}},
        {"trailing separator", "LANE;", {"LANE"}},
        {"blanks belong to the field", " LANE ; KIM", {" LANE ", " KIM"}},
        {"nothing but separators", ";;;", {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(cut_fields(row.line, ';'), row.want) << row.label;
}

// Takes the same kinds of lines through a whole postgate run. A delivered mail fills the store and
// empties its slot, a bounced one keeps its slot and gets a "#", and a mail without a control line
// leaves everything as it was.
TEST(NetToRemote, ControlLinesDecideDeliveryBounceOrNothing)
{
    enum Outcome { DELIVERED, BOUNCED, UNTOUCHED };
    struct Row {
        const char* label;
        std::string first;   // the spool file's first line
        Outcome outcome;
        // Delivered messages have 0x80, and private ones add bit 0, which gives 0x81.
        unsigned status;     // of a delivered message
        std::string recip;
        std::string subj;
    };
    const std::string long_name = "Kim Lane" + std::string(32, 'x');   // 40 characters
    const std::vector<Row> rows = {
        {"private mail", "!remote!P!Kim Lane!Lunch!\n", DELIVERED, 0x81, "KIM LANE", "Lunch"},
        {"keyword in any case, not private", "!REMOTE!n!kim lane!Hi!\n", DELIVERED, 0x80, "KIM LANE", "Hi"},
        {"runs of !", "!!remote!!p!Kim Lane!Hi!\n", DELIVERED, 0x81, "KIM LANE", "Hi"},
        {"empty privacy field shifts the fields", "!remote!!Kim Lane!Hi!\n", BOUNCED, 0, "", ""},
        {"keyword as first word", "!remote Public!x!Kim Lane!Hi!\n", DELIVERED, 0x80, "KIM LANE", "Hi"},
        {"subject without closing !", "!remote!p!Kim Lane!Hi\n", DELIVERED, 0x81, "KIM LANE", "Hi"},
        {"40-character name cut to 30", "!remote!p!" + long_name + "!Hi!\n", DELIVERED, 0x81,
         "KIM LANE" + std::string(22, 'X'), "Hi"},
        {"remotes is no keyword", "!remotes!P!Kim Lane!Hi!\n", UNTOUCHED, 0, "", ""},
        {"# is no control line", "#remote!P!Kim Lane!Hi!\n", UNTOUCHED, 0, "", ""},
        {"empty spool file", "", UNTOUCHED, 0, "", ""},
    };
    for (const Row& row : rows) {
        GateOffice office;
        // The second line is the long name as it looks after the cut to 30: "Kim" and a last name
        // of LANE and 22 x's. The row is delivered only if the name is cut before it is looked up.
        write_file(office.path("pcplus.usr"), "LANE;KIM;x\r\nLANE" + std::string(22, 'x') + ";KIM;x\r\n");
        // The empty row has to give a spool file of no bytes at all, so it gets no "Hello" line
        // either.
        std::string text = row.first.empty() ? "" : row.first + "Hello\r\n";
        office.put_queue({{text}});
        // The slot is saved before the run, because a bounced or untouched mail must leave every
        // byte of it unchanged.
        std::string slot = office.slot(0);
        testkit::Run r = office.gate();
        EXPECT_EQ(r.status, 0) << row.label << "\n" << r.out;
        switch (row.outcome) {
        case DELIVERED:
            // The length is 6 because "Hello" and its CR LF are stored as "Hello" and one carriage
            // return. The control line is not part of the text.
            EXPECT_EQ(visible(office.store_hdr()), visible(record(1, 0, 6, row.status, row.recip, "ALICE", row.subj)))
                << row.label;
            EXPECT_EQ(visible(office.store_msg()), "Hello\\r") << row.label;
            EXPECT_EQ(office.slot(0), EMPTY_SLOT) << row.label;
            EXPECT_FALSE(exists(office.spool(0))) << row.label;
            break;
        case BOUNCED:
            EXPECT_EQ(office.store_hdr(), "") << row.label;
            EXPECT_EQ(office.slot(0), slot) << row.label;
            // Only the first byte changes, from "!" to "#", so the file keeps its size.
            EXPECT_EQ(visible(read_file(office.spool(0))), visible("#" + text.substr(1))) << row.label;
            EXPECT_NE(office.net_log().find("\"Mail Address Error\""), std::string::npos) << row.label;
            break;
        case UNTOUCHED:
            EXPECT_EQ(office.store_hdr(), "") << row.label;
            EXPECT_EQ(office.slot(0), slot) << row.label;
            EXPECT_EQ(read_file(office.spool(0)), text) << row.label;
            // An empty log shows that neither a bounce nor a status report was mailed.
            EXPECT_EQ(office.net_log(), "") << row.label;
            break;
        }
    }
}

// The list is matched by the second word of the name against its first field and the first word
// against its second. "Kim Q Lane" therefore looks for Q;KIM and misses LANE;KIM, and the single
// word "Kim" has no second word to match.
TEST(NetToRemote, UserListMatchesLastThenFirstName)
{
    struct Row {
        const char* label;
        const char* list;   // nullptr: no user list
        std::string name;
        bool found;
    };
    const std::vector<Row> rows = {
        {"last;first;more", "LANE;KIM;x\r\n", "Kim Lane", true},
        {"letter case ignored", "lane;kim;x\r\n", "KIM LANE", true},
        {"second field ending the line", "LANE;KIM\r\n", "Kim Lane", false},
        {"runs of ; and a leading ;", ";;LANE;;KIM;;x\r\n", "Kim Lane", true},
        {"a later line matches", "SMITH;JO;x\r\nLANE;KIM;x\r\n", "Kim Lane", true},
        {"middle word taken as last name", "Q;KIM;x\r\n", "Kim Q Lane", true},
        {"middle word hides the last name", "LANE;KIM;x\r\n", "Kim Q Lane", false},
        {"one-word name", "LANE;KIM;x\r\nKIM;KIM;x\r\n", "Kim", false},
    };
    for (const Row& row : rows) {
        GateOffice office;
        if (row.list)
            write_file(office.path("pcplus.usr"), row.list);
        else
            std::remove(office.path("pcplus.usr").c_str());
        std::string text = "!remote!n!" + row.name + "!Hi!\nText\n";
        // Two mails to the same name, so that the second search has to cover the list from its
        // start again. A search that went on from where the first one stopped would miss a name on
        // the first line.
        office.put_queue({{text}, {text, "BOB"}});
        testkit::Run r = office.gate();
        EXPECT_EQ(r.status, 0) << row.label;
        for (size_t i = 0; i < 2; ++i) {
            if (row.found) {
                EXPECT_EQ(office.slot(i), EMPTY_SLOT) << row.label << " slot " << i;
            } else {
                EXPECT_NE(office.slot(i), EMPTY_SLOT) << row.label << " slot " << i;
                EXPECT_EQ(read_file(office.spool(i)), "#" + text.substr(1)) << row.label << " slot " << i;
            }
        }
        // Two stored messages make two records of 128 bytes.
        EXPECT_EQ(office.store_hdr().size(), row.found ? 256u : 0u) << row.label;
    }
}

// Starts from a store that already holds message 7, so the new numbers and offsets have to follow
// on from the old record and not start at the beginning.
TEST(NetToRemote, DeliveredMailBecomesConsecutiveMessagesAndLeavesTheQueue)
{
    GateOffice office;
    std::string old_hdr = record(7, 0, 9, 0x80, "SOMEONE", "ELSE", "Old", "01/02/93", "03:04:05");
    write_file(office.path("pcplus.hdr"), old_hdr);
    write_file(office.path("pcplus.msg"), "old text\r");
    // The first mail has blank lines within and after its text, and these are dropped. The second
    // has status 8 instead of 3 and is forwarded just the same.
    office.put_queue({
        {"!remote!P!Kim Lane!Lunch!\r\nLine one\r\n\r\n\r\nLine two\r\n\n"},
        {"!REMOTE!n!kim lane!Hi!\nSecond\n", "ALICE", 8},
    });
    testkit::Run r = office.gate();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n\nPOSTGATE: Beginning Net->Remote Mail Forwarding\n"), std::string::npos) << r.out;

    // The old text takes 9 bytes, so the first new text starts at 9. It is 18 bytes long, so the
    // second starts at 9 + 18 = 27. The message numbers go on from 7 with 8 and 9.
    std::string text1 = "Line one\rLine two\r";
    std::string text2 = "Second\r";
    EXPECT_EQ(visible(office.store_hdr()),
              visible(old_hdr + record(8, 9, 18, 0x81, "KIM LANE", "ALICE", "Lunch") +
                      record(9, 27, 7, 0x80, "KIM LANE", "ALICE", "Hi")));
    EXPECT_EQ(visible(office.store_msg()), visible("old text\r" + text1 + text2));
    EXPECT_EQ(read_file(office.queue_file()), EMPTY_SLOT + EMPTY_SLOT);
    EXPECT_FALSE(exists(office.spool(0)));
    EXPECT_FALSE(exists(office.spool(1)));
    EXPECT_EQ(visible(office.report()), visible(HEADING + forwarded("ALICE", "KIM LANE") + forwarded("ALICE", "KIM LANE")));
    EXPECT_TRUE(office.temp_files().empty());
}

TEST(NetToRemote, TextIsCopiedInPiecesWithLoneCarriageReturns)
{
    GateOffice office;
    // The 22 characters of the control line and 105 blanks make 127, as many as a 128-byte line
    // buffer holds. What follows on the same line is then read as the start of the text, and the
    // test expects it in the store.
    std::string first = "!remote!p!Kim Lane!Hi!" + std::string(105, ' ');   // 127 characters
    // The lines of 95, 190 and 96 characters must come out whole, without a break where one read
    // ends and the next begins. The text stops at the byte 0x1A, and what follows it is not
    // stored. The literal is split there because the a of "after" is a hex digit.
    office.put_queue({{first + "rest of line one\n" + std::string(95, 'a') + "\n\n" + std::string(190, 'b') +
                       "\r\n" + std::string(96, 'c') + "\n\n\n" + "last line, no line end\x1A" "after the end"}});
    office.gate();
    // The last line had no line end, so no carriage return is added to it.
    std::string want = "rest of line one\r" + std::string(95, 'a') + "\r" + std::string(190, 'b') + "\r" +
                       std::string(96, 'c') + "\rlast line, no line end";
    EXPECT_EQ(visible(office.store_msg()), visible(want));
    EXPECT_EQ(visible(office.store_hdr()),
              visible(record(1, 0, static_cast<unsigned>(want.size()), 0x81, "KIM LANE", "ALICE", "Hi")));
}

TEST(NetToRemote, UnknownRemoteUserIsMarkedAndBouncedOnce)
{
    GateOffice office;
    // With the default list gone, the names can only be found in the list given with -n, and the
    // report has to name that one.
    std::remove(office.path("pcplus.usr").c_str());
    write_file(office.path("users.lst"), "LANE;KIM;x\r\n");
    std::string bounced = "!remote!p!Nobody Here!Hi!\r\nText\r\n";
    // The bounced mail comes first, so the delivery of the second shows that a bounce does not
    // stop the pass.
    office.put_queue({{bounced, "BOB"}, {"!remote!p!Kim Lane!Hi!\nText\n"}});
    std::string slot = office.slot(0);
    testkit::Run r = office.gate({"-nusers.lst"});
    EXPECT_EQ(r.status, 0);

    EXPECT_EQ(visible(read_file(office.spool(0))), visible("#" + bounced.substr(1)));
    EXPECT_EQ(office.slot(0), slot);
    std::string log = office.net_log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(^mail (PG\w{6}\.TMP) \\\\MAILSRV BOB "Mail Address Error"\n)")))
        << log;
    // The temporary file has been deleted by now, so the text is read from the copy that the fake
    // net kept of its first run.
    EXPECT_EQ(visible(office.net_file(1)),
              visible("POSTGATE: Could not forward your mail to remote user \"Nobody Here\"\r\n"
                      "\tbecause that user name is not a valid remote user.\r\n"));
    EXPECT_TRUE(office.temp_files().empty());
    EXPECT_EQ(visible(office.report()),
              visible(HEADING + not_in_list("BOB", "Nobody Here", "users.lst") + forwarded("ALICE", "KIM LANE")));

    // The "#" keeps the next run from bouncing it again.
    std::string log_before = office.net_log();
    // Nothing is left to forward in this run, so no report is mailed and the log must not grow at
    // all.
    office.gate({"-nusers.lst"});
    EXPECT_EQ(office.net_log(), log_before);
    EXPECT_EQ(office.slot(0), slot);
}

TEST(NetToRemote, FailedBounceMailingStillRemovesTheTempFile)
{
    GateOffice office;
    office.put_queue({{"!remote!p!Nobody!Hi!\n", "BOB"}});
    std::vector<std::string> env = office.env();
    // The fake net logs the call and then ends with status 1, so the mailing was tried but failed.
    env.push_back("FAKE_NET_STATUS=1");
    testkit::Run r = run_at(WHEN, bin("postgate"), {"-n"}, office.dir, env);
    // A bounce that could not be sent shows in the exit status; a run whose bounce went out ends
    // with 0.
    EXPECT_EQ(r.status, 75);
    EXPECT_NE(office.net_log().find("\"Mail Address Error\""), std::string::npos);
    EXPECT_TRUE(office.temp_files().empty());
    // The bounce did not go out, so the mail keeps its "!" for the next run.
    EXPECT_EQ(read_file(office.spool(0)), "!remote!p!Nobody!Hi!\n");
}

// Each of the first three entries differs from a waiting mail in one field only: status, type or
// output control. Their text has a valid control line, so it is that field alone that keeps them
// from being forwarded.
TEST(NetToRemote, OnlyWaitingMailEntriesAreOpened)
{
    GateOffice office;
    std::string text = "!remote!p!Kim Lane!Hi!\nText\n";
    Mail other_status(text), other_type(text), leave_alone(text), rush(text, "RUSHER", 8);
    other_status.status = 5;
    other_type.type = 2;
    leave_alone.output_control = 0x21;
    office.put_queue({other_status, other_type, leave_alone, rush});
    std::vector<std::string> slots = {office.slot(0), office.slot(1), office.slot(2)};
    testkit::Run r = office.gate({"-n", "-q"});
    // With -q the heading is missing from the screen, while the mailed report checked below still
    // has it.
    EXPECT_EQ(r.out.find("Net->Remote"), std::string::npos) << r.out;   // the heading is only logged
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(office.slot(i), slots[i]) << "slot " << i;
        EXPECT_EQ(read_file(office.spool(i)), text) << "slot " << i;
    }
    EXPECT_EQ(office.slot(3), EMPTY_SLOT);
    EXPECT_EQ(visible(office.store_hdr()), visible(record(1, 0, 5, 0x81, "KIM LANE", "RUSHER", "Hi")));
    EXPECT_EQ(visible(office.report()), visible(HEADING + forwarded("RUSHER", "KIM LANE")));
}

TEST(NetToRemote, SpoolFileThatCannotBeOpenedIsLoggedAndLeftAlone)
{
    GateOffice office;
    std::string text = "!remote!p!Kim Lane!Hi!\nText\n";
    // The file exists, so the first entry's name would reach it if ".." were resolved. The refusal
    // comes from the form of the name, and errno 2 is the same as for the missing file.
    write_file(office.server() + "/MAIL/00000099.SPL", text);
    // The three names stand for a path with "..", a missing file and a folder. The ordinary mail
    // after them shows that the pass goes on, and its transfer gets the report mailed.
    office.put_queue({elsewhere("\\MAIL\\..\\MAIL\\00000099.SPL"), elsewhere("\\MAIL\\00000098.SPL"),
                      elsewhere("\\MAIL"), {text}});
    std::vector<std::string> slots = {office.slot(0), office.slot(1), office.slot(2)};
    office.gate();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(office.slot(i), slots[i]) << "slot " << i;
    EXPECT_EQ(read_file(office.server() + "/MAIL/00000099.SPL"), text);
    EXPECT_EQ(visible(office.report()),
              visible(std::string(HEADING) +
                      "Net to remote: Couldn't open spool file: \\\\MAILSRV\\MAIL\\..\\MAIL\\00000099.SPL errno=2 2\r\n"
                      "Net to remote: Couldn't open spool file: \\\\MAILSRV\\MAIL\\00000098.SPL errno=2 2\r\n"
                      "Net to remote: Couldn't open spool file: \\\\MAILSRV\\MAIL errno=21 5\r\n" +
                      forwarded("ALICE", "KIM LANE")));
}

TEST(NetToRemote, ASpoolNameWithoutItsBackslashOpensNothingOnAnotherServer)
{
    // "2\MAIL\X" glued to the server path would name MAILSRV2's file.
    GateOffice office;
    // The control line is valid and Kim Lane is in the user list, so this mail would be delivered
    // if the file were opened.
    std::string text = "!remote!p!Kim Lane!Elsewhere!\nText\n";
    std::string other = office.root + "/MAILSRV2/MAIL";
    // Two levels are missing here, and the office's mkdir_p makes only one.
    ASSERT_EQ(testkit::run("/bin/mkdir", {"-p", other}, office.dir).status, 0);
    write_file(other + "/X", text);
    office.put_queue({elsewhere("2\\MAIL\\X")});
    std::string slot = office.slot(0);
    office.gate();
    EXPECT_EQ(office.slot(0), slot);
    EXPECT_EQ(read_file(other + "/X"), text) << "no \"#\" written there";
    EXPECT_EQ(office.store_hdr(), "") << "nothing read from it";
    EXPECT_EQ(office.net_log(), "") << "no bounce either";
}

// The only test here in which the queue entry is made by the built net and not by put_queue, so it
// checks that the two programs agree on the queue, the spool file and the sender. It uses a plain
// Office without the fake net.
TEST(NetToRemote, MailSentWithNetMailReachesTheStore)
{
    Office office("MAILSRV", "CHRIS");
    write_file(office.path("alias.dat"), "CHRIS SYSOP\r\n");
    write_file(office.path("pcplus.hdr"), "");
    write_file(office.path("pcplus.msg"), "");
    write_file(office.path("pcplus.usr"), "LANE;KIM;x\r\n");
    write_file(office.path("letter.txt"), "!remote!p!Kim Lane!Lunch at one!\r\nSee you there.\r\n");
    // The whole command is one argument, the same form in which postgate passes its own commands
    // to net.
    testkit::Run sent = run(bin("net"), {"mail letter.txt \\\\MAILSRV GATE \"For Kim\""}, office.dir, office.env());
    ASSERT_EQ(sent.status, 0) << sent.err;
    // No status report, so that the queue holds nothing afterwards.
    testkit::Run r = run_at(WHEN, bin("postgate"), {"-n", "-u4"}, office.dir, office.env());
    EXPECT_EQ(r.status, 0) << r.out;
    // The sender is the office's user, CHRIS. "See you there." has 14 characters, and with its
    // carriage return 15.
    EXPECT_EQ(visible(read_file(office.path("pcplus.hdr"))),
              visible(record(1, 0, 15, 0x81, "KIM LANE", "CHRIS", "Lunch at one")));
    EXPECT_EQ(read_file(office.path("pcplus.msg")), "See you there.\r");
    EXPECT_EQ(read_file(office.root + "/MAILSRV/QUEUE"), EMPTY_SLOT);
    EXPECT_FALSE(exists(office.root + "/MAILSRV/MAIL/00000001.SPL"));
}

TEST(NetToRemote, StoreThatRefusesTheMailKeepsItInTheQueue)
{
    // The message file reaches 65,536 bytes with the first mail; the
    // second finds it full.
    GateOffice office;
    // The old text is 65500 bytes long, so the next one starts at 65500, which still fits the
    // record's 16-bit offset.
    std::string old_hdr = record(3, 0, 65500, 0x80, "SOMEONE", "ELSE", "Big", "01/02/93", "03:04:05");
    std::string old_msg(65500, 'x');
    write_file(office.path("pcplus.hdr"), old_hdr);
    write_file(office.path("pcplus.msg"), old_msg);
    std::string second = "!remote!n!Kim Lane!Later!\nMore\n";
    // The first mail adds 40 characters and a carriage return and ends at 65541. Only the start of
    // a text is limited, so this is allowed. The second would start at 65541, which 16 bits would
    // turn into 5, and it is refused.
    office.put_queue({{"!remote!n!Kim Lane!First!\n" + std::string(40, '1') + "\n"}, {second, "BOB"}});
    std::string slot = office.slot(1);
    office.gate();
    EXPECT_EQ(visible(office.store_hdr()),
              visible(old_hdr + record(4, 65500, 41, 0x80, "KIM LANE", "ALICE", "First")));
    EXPECT_EQ(office.store_msg(), old_msg + std::string(40, '1') + "\r");
    EXPECT_EQ(office.slot(0), EMPTY_SLOT);
    EXPECT_EQ(office.slot(1), slot);
    EXPECT_EQ(read_file(office.spool(1)), second);
    EXPECT_EQ(visible(office.report()),
              visible(HEADING + forwarded("ALICE", "KIM LANE") +
                      "Net to remote: Couldn't store mail from net user \"BOB\" to remote user \"Kim Lane\"\r\n"
                      "\tbecause message file pcplus.msg already holds 65541 bytes, and no text can start past byte 65535; the mail stays in the queue\r\n"));
}

TEST(NetToRemote, FullDiskKeepsTheMailInTheQueue)
{
    GateOffice office;
    // The second text needs 3001 bytes after the 6 of the first, far over the limit of 1024, while
    // the first mail fits easily.
    std::string second = "!remote!n!Kim Lane!Long!\n" + std::string(3000, 'z') + "\n";
    office.put_queue({{"!remote!n!Kim Lane!Short!\nShort\n"}, {second, "BOB"}});
    std::string slot = office.slot(1);
    testkit::Run r = run_limited(office, "1024");
    EXPECT_EQ(r.status, 75) << r.out << r.err;
    // The store must look as it did before the second mail: no record for it, and none of the text
    // that was written before the write failed.
    EXPECT_EQ(visible(office.store_hdr()), visible(record(1, 0, 6, 0x80, "KIM LANE", "ALICE", "Short")));
    EXPECT_EQ(visible(office.store_msg()), "Short\\r");
    EXPECT_EQ(office.slot(1), slot);
    EXPECT_EQ(read_file(office.spool(1)), second);
    EXPECT_EQ(visible(office.report()),
              visible(HEADING + forwarded("ALICE", "KIM LANE") +
                      "Net to remote: Couldn't store mail from net user \"BOB\" to remote user \"Kim Lane\"\r\n"
                      "\tbecause can't write message file pcplus.msg: File too large; the mail stays in the queue\r\n"));
}

TEST(NetToRemote, DamagedOrMissingStoreKeepsTheMailInTheQueue)
{
    struct Row {
        const char* label;
        std::string hdr;   // the header file's bytes; "-" for none
        std::string why;
    };
    // One record and "junk" make 128 + 4 = 132 bytes. A new record put after them would not start
    // at a multiple of 128, so nothing may be added to such a file.
    const std::vector<Row> rows = {
        {"damaged header file", record(1, 0, 3, 0x80, "A", "B", "C") + "junk", "header file pcplus.hdr is 132 bytes long, not a whole number of 128-byte records"},
        {"no header file", "-", "can't open header file pcplus.hdr: No such file or directory"},
    };
    for (const Row& row : rows) {
        GateOffice office;
        if (row.hdr == "-")
            std::remove(office.path("pcplus.hdr").c_str());
        else
            write_file(office.path("pcplus.hdr"), row.hdr);
        write_file(office.path("pcplus.msg"), "abc");
        std::string text = "!remote!p!kim lane!Hi!\nText\n";
        office.put_queue({{text, "BOB"}});
        std::string slot = office.slot(0);
        // Nothing is transferred, so no report is mailed; the pass runs in a child and its report
        // is read from the pipe.
        std::string report = run_pass_in_child(office);
        EXPECT_EQ(visible(report),
                  visible(HEADING +
                          std::string("Net to remote: Couldn't store mail from net user \"BOB\" to remote user \"kim lane\"\r\n"
                          "\tbecause ") + row.why + "; the mail stays in the queue\r\n"))
            << row.label;
        EXPECT_EQ(office.slot(0), slot) << row.label;
        EXPECT_EQ(read_file(office.spool(0)), text) << row.label;
        if (row.hdr != "-") {
            EXPECT_EQ(office.store_hdr(), row.hdr) << row.label;
        }
        // The message file is compared as well, because text added there without a record would
        // belong to no message.
        EXPECT_EQ(office.store_msg(), "abc") << row.label;
    }
}

TEST(NetToRemote, BounceThatCantBeWrittenLeavesTheMailForTheNextRun)
{
    GateOffice office;
    std::string text = "!remote!p!Nobody!Hi!\nText\n";
    office.put_queue({{text, "BOB"}});
    // With a limit of 0, a file can be created but not even its first byte written. The bounce
    // text fails, and the mail keeps its "!" so that the next run finds it again.
    std::string report = run_pass_in_child(office, [] { limit_file_size(0); });
    // The six characters after PG differ from run to run, so they are taken from the report
    // itself. "tmp file PG" is 11 characters long, and the next 10 are those six and ".TMP".
    EXPECT_EQ(visible(report),
              visible(HEADING + not_in_list("BOB", "Nobody") +
                      "\tCould not write tmp file " + "PG" + report.substr(report.find("tmp file PG") + 11, 10) +
                      ", so no bounce was sent\r\n" +
                      "Could not mail the bounce to net user \"BOB\"; it will be sent next run\r\n"));
    EXPECT_EQ(read_file(office.spool(0)), text);
    EXPECT_EQ(office.net_log(), "");

    // Without the limit, the next run marks and bounces it.
    office.gate();
    EXPECT_EQ(read_file(office.spool(0)), "#" + text.substr(1));
    EXPECT_NE(office.net_log().find("BOB \"Mail Address Error\""), std::string::npos);
}

// Calls net_to_remote without the queue walk around it, to see what it changes for its caller: the
// name is put in upper case in the caller's buffer and the transfer is counted, both only when the
// mail was stored.
TEST(NetToRemote, StoringUpperCasesTheCallersNameAndCountsOnlyWhatWasStored)
{
    struct Row {
        const char* label;
        bool store;          // the header file exists
        std::string want;    // what the child reports
    };
    const std::vector<Row> rows = {
        {"stored", true, "result=0 user=KIM LANE transactions=1\r\n"},
        {"no header file", false, "result=1 user=Kim Lane transactions=0\r\n"},
    };
    for (const Row& row : rows) {
        GateOffice office;
        if (!row.store)
            std::remove(office.path("pcplus.hdr").c_str());
        write_file(office.path("spool.txt"), "!remote!p!Kim Lane!Hi!\nText\n");
        // The child has its own copy of memory, so the results cannot come back through variables.
        // They are written to the report, which is the one thing the parent reads.
        std::string report = report_of_child(office, [] {
            DosFile spool;
            char line[128];
            // The control line is read here because net_to_remote takes the text from where the
            // file stands. If a step fails, the report stays empty and the comparison below fails.
            if (!spool.open("spool.txt", "r+") || !spool.gets(line, sizeof line))
                return;
            // An array and not a literal, because the name is changed in place. 31 bytes hold a
            // name of 30 characters and its NUL.
            char user[31] = "Kim Lane";
            int result = net_to_remote("ALICE", user, "Hi", 1, spool);
            // The line feed written here arrives as CR LF, which is why the wanted texts end that
            // way.
            statusfile.printf("result=%d user=%s transactions=%d\n", result, user, transactions);
        });
        // net_to_remote logs a delivery itself, so those lines come before the result line. The
        // refused mail adds none: the reason for a refusal is not logged at this level.
        std::string log = row.store ? forwarded("ALICE", "KIM LANE") : "";
        EXPECT_EQ(visible(report), visible(log + row.want)) << row.label;
        if (row.store) {
            EXPECT_EQ(visible(office.store_hdr()), visible(record(1, 0, 5, 0x81, "KIM LANE", "ALICE", "Hi")))
                << row.label;
            EXPECT_EQ(visible(office.store_msg()), "Text\\r") << row.label;
        }
    }
}
