// A remote user's message mailed to the network, end to end on the built
// postgate in an office whose `net` is the kit's fake, which records each
// command and a copy of the file it was given: the screen lines, the net
// command (which text of the message can't add words to), the temporary
// mail file with its heading and the 60-column conversion of the text,
// the mark, and the temporary file removed.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote_to_net_office.h"
#include "testkit.h"

using namespace remote_to_net_office;
using Result = testkit::Run;
using testkit::Office;
using testkit::read_file;
using testkit::visible;
using testkit::write_file;

TEST(RemoteToNet, OneMessageIsMailedMarkedAndItsFileRemoved)
{
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIMBERLY LANE-SMITH\r\nboss SYSOP\r\n");
    Msg m{7, 0x00, "KIMBERLY LANE-SMITH", "JO REMOTE", "Lunch", "Hello Kim,\rSee you at noon.\r"};
    Store s = make_store(o, {m});

    Result got = o.postgate({});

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

    Result got = o.postgate({"-q"});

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
    } rows[] = {
        {"59 letters, a space and a word stay one line", a59 + " word\r", a59 + " word\r\n"},
        {"60 letters, a space and a word break after the space", a60 + " word\r", a60 + " \r\nword\r\n"},
        {"100 letters without a space stay one line", a100 + "\r", a100 + "\r\n"},
        {"40000 letters, a space and a word break after the space", a40000 + " word\r", a40000 + " \r\nword\r\n"},
        {"a long line breaks at every space past 60", a60 + " " + b60 + " c\r", a60 + " \r\n" + b60 + " \r\nc\r\n"},
        {"a tab counts as one column", "\t" + a59 + " x", "\t" + a59 + " \r\nx"},
        {"a line feed counts no column", a59 + "\n x", a59 + " x"},
        {"CR LF gives one newline", "one\r\ntwo\r", "one\r\ntwo\r\n"},
        {"a lone LF gives none", "one\ntwo\r", "onetwo\r\n"},
    };
    Office o;
    o.install_fake_net();
    write_file(o.path("alias.dat"), "kim KIM\r\n");
    std::vector<Msg> msgs;
    int16_t num = 1;
    for (const Row& r : rows)
        msgs.push_back(Msg{num++, 0x00, "KIM", "JO", "Lines", r.text});
    Store s = make_store(o, msgs);

    Result got = o.postgate({"-q"});

    ASSERT_EQ(got.status, 0);
    ASSERT_EQ(net_calls(o).size(), msgs.size());
    for (size_t i = 0; i < msgs.size(); ++i) {
        std::string file = o.net_file(static_cast<int>(i) + 1);
        std::string head = heading(msgs[i]);
        ASSERT_EQ(file.compare(0, head.size(), head), 0) << rows[i].label;
        EXPECT_EQ(visible(file.substr(head.size())), visible(rows[i].want))
            << rows[i].label << ": got " << visible(file.substr(head.size())) << ", want " << visible(rows[i].want);
    }
    EXPECT_EQ(read_file(o.path("pcplus.hdr")), with_status(s, std::vector<uint8_t>(msgs.size(), 0x80)));
    // The conversion is made on the copy: the store keeps every text as it was.
    EXPECT_EQ(visible(read_file(o.path("pcplus.msg"))), visible(s.txt));
}
