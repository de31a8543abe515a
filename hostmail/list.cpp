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

// print_table - ROWS under a heading line, each column as wide as its
// widest cell, the last column unpadded
void print_table(const std::vector<Row>& rows)
{
    Row head{"No.", "Flags", "Date", "Time", "From", "To", "Subject"};
    size_t w_num = head.num.size(), w_sender = head.sender.size(), w_recip = head.recip.size();
    for (const Row& r : rows) {
        w_num = std::max(w_num, r.num.size());
        w_sender = std::max(w_sender, r.sender.size());
        w_recip = std::max(w_recip, r.recip.size());
    }
    auto line = [&](const Row& r) {
        std::string s = pad(r.num, w_num, true) + "  " + pad(r.flags, 5) + "  " + pad(r.date, 8) + "  " +
                        pad(r.time, 8) + "  " + pad(r.sender, w_sender) + "  " + pad(r.recip, w_recip) +
                        "  " + r.subj;
        s.erase(s.find_last_not_of(' ') + 1);
        std::printf("%s\n", s.c_str());
    };
    line(head);
    for (const Row& r : rows)
        line(r);
    std::printf("Flags: F forwarded, P private, 2 status bit 0x02\n");
}

}  // namespace

int list_command(const StoreFiles& files, const Args& args)
{
    if (!args.empty())
        return usage_error("list takes no arguments");
    StoreLock lock;
    bool created = false;
    if (int locked = lock_store(files, LockMode::shared, false, lock, created))
        return locked;
    std::vector<msg_header> recs;
    if (!read_all_headers(files.hdr, recs))
        return 1;
    if (recs.empty()) {
        std::printf("%s holds no messages.\n", files.hdr.c_str());
    } else {
        std::vector<Row> rows;
        rows.reserve(recs.size());
        for (const msg_header& rec : recs)
            rows.push_back(make_row(rec));
        print_table(rows);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
