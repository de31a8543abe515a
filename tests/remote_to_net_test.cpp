// Tests of the remote-to-network pass: end to end on the built postgate in
// an office whose `net` is a fake that records each command and a copy of
// the file it was given. The store is made here record by record; the
// status report is read from the copy that close-down mails to the
// operator. One test runs the pass in-process to see the run's counts
// under no forwarding, where nothing leaves the machine.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msg_header.h"
#include "remote_to_net.h"
#include "settings.h"
#include "testkit.h"

using testkit::Office;
using Result = testkit::Run;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

namespace {

const std::string banner =
    "\n\nPOSTGATE Ver. 1.5c - LAN/host mail gateway"
    "\nCopyright (c) 2026 the postgate project. All rights reserved.";
const std::string complete = "\n\nPOSTGATE: Mail forwarding complete.\n";
const std::string frozen = "1999-03-05 14:07:09";   // receipts say 03/05/99 at 14:07:09

// One message of a store made by a test.
struct Msg {
    int16_t num;
    uint8_t status;
    std::string recip, sender, subj, text;
    std::string date = "03/01/99";
    std::string time = "10:00:00";
    uint16_t extra_len = 0;   // msg_len claims this much more than the text
};

std::string bytes_of(const msg_header& h)
{
    unsigned char b[MSG_HEADER_SIZE];
    encode_msg_header(h, b);
    return std::string(reinterpret_cast<char*>(b), sizeof b);
}

msg_header header_of(const Msg& m, size_t offset)
{
    msg_header h;
    clear_msg_header(h);
    h.msg_num = m.num;
    h.byte_offset = static_cast<uint16_t>(offset);
    h.msg_len = static_cast<uint16_t>(m.text.size() + m.extra_len);
    h.status = m.status;
    set_text_field(h.recip, m.recip.c_str());
    set_text_field(h.sender, m.sender.c_str());
    set_text_field(h.subj, m.subj.c_str());
    std::memcpy(h.date, m.date.data(), m.date.size());
    std::memcpy(h.time, m.time.data(), m.time.size());
    return h;
}

// Store - the header and message files of MSGS, texts one after another
struct Store {
    std::vector<msg_header> records;
    std::string hdr, txt;
};

Store make_store(const Office& o, const std::vector<Msg>& msgs)
{
    Store s;
    for (const Msg& m : msgs) {
        s.records.push_back(header_of(m, s.txt.size()));
        s.hdr += bytes_of(s.records.back());
        s.txt += m.text;
    }
    write_file(o.path("pcplus.hdr"), s.hdr);
    write_file(o.path("pcplus.msg"), s.txt);
    return s;
}

// with_status - the header bytes of S with each record's status replaced
std::string with_status(const Store& s, const std::vector<uint8_t>& status)
{
    std::string out;
    for (size_t i = 0; i < s.records.size(); ++i) {
        msg_header h = s.records[i];
        h.status = status[i];
        out += bytes_of(h);
    }
    return out;
}

msg_header with_status_record(msg_header h, uint8_t status)
{
    h.status = status;
    return h;
}

// heading - the four heading lines of the temporary file, as stored
std::string heading(const Msg& m)
{
    return "\r\n To: " + m.recip + "\r\n Fr: " + m.sender + "\r\n Re: " + m.subj +
           "\r\n\r\n Message was received on " + m.date + " at " + m.time + "\r\n\r\n";
}

// screen_lines - what the screen shows for a message taken up
std::string screen_lines(const Msg& m)
{
    return "\n\n Processing message number " + std::to_string(m.num) + "\n To: " + m.recip + "\n Fr: " + m.sender +
           "\n Re: " + m.subj + "\n Message was received on " + m.date + " at " + m.time;
}

// could_not - the line of a failed send to U_NAME
std::string could_not(int num, const std::string& u_name)
{
    return "\nPOSTGATE: Could not forward message # " + std::to_string(num) + " to network user \"" + u_name +
           "\"; it will be offered again next run\n";
}

// not_written - the line of a message whose temporary file is incomplete
std::string not_written(int num)
{
    return "\nPOSTGATE: Could not write message # " + std::to_string(num) +
           " to a temporary file; it will be offered again next run\n";
}

// logged - TEXT as the report file holds it: each "\n" CR LF
std::string logged(std::string text)
{
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\r\n");
    return text;
}

// The report's entries as stored (text mode: CR LF).
std::string dead_entry(const Msg& m)
{
    return "\r\nPOSTGATE: \r\n\t Message for \"" + m.recip + "\" sent to \"DEADLETTER\"\r\n\t Message was received on " +
           m.date + " at " + m.time + "\r\n\r\n";
}

std::string refusal_entry(const Msg& m)
{
    return "\r\nPOSTGATE: \r\n\t Message for \"" + m.recip +
           "\" not forwarded because\r\n\t that username is aliased to \"NOFWD\"\r\n\r\n";
}

std::string closing_entry(int fwded, int dead)
{
    return "\r\nPOSTGATE: \r\n\t " + std::to_string(fwded) + " messages forwarded.\r\n\t " + std::to_string(dead) +
           " dead letters mailed to user \"DEADLETTER\"";
}

// net_calls - the recorded net commands, each temporary file name (which
// must have the platform's form) shown as <tmp>
std::vector<std::string> net_calls(const Office& o)
{
    static const std::regex tmp_name("^mail PG[A-Z0-9]{6}\\.TMP ");
    std::vector<std::string> calls;
    std::string log = o.net_log();
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        std::string line = log.substr(start, end - start);
        calls.push_back(std::regex_replace(line, tmp_name, "mail <tmp> "));
        start = end == std::string::npos ? log.size() : end + 1;
    }
    return calls;
}

std::string mail_to(const std::string& user, const std::string& comment)
{
    return "mail <tmp> \\\\MAILSRV " + user + " \"" + comment + "\"";
}

const std::string report_call = mail_to("boss", "POSTGATE Status");

// office_files - what an office folder holds when the run left nothing behind
const std::vector<std::string> office_files = {"alias.dat", "fakebin", "lan", "pcplus.hdr", "pcplus.msg"};

Result postgate(const Office& o, const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {})
{
    std::vector<std::string> env = o.env();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return testkit::run(testkit::bin("postgate"), args, o.dir, env);
}

// postgate_at - postgate with the clock stopped at FROZEN, so every
// receipt of the run bears the same time
Result postgate_at(const Office& o, const std::vector<std::string>& args)
{
    return testkit::run_at(frozen, testkit::bin("postgate"), args, o.dir, o.env());
}

// receipt - the record and text that a receipt for M (record R) must add
struct Receipt {
    std::string record, text;
};

Receipt receipt_for(const Msg& m, const msg_header& r, int16_t num, size_t offset, const char* u_name)
{
    std::string text = "Your mail message to \"" + m.recip + "\" regarding \"" + m.subj + "\" was ";
    if (u_name)
        text += std::string("forwarded\rto network user \"") + u_name + "\" by POSTGATE on 03/05/99 at 14:07:09\r";
    else
        text += "not forwarded\rbecause \"Sysop has disabled forwarding for that username\".\r";
    msg_header h = r;
    h.msg_num = num;
    h.byte_offset = static_cast<uint16_t>(offset);
    h.msg_len = static_cast<uint16_t>(text.size());
    h.status = static_cast<uint8_t>(r.status | MSG_FORWARDED);
    set_text_field(h.recip, m.sender.c_str());
    set_text_field(h.sender, "POSTGATE");
    set_text_field(h.subj, "Mail Forwarding");
    std::memset(h.date, 0, sizeof h.date);
    std::memset(h.time, 0, sizeof h.time);
    std::memcpy(h.date, "03/05/99", 8);
    std::memcpy(h.time, "14:07:09", 8);
    return {bytes_of(h), text};
}

TEST(RemoteToNet, OneMessageIsMailedMarkedAndItsFileRemoved)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIMBERLY LANE-SMITH\r\nboss SYSOP\r\n");
    Msg m{7, 0x00, "KIMBERLY LANE-SMITH", "JO REMOTE", "Lunch", "Hello Kim,\rSee you at noon.\r"};
    Store s = make_store(o, {m});

    Result got = postgate(o, {});

    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, banner + screen_lines(m) + complete);
    // Only the first 14 characters of the recipient fit NET's 31-character comment.
    std::vector<std::string> want_calls = {mail_to("kim", "To Procomm User: KIMBERLY LANE-"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    EXPECT_EQ(visible(o.net_file(1)), visible(heading(m) + "Hello Kim,\r\nSee you at noon.\r\n"));
    EXPECT_EQ(visible(o.net_file(2)), visible(closing_entry(1, 0)));
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, {0x80}));
    EXPECT_EQ(read_file(o.path("pcplus.msg")), s.txt);
    EXPECT_EQ(testkit::list_dir(o.dir), office_files);
}

TEST(RemoteToNet, RecipientTextCannotAddWordsToTheNetCommand)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "ann ANN \"BOSS\" x, ANN\x01LEE\tZ\r\n");
    Msg quoted{1, 0x00, "ANN \"BOSS\" x", "JO", "Hi", "a\r"};
    Msg control{2, 0x00, "ANN\x01LEE\tZ", "JO", "Hi", "b\r"};
    make_store(o, {quoted, control});

    Result got = postgate(o, {"-q"});

    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "");
    std::vector<std::string> want_calls = {mail_to("ann", "To Procomm User: ANN 'BOSS' x"),
                                           mail_to("ann", "To Procomm User: ANN LEE Z")};
    EXPECT_EQ(net_calls(o), want_calls);
    // The temporary file keeps the recipient as the message gave it.
    EXPECT_EQ(visible(o.net_file(1)), visible(heading(quoted) + "a\r\n"));
}

TEST(RemoteToNet, TextConversionBreaksAfterASpacePastColumnSixty)
{
    const std::string a59(59, 'a'), a60(60, 'a'), a100(100, 'a'), b60(60, 'b'), a40000(40000, 'a');
    struct Row {
        const char* label;
        std::string text;
        std::string want;
        uint16_t extra_len;
    } rows[] = {
        {"59 letters, a space and a word stay one line", a59 + " word\r", a59 + " word\r\n", 0},
        {"60 letters, a space and a word break after the space", a60 + " word\r", a60 + " \r\nword\r\n", 0},
        {"100 letters without a space stay one line", a100 + "\r", a100 + "\r\n", 0},
        {"40000 letters, a space and a word break after the space", a40000 + " word\r", a40000 + " \r\nword\r\n", 0},
        {"a long line breaks at every space past 60", a60 + " " + b60 + " c\r", a60 + " \r\n" + b60 + " \r\nc\r\n", 0},
        {"a tab counts as one column", "\t" + a59 + " x", "\t" + a59 + " \r\nx", 0},
        {"a line feed counts no column", a59 + "\n x", a59 + " x", 0},
        {"CR LF gives one newline", "one\r\ntwo\r", "one\r\ntwo\r\n", 0},
        {"a lone LF gives none", "one\ntwo\r", "onetwo\r\n", 0},
        {"a text claimed longer than the message file sends what there is", "last\r", "last\r\n", 50},
    };
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIM\r\n");
    std::vector<Msg> msgs;
    int16_t num = 1;
    for (const Row& r : rows) {
        msgs.push_back(Msg{num++, 0x00, "KIM", "JO", "Lines", r.text});
        msgs.back().extra_len = r.extra_len;
    }
    Store s = make_store(o, msgs);

    Result got = postgate(o, {"-q"});

    ASSERT_EQ(got.status, 0);
    ASSERT_EQ(net_calls(o).size(), msgs.size());
    for (size_t i = 0; i < msgs.size(); ++i) {
        std::string file = o.net_file(static_cast<int>(i) + 1);
        std::string head = heading(msgs[i]);
        ASSERT_EQ(file.compare(0, head.size(), head), 0) << rows[i].label;
        EXPECT_EQ(visible(file.substr(head.size())), visible(rows[i].want))
            << rows[i].label << ": got " << visible(file.substr(head.size())) << ", want " << visible(rows[i].want);
        // The pure conversion agrees with what reached the file (text mode adds the CRs).
        std::string converted = convert_text(rows[i].text);
        std::string stored;
        for (char c : converted) stored += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(visible(stored), visible(rows[i].want)) << rows[i].label;
    }
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, std::vector<uint8_t>(msgs.size(), 0x80)));
}

TEST(RemoteToNet, SelectionAndUnforwardAll)
{
    struct Row {
        const char* label;
        uint8_t status;
        bool sent;
        uint8_t after_pass;
        uint8_t after_unforward;
    } rows[] = {
        {"nothing set: forwarded", 0x00, true, 0x80, 0x00},
        {"private: forwarded like any other", 0x01, true, 0x81, 0x01},
        {"forwarded mark: passed over", 0x80, false, 0x80, 0x00},
        {"bit 0x02: passed over, left alone by unforward all", 0x02, false, 0x02, 0x02},
        {"bit 0x02 and the mark: passed over, left alone", 0x82, false, 0x82, 0x82},
    };
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIM\r\nboss SYSOP\r\n");
    std::vector<Msg> msgs;
    int16_t num = 1;
    for (const Row& r : rows) {
        msgs.push_back(Msg{num, r.status, "KIM", "JO REMOTE", "Row " + std::to_string(num), "text\r"});
        ++num;
    }
    Store s = make_store(o, msgs);

    // A pass with receipts: the open messages are sent and answered.
    Result first = postgate_at(o, {"-q", "-r"});
    ASSERT_EQ(first.status, 0);
    std::vector<std::string> want_calls;
    std::vector<uint8_t> after_pass, after_unforward;
    std::string receipts, receipt_text;
    int16_t receipt_num = num;
    size_t offset = s.txt.size();
    for (size_t i = 0; i < msgs.size(); ++i) {
        after_pass.push_back(rows[i].after_pass);
        after_unforward.push_back(rows[i].after_unforward);
        if (!rows[i].sent)
            continue;
        want_calls.push_back(mail_to("kim", "To Procomm User: KIM"));
        msg_header marked = s.records[i];
        marked.status = rows[i].after_pass;
        Receipt r = receipt_for(msgs[i], marked, receipt_num++, offset, "kim");
        receipts += r.record;
        receipt_text += r.text;
        offset += r.text.size();
    }
    want_calls.push_back(report_call);
    EXPECT_EQ(net_calls(o), want_calls);
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, after_pass) + receipts);
    EXPECT_EQ(visible(read_file(o.path("pcplus.msg"))), visible(s.txt + receipt_text));

    // Unforward all: every mark comes off but on 0x02 records, receipts'
    // included; nothing is sent, nothing answered.
    remove((o.fakebin + "/net.log").c_str());
    Result second = postgate(o, {"-q", "-r", "-u2"});
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(o.net_log(), "");
    std::string hdr = read_file(o.path("pcplus.hdr"));
    std::string want_hdr = with_status(s, after_unforward) + receipts;
    for (size_t k = s.records.size(); k * MSG_HEADER_SIZE < want_hdr.size(); ++k)
        want_hdr[k * MSG_HEADER_SIZE + 8] = static_cast<char>(want_hdr[k * MSG_HEADER_SIZE + 8] & 0x7F);
    EXPECT_EQ(hdr, want_hdr);
    EXPECT_EQ(read_file(o.path("pcplus.msg")), s.txt + receipt_text);

    // The next ordinary run offers every unmarked record again, receipts
    // too (their recipient has no alias, so they become dead letters).
    remove((o.fakebin + "/net.log").c_str());
    Result third = postgate(o, {"-q"});
    ASSERT_EQ(third.status, 0);
    want_calls = {mail_to("kim", "To Procomm User: KIM"), mail_to("kim", "To Procomm User: KIM"),
                  mail_to("kim", "To Procomm User: KIM"), mail_to("deadletter", "To Procomm User: JO REMOTE"),
                  mail_to("deadletter", "To Procomm User: JO REMOTE"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
}

TEST(RemoteToNet, FailedSendIsShownLeftUnmarkedAndOfferedAgain)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "flaky FLAKY FRED\r\nkim KIM\r\nboss SYSOP\r\n");
    Msg to_flaky{1, 0x00, "FLAKY FRED", "AL ONE", "First", "one\r"};
    Msg to_kim{2, 0x00, "KIM", "BEA TWO", "Second", "two\r"};
    Msg to_nobody{3, 0x00, "ZED", "CY THREE", "Third", "three\r"};
    Store s = make_store(o, {to_flaky, to_kim, to_nobody});

    Result first = postgate(o, {"-r"}, {"FAKE_NET_FAIL=flaky deadletter"});

    EXPECT_EQ(first.status, 75);
    EXPECT_EQ(first.out, banner + screen_lines(to_flaky) + could_not(1, "flaky") + screen_lines(to_kim) +
                             screen_lines(to_nobody) + could_not(3, "deadletter") + complete);
    std::vector<std::string> want_calls = {mail_to("flaky", "To Procomm User: FLAKY FRED"),
                                           mail_to("kim", "To Procomm User: KIM"),
                                           mail_to("deadletter", "To Procomm User: ZED"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    // Only the successful send counts; the dead letter's entry is written
    // before its send fails.
    EXPECT_EQ(visible(o.net_file(4)), visible(logged(could_not(1, "flaky")) + dead_entry(to_nobody) +
                                              logged(could_not(3, "deadletter")) + closing_entry(1, 0)));
    std::string hdr = read_file(o.path("pcplus.hdr"));
    ASSERT_EQ(hdr.size(), 4 * MSG_HEADER_SIZE) << "one receipt, for the message sent";
    EXPECT_EQ(hdr.substr(0, 3 * MSG_HEADER_SIZE), with_status(s, {0x00, 0x80, 0x00}));
    msg_header receipt;
    decode_msg_header(reinterpret_cast<const unsigned char*>(hdr.data()) + 3 * MSG_HEADER_SIZE, receipt);
    EXPECT_STREQ(receipt.recip, "BEA TWO");
    EXPECT_EQ(testkit::list_dir(o.dir), office_files);

    remove((o.fakebin + "/net.log").c_str());
    Result second = postgate(o, {"-q"});

    EXPECT_EQ(second.status, 0);
    want_calls = {mail_to("flaky", "To Procomm User: FLAKY FRED"), mail_to("deadletter", "To Procomm User: ZED"),
                  report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    EXPECT_EQ(visible(o.net_file(3)), visible(dead_entry(to_nobody) + closing_entry(2, 1)));
    EXPECT_EQ(read_file(o.path("pcplus.hdr")).substr(0, 3 * MSG_HEADER_SIZE), with_status(s, {0x80, 0x80, 0x80}));
}

// The store of the dead letter and refusal tests: two refusals (the alias
// "NOFWD" in lower and in mixed case), a dead letter and an ordinary message.
const char refusing_aliases[] = "nofwd BOB BAKER\r\nNoFwd CAROL\r\nkim KIM\r\nboss SYSOP\r\n";
const Msg to_bob{1, 0x00, "BOB BAKER", "AL ONE", "First", "one\r"};
const Msg to_zed{2, 0x01, "ZED", "BEA TWO", "Second", "two\r"};
const Msg to_carol{3, 0x00, "CAROL", "CY THREE", "Third", "three\r"};
const Msg to_kim{4, 0x00, "KIM", "DI FOUR", "Fourth", "four\r"};

TEST(RemoteToNet, DeadLetterAndRefusalAreLoggedAnsweredAndMarked)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), refusing_aliases);
    std::vector<Msg> msgs = {to_bob, to_zed, to_carol, to_kim};
    Store s = make_store(o, msgs);

    Result got = postgate_at(o, {"-q", "-r"});

    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "");
    std::vector<std::string> want_calls = {mail_to("deadletter", "To Procomm User: ZED"),
                                           mail_to("kim", "To Procomm User: KIM"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    EXPECT_EQ(visible(o.net_file(1)), visible(heading(to_zed) + "two\r\n"));
    EXPECT_EQ(visible(o.net_file(3)), visible(refusal_entry(to_bob) + dead_entry(to_zed) + refusal_entry(to_carol) +
                                              closing_entry(2, 1)));

    const char* u_names[] = {nullptr, "deadletter", nullptr, "kim"};
    std::vector<uint8_t> marked = {0x80, 0x81, 0x80, 0x80};
    std::string receipts, receipt_text;
    size_t offset = s.txt.size();
    for (size_t i = 0; i < msgs.size(); ++i) {
        msg_header answered = s.records[i];
        answered.status = marked[i];
        Receipt r = receipt_for(msgs[i], answered, static_cast<int16_t>(5 + i), offset, u_names[i]);
        receipts += r.record;
        receipt_text += r.text;
        offset += r.text.size();
    }
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, marked) + receipts);
    EXPECT_EQ(visible(read_file(o.path("pcplus.msg"))), visible(s.txt + receipt_text));
}

TEST(RemoteToNet, NoForwardingMarksEverythingAndStartsNothing)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), refusing_aliases);
    std::vector<Msg> msgs = {to_bob, to_zed, to_kim};
    Store s = make_store(o, msgs);

    Result got = postgate_at(o, {"-q", "-r", "-u1"});

    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(o.net_log(), "") << "no net started, not even for the report";
    Receipt refusal = receipt_for(to_bob, with_status_record(s.records[0], 0x80), 5, s.txt.size(), nullptr);
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, {0x80, 0x81, 0x80}) + refusal.record);
    EXPECT_EQ(visible(read_file(o.path("pcplus.msg"))), visible(s.txt + refusal.text));
    EXPECT_EQ(testkit::list_dir(o.dir), office_files);
}

// InDir - the test process works in DIR while it lives
struct InDir {
    std::string old;
    explicit InDir(const std::string& dir)
    {
        char buf[4096];
        old = getcwd(buf, sizeof buf) ? buf : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDir() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

TEST(RemoteToNet, NoForwardingCountsTheMessagesItWouldHaveSent)
{
    Office o;
    write_file(o.path("alias.dat"), refusing_aliases);
    make_store(o, {to_bob, to_zed, to_kim});
    InDir in(o.dir);
    reset_settings();
    ASSERT_TRUE(hdrs.open("pcplus.hdr", "r+b"));
    ASSERT_TRUE(msgs.open("pcplus.msg", "rb"));
    ASSERT_TRUE(statusfile.open("report.txt", "w+"));
    options = OPT_NO_FORWARDING;
    scrn_on = 0;

    remote_to_net_mail();

    EXPECT_EQ(transactions, 2);
    EXPECT_TRUE(statusfile.close());
    reset_settings();
    EXPECT_EQ(visible(read_file(o.path("report.txt"))),
              visible(refusal_entry(to_bob) + dead_entry(to_zed) + closing_entry(2, 1)));
}

// postgate_limited - postgate run by a shell that first applies SETUP
// (limits, directory changes) and then execs it
Result postgate_limited(const Office& o, const std::string& setup, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"-c", setup + " && exec \"$0\" \"$@\"", testkit::bin("postgate")};
    all.insert(all.end(), args.begin(), args.end());
    return testkit::run("/bin/sh", all, o.dir, o.env());
}

TEST(RemoteToNet, FullDiskWhileWritingTheFileSendsAndMarksNothing)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIM\r\nboss SYSOP\r\n");
    // Files may grow to 1024 bytes: the two long texts can't be written
    // (one fails when the file is closed, one while it is written); the
    // short one can.
    Msg fails_at_close{1, 0x00, "ZED", "AL ONE", "Long", std::string(3000, 'x') + "\r"};
    Msg fits{2, 0x00, "KIM", "BEA TWO", "Short", "short\r"};
    Msg fails_at_write{3, 0x00, "KIM", "CY THREE", "Longer", std::string(9000, 'y') + "\r"};
    Store s = make_store(o, {fails_at_close, fits, fails_at_write});

    Result got = postgate_limited(o, "trap '' XFSZ; ulimit -f 2", {});

    EXPECT_EQ(got.status, 75);
    EXPECT_EQ(got.out, banner + screen_lines(fails_at_close) + not_written(1) + screen_lines(fits) +
                           screen_lines(fails_at_write) + not_written(3) + complete);
    std::vector<std::string> want_calls = {mail_to("kim", "To Procomm User: KIM"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    // No lookup for the failed ones: no dead-letter entry for message 1.
    EXPECT_EQ(visible(o.net_file(2)), visible(logged(not_written(1) + not_written(3)) + closing_entry(1, 0)));
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, {0x00, 0x80, 0x00}));
    EXPECT_EQ(testkit::list_dir(o.dir), office_files);
}

TEST(RemoteToNet, MarkThatCantBeWrittenAfterASendIsShownAndLogged)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIM\r\nboss SYSOP\r\n");
    // Eight held records put the message's record beyond the 1024 bytes
    // that files may grow to, so its mark can't be written.
    std::vector<Msg> msgs;
    for (int16_t num = 1; num <= 8; ++num)
        msgs.push_back(Msg{num, MSG_HELD, "KIM", "AL ONE", "Held", "held\r"});
    Msg beyond{9, 0x00, "KIM", "BEA TWO", "Sent", "sent\r"};
    msgs.push_back(beyond);
    Store s = make_store(o, msgs);

    Result got = postgate_limited(o, "trap '' XFSZ; ulimit -f 2", {});

    EXPECT_EQ(got.status, 75);
    const std::string warning =
        "\nPOSTGATE: Could not mark message # 9 as forwarded; the next run marks it without sending it again\n";
    EXPECT_EQ(got.out, banner + screen_lines(beyond) + warning + complete);
    std::vector<std::string> want_calls = {mail_to("kim", "To Procomm User: KIM"), report_call};
    EXPECT_EQ(net_calls(o), want_calls);
    EXPECT_EQ(visible(o.net_file(2)), visible(logged(warning) + closing_entry(1, 0)));
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), s.hdr);

    // The next run marks it, and sends nothing again but its report.
    remove((o.fakebin + "/net.log").c_str());
    Result next = postgate(o, {"-q"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(net_calls(o).empty());
    std::vector<uint8_t> marked(8, MSG_HELD);
    marked.push_back(0x80);
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, marked));
    EXPECT_EQ(testkit::list_dir(o.dir), office_files);
}

TEST(RemoteToNet, TemporaryFileThatCantBeCreatedEndsTheRun)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIM\r\n");
    Store s = make_store(o, {Msg{1, 0x00, "KIM", "AL ONE", "Hi", "one\r"}});

    // The run's current directory is gone, so no file can be made in it.
    Result got = postgate_limited(o, "mkdir gone && cd gone && rmdir ../gone",
                               {"-a" + o.path("alias.dat"), "-h" + o.path("pcplus.hdr"), "-m" + o.path("pcplus.msg")});

    EXPECT_EQ(got.status, 1);
    std::string first = "\n\n Processing message number 1";
    EXPECT_EQ(got.out.compare(0, banner.size() + first.size(), banner + first), 0) << visible(got.out);
    static const std::regex fatal("\nPOSTGATE: Can't create temporary file, (PG[A-Z0-9]{6}\\.TMP)?\\. Program Ending\\.$");
    EXPECT_TRUE(std::regex_search(got.out, fatal)) << visible(got.out);
    EXPECT_EQ(o.net_log(), "");
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), s.hdr);
}

}  // namespace
