// list - show the store's messages as a table, one line a record, in the
// order of the header file: number, flags, date, time, sender, recipient,
// subject. Reads the header file only. A file that can't be opened or read
// ends the command with status 1; a trailing piece shorter than a record
// is only reported.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hostmail.h"

namespace {

// One table line, its cells as shown.
struct Row {
    std::string num, flags, date, time, sender, recip, subj;
};

// flag_cells - "F" forwarded, "P" private, "2" the 0x02 bit, "-" for clear
std::string flag_cells(uint8_t status)
{
    std::string f;
    f += (status & MSG_FORWARDED) ? 'F' : '-';
    f += (status & MSG_PRIVATE) ? 'P' : '-';
    f += (status & MSG_HELD) ? '2' : '-';
    return f;
}

Row make_row(const msg_header& rec)
{
    return Row{std::to_string(rec.msg_num), flag_cells(rec.status), field_text(rec.date, 8),
               field_text(rec.time, 8),     field_text(rec.sender, 31), field_text(rec.recip, 31),
               field_text(rec.subj, 31)};
}

// pad - S filled with blanks to WIDTH, on the left when RIGHT_ALIGN
std::string pad(const std::string& s, size_t width, bool right_align = false)
{
    if (s.size() >= width)
        return s;
    std::string fill(width - s.size(), ' ');
    return right_align ? fill + s : s + fill;
}

// Widths - each padded column as wide as its widest cell
struct Widths {
    size_t num, sender, recip;
};

// print_line - one table line of R, the last column unpadded
void print_line(const Row& r, const Widths& w)
{
    std::string s = pad(r.num, w.num, true) + "  " + pad(r.flags, 5) + "  " + pad(r.date, 8) + "  " +
                    pad(r.time, 8) + "  " + pad(r.sender, w.sender) + "  " + pad(r.recip, w.recip) + "  " + r.subj;
    s.erase(s.find_last_not_of(' ') + 1);
    std::printf("%s\n", s.c_str());
}

const Row HEAD{"No.", "Flags", "Date", "Time", "From", "To", "Subject"};

}  // namespace

int list_command(const StoreFiles& files, const Args& args)
{
    if (!args.empty())
        return usage_error("list takes no arguments");
    StoreLock lock;
    bool created = false;
    if (int locked = lock_store(files, LockMode::shared, false, lock, created))
        return locked;
    // Two passes over the file, the widths first, so that memory stays
    // the same however many records there are.
    Widths w{HEAD.num.size(), HEAD.sender.size(), HEAD.recip.size()};
    size_t count = 0;
    bool read = for_each_header(files.hdr, [&](const msg_header& rec) {
        Row r = make_row(rec);
        w.num = std::max(w.num, r.num.size());
        w.sender = std::max(w.sender, r.sender.size());
        w.recip = std::max(w.recip, r.recip.size());
        ++count;
    });
    if (!read)
        return EXIT_FAILURE;
    if (count == 0) {
        std::printf("%s holds no messages.\n", files.hdr.c_str());
    } else {
        print_line(HEAD, w);
        if (!for_each_header(files.hdr, [&](const msg_header& rec) { print_line(make_row(rec), w); }, false))
            return EXIT_FAILURE;
        std::printf("Flags: F forwarded, P private, 2 status bit 0x02\n");
    }
    return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
