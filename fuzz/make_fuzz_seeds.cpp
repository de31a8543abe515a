// make_fuzz_seeds - writes the seed corpus of every fuzz target: DIR/NAME/
// seed-N for each target NAME, a few inputs of the kinds the programs
// meet (records made with the product's own encoders, control lines,
// user lists, alias files, spool files and message texts), each in the
// input layout its target's header comment gives. Usage: make_fuzz_seeds
// DIR. Exit status 1 when a file can't be written.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "msg_header.h"
#include "queue_entry.h"

namespace {

using seeds = std::vector<std::string>;

std::string bytes(const unsigned char* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

std::string header_record(int16_t num, uint16_t offset, uint16_t len, uint8_t status, const char* recip,
                          const char* sender, const char* subj)
{
    // Clearing comes before the fields are set, so that what isn't set below doesn't depend on
    // what the stack held.
    msg_header rec;
    clear_msg_header(rec);
    rec.msg_num = num;
    rec.byte_offset = offset;
    rec.msg_len = len;
    rec.status = status;
    set_text_field(rec.recip, recip);
    set_text_field(rec.sender, sender);
    set_text_field(rec.subj, subj);
    std::snprintf(rec.date, sizeof rec.date, "%s", "12/22/26");
    std::snprintf(rec.time, sizeof rec.time, "%s", "07:30:00");
    unsigned char out[MSG_HEADER_SIZE];
    encode_msg_header(rec, out);
    return bytes(out, sizeof out);
}

// An ordinary record, one with the largest number, offset and length and long texts, and one with
// a negative number and empty texts.
seeds msg_header_seeds()
{
    std::string full(31, 'W');
    return {header_record(1, 0, 42, 0, "KIM LANE", "JO SMITH", "Lunch"),
            header_record(32767, 65535, 65535, MSG_FORWARDED | MSG_HELD | MSG_PRIVATE, full.c_str(), full.c_str(),
                          full.c_str()),
            header_record(-1, 0, 0, MSG_FORWARDED, "", "", "")};
}

// One encoded queue entry. snprintf cuts a text that is too long for its field and always ends it
// with a NUL, so callers may pass any length.
std::string queue_entry(uint8_t status, uint32_t seq, const char* user, const char* dest, const char* comment)
{
    QE entry;
    clear_qe(entry);
    entry.QE_status = status;
    entry.QE_size = 1234;
    entry.QE_type = 1;
    entry.QE_copies = 1;
    entry.QE_sequence = seq;
    // Eight hex digits with leading zeros: 0x2A gives \MAIL\0000002A.SPL, and even 0xFFFFFFFF
    // still fits in eight.
    std::snprintf(entry.QE_spooled_file, sizeof entry.QE_spooled_file, "\\MAIL\\%08X.SPL", seq);
    std::snprintf(entry.QE_user, sizeof entry.QE_user, "%s", user);
    std::snprintf(entry.QE_machine, sizeof entry.QE_machine, "%s", "GATEWAY");
    // DOS date packing: years since 1980 from bit 9, month from bit 5, day below. Here (46 << 9) +
    // (12 << 5) + 22 = 23958.
    entry.QE_date = static_cast<uint16_t>(((2026 - 1980) << 9) | (12 << 5) | 22);
    // DOS time packing: hours from bit 11, minutes from bit 5, and seconds in the low five bits,
    // left 0 here. 07:30 gives 14336 + 960 = 15296.
    entry.QE_time = static_cast<uint16_t>((7 << 11) | (30 << 5));
    std::snprintf(entry.QE_dest, sizeof entry.QE_dest, "%s", dest);
    std::snprintf(entry.QE_comment, sizeof entry.QE_comment, "%s", comment);
    unsigned char out[QE_SIZE];
    encode_qe(entry, out);
    return bytes(out, sizeof out);
}

seeds queue_entry_seeds()
{
    return {queue_entry(3, 0x2A, "JO", "SYSOP", "Status report"),
            queue_entry(8, 0xFFFFFFFF, std::string(15, 'U').c_str(), std::string(16, 'D').c_str(),
                        std::string(47, 'C').c_str()),
            queue_entry(0, 0, "", "", "")};
}

// Well-formed lines in both letter cases, then variations: no fields, another first character,
// doubled separators, stray blanks. The last has no line end and is 10 + 117 = 127 characters, the
// most that a read into a 128-byte buffer takes.
seeds control_line_seeds()
{
    return {"!remote!P!Kim Lane!Lunch!\n",
            "!REMOTE!n!kim lane!Hi!\r\n",
            "!remote\n",
            "#remote!P!Kim Lane!Lunch!\n",
            "!!remote!!!p!!Kim Lane!!" + std::string(40, 's') + "!\n",
            "! remote x! P!" + std::string(35, 'n') + "\n",
            "!remote!N!" + std::string(117, 'k')};
}

// with_name - the NAME, NUL, FILE layout of the lookup targets
std::string with_name(const std::string& name, const std::string& file)
{
    // The NUL is built by count, because the literal "\0" would convert to an empty string and the
    // name would run into the file.
    return name + std::string(1, '\0') + file;
}

// Some of these names must not be found. In "LANE;KIM\r\n" the line end stays in the second field.
// In the list with 130 x's the first read takes 127 of them, so the next piece starts "xxxLEE" and
// its first field isn't LEE.
seeds user_list_seeds()
{
    std::string list = "SMITH;JO;Jo Smith;x\r\nLANE;KIM;x\r\n;;LEE;;ANN;;\r\n";
    return {with_name("Kim Lane", list),
            with_name("kim   LANE extra", list),
            with_name("Kim Lane", "LANE;KIM\r\n"),
            with_name("Ann Lee", std::string(130, 'x') + "LEE;ANN;x\r\n"),
            with_name("Jo Smith", "SMITH;JO;x"),
            with_name("", "")};
}

seeds alias_seeds()
{
    // The first byte is the size of the caller's buffer: 32 as the
    // forwarding pass gives it, 64 as the report's mailing does, 0 none.
    std::string file = "kim Kim Lane K.Lane\r\nsysop SYSOP\r\nNOFWD spam\r\n";
    // Layout: buffer size, name, NUL, alias file. The line for Zed is over 126 characters, so it
    // is read in pieces and Zed is not in the first. "\x1A" is kept apart from "after" because the
    // hex escape would otherwise take in the letters a and f.
    return {std::string(1, 32) + with_name("Kim Lane", file),
            std::string(1, 64) + with_name("SYSOP", file),
            std::string(1, 0) + with_name("SYSOP", file),
            std::string(1, 32) + with_name("spam", file + "\x1A\x1A"),
            std::string(1, 32) + with_name("Zed", std::string(40, 'z') + " " + std::string(160, 'y') + " Zed\r\n"),
            std::string(1, 8) + with_name("jo", "jo\r\n" + file + "\x1A" + "after jo\r\n"),
            std::string(1, 32) + with_name("last", "no line end last")};
}

// dos_text_seed - FLAGS, the operations (kind, size pairs), the bytes
std::string dos_text_seed(unsigned char flags, const std::string& ops, const std::string& file)
{
    // The count of operations is a single byte, so OPS must have an even length and hold at most
    // 255 pairs.
    return std::string(1, static_cast<char>(flags)) + std::string(1, static_cast<char>(ops.size() / 2)) + ops + file;
}

seeds dos_text_seeds()
{
    std::string text = "line one\r\nline two\r\n\r\nno end";
    // The length 12 is given because the pairs contain zero bytes; without it the string would end
    // after the first four bytes. It makes six operations.
    std::string ops = std::string("\x02\x05\x01\x03\x00\x00\x02\x80\x03\x00\x02\x01", 12);
    return {dos_text_seed(0, ops, text),
            dos_text_seed(0, ops, text + "\x1A" + "after the end\r\n"),
            dos_text_seed(1, ops, text + "\x1A\r\n"),
            dos_text_seed(0, std::string("\x02\x7F\x02\x7F", 4), std::string(300, 'x') + "\r\n"),
            dos_text_seed(2, std::string("\x00\x03\x00\x01", 4), "a\nb\r\n\nc"),
            dos_text_seed(3, std::string("\x00\x03\x00\x01", 4), "a\nb\r\n\nc")};
}

// The leading byte, 0 or 1, comes before the path. The paths include one with "..", one with
// nothing after the server, and one that names no server.
seeds server_path_seeds()
{
    return {std::string(1, 0) + "\\\\mailsrv\\MAIL\\0000002A.SPL",
            std::string(1, 0) + "\\\\MAILSRV\\LANTASTI.NET\\SYSTEM.NET\\ACCOUNTS",
            std::string(1, 0) + "\\\\srv\\a\\..\\b",
            std::string(1, 0) + "\\\\srv\\",
            std::string(1, 0) + "alias.dat",
            std::string(1, 1) + "\\\\MAILSRV\\QUEUE"};
}

// 95 a's fill one piece exactly and 190 b's fill two, which tests that a line feed right after a
// full piece is still stored. Of the 200 exclamation marks the first-line read takes 127, so 73
// are left to copy as text.
seeds spool_text_seeds()
{
    std::string control = "!remote!P!Kim Lane!Lunch!\r\n";
    return {control + "Hello Kim,\r\n\r\nlunch at one?\r\n-- Jo\r\n",
            control + std::string(95, 'a') + "\r\n" + std::string(190, 'b') + "\r\n\r\n",
            control + "text\r\n\x1A" + "after the end\r\n",
            std::string(200, '!') + "\r\nrest",
            control + "no line end"};
}

// Lines here end in a lone carriage return, the form in which the store keeps text; one seed mixes
// in line feeds and a tab. The others vary the length of a run without a blank: 59, 60 and 100
// characters, and a 150-character line of short words.
seeds convert_text_seeds()
{
    std::string words;
    for (int i = 0; i < 30; ++i)
        words += "word ";
    return {"Hello Jo,\r\rsee you at one.\r-- Kim\r",
            words + "\r",
            std::string(59, 'a') + " next\r" + std::string(60, 'b') + " next\r" + std::string(100, 'c') + "\r",
            "lf\r\nends\r\n\tand tabs\r",
            // A line longer than a 16-bit column count reaches; it also
            // lets libFuzzer try inputs of that length.
            std::string(33000, 'a') + " b\r"};
}

bool write_seed(const std::string& path, const std::string& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first in the test so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

bool write_target(const std::string& dir, const char* name, const seeds& list)
{
    std::string folder = dir + "/" + name;
    // A folder that exists is accepted, so the program can be run again over the same DIR. Files
    // are overwritten by number; a higher-numbered seed from an earlier run would stay.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!write_seed(folder + "/seed-" + std::to_string(i + 1), list[i]))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 1;
    }
    std::string dir = argv[1];
    struct target {
        const char* name;
        seeds list;
    };
    // Each name becomes a folder under DIR, and each list must follow the input layout of that
    // target. All lists are built before the first file is written.
    const target targets[] = {
        {"fuzz_msg_header", msg_header_seeds()},   {"fuzz_queue_entry", queue_entry_seeds()},
        {"fuzz_control_line", control_line_seeds()}, {"fuzz_user_list", user_list_seeds()},
        {"fuzz_alias", alias_seeds()},             {"fuzz_dos_text", dos_text_seeds()},
        {"fuzz_server_path", server_path_seeds()}, {"fuzz_spool_text", spool_text_seeds()},
        {"fuzz_convert_text", convert_text_seeds()},
    };
    // mkdir makes one level only, so the parent of DIR must exist already.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make_fuzz_seeds: can't make %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    for (const target& t : targets) {
        if (!write_target(dir, t.name, t.list)) {
            std::fprintf(stderr, "make_fuzz_seeds: can't write the seeds of %s: %s\n", t.name, std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
