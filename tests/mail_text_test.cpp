// The pure pieces of the mail-system network: CP437 <-> UTF-8 for every
// byte, and a table of MIME cases through the text the pass reads
// (GMime's module loaded as a run loads it).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mail_reader.h"
#include "mail_text.h"
#include "mail_transport.h"
#include "testkit.h"

using testkit::visible;

TEST(MailText, EveryCp437ByteRoundTripsThroughUtf8)
{
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = cp437_to_utf8(byte);
        size_t missing = 0;
        EXPECT_EQ(visible(to_cp437(utf8, "UTF-8", missing)), visible(byte)) << b;
        EXPECT_EQ(missing, 0u) << b;
    }
    // A character CP437 lacks is a counted "?", and so is a byte that is no UTF-8.
    size_t missing = 0;
    EXPECT_EQ(to_cp437("a\xE2\x82\xAC" "b\xFF" "c", "UTF-8", missing), "a?b?c");
    EXPECT_EQ(missing, 2u);
}

TEST(MailText, MimeCasesBecomeTheTextThePassReads)
{
    struct Case {
        const char* name;
        std::string mail;
        std::string text;    // what the pass reads
        std::string unfit;   // why it can't be stored
    };
    const std::string head = "Return-Path: <a@b.example>\nDelivered-To: pg+Kim.Lane@o.example\nFrom: A <a@b.example>\n";
    const std::vector<Case> cases = {
        {"quoted-printable soft breaks",
         head + "Subject: qp\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
                "one =\ntwo=C3=A9\n",
         "!remote!N!Kim Lane!qp\none two\x82\n", ""},
        {"base64", head + "Subject: b\nContent-Transfer-Encoding: base64\n\naGVsbG8Kd29ybGQK\n",
         "!remote!N!Kim Lane!b\nhello\nworld\n", ""},
        {"RFC 2047 subject", head + "Subject: =?ISO-8859-1?Q?caf=E9?= =?UTF-8?B?IOKCrA==?=\n\nx\n",
         "!remote!N!Kim Lane!caf\x82 ?\nx\n", ""},
        {"multipart with HTML first",
         head + "Subject: m\nContent-Type: multipart/alternative; boundary=XX\n\n--XX\nContent-Type: text/html\n\n"
                "<b>no</b>\n--XX\nContent-Type: text/plain; charset=iso-8859-1\n\nyes \xE9\n--XX--\n",
         "!remote!N!Kim Lane!m\nyes \x82", ""},   // the line end before a boundary is the boundary's
        {"no text part",
         head + "Subject: h\nContent-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: text/html\n\n<p>\n--XX--\n",
         "!remote!N!Kim Lane!h\n", "it has no plain-text part"},
        {"8-bit without charset, not UTF-8", head + "Subject: l\n\nna\xEFve\n", "!remote!N!Kim Lane!l\nna\x8Bve\n", ""},
        {"8-bit without charset, UTF-8", head + "Subject: u\n\nna\xC3\xAFve\r\n", "!remote!N!Kim Lane!u\nna\x8Bve\n", ""},
        {"no remote user", "Return-Path: <a@b.example>\nFrom: a@b.example\nSubject: n\n\nx\n", "!remote!N!-!n\n",
         "it names no remote user"},
        {"a \"!\" can't end a field", head + "Subject: hi! there\n\nx\n", "!remote!N!Kim Lane!hi| there\nx\n", ""},
    };
    MimeReader reader;
    for (const Case& c : cases) {
        IncomingMail mail;
        std::string text;
        size_t missing = 0;
        ASSERT_TRUE(maildir_text(reader, c.mail, "pg@o.example", mail, text, missing)) << c.name;
        EXPECT_EQ(visible(text), visible(c.text)) << c.name;
        EXPECT_EQ(mail.unfit, c.unfit) << c.name;
        EXPECT_EQ(mail.answer_to, "a@b.example") << c.name;
    }
}

TEST(MailText, AddressesAndHeaders)
{
    EXPECT_EQ(tagged_address("pg@o.example", "Kim  O'Neil\x81"), "pg+Kim..O_Neil_@o.example");
    EXPECT_EQ(remote_user_of("<PG+Kim.Lane@O.Example>", "pg@o.example"), "Kim Lane");
    EXPECT_EQ(remote_user_of("pg@o.example", "pg@o.example"), "");
    EXPECT_EQ(remote_user_of("other+Kim@o.example", "pg@o.example"), "");
    for (const char* bad : {"", "-oQ", "a b", "a;b", "a\nb", "a\"b"})
        EXPECT_FALSE(sendable_address(bad)) << bad;
    for (const char* good : {"kim", "kim.lane+x@o-1.example", "a_b"})
        EXPECT_TRUE(sendable_address(good)) << good;
    // No CR or LF survives into a header value.
    EXPECT_EQ(header_text("a\r\nBcc: x"), "a  Bcc: x");
    EXPECT_EQ(display_name("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(header_text("\xC3\xA9"), "=?UTF-8?B?w6k=?=");
}
