// remote_to_net - the remote-to-network pass: every message of the header
// file that is neither forwarded nor held is written out as a temporary
// text file and mailed through `net` to the network user that the alias
// file names for its recipient, to "deadletter" when none does, or refused
// when the alias is "NOFWD". Under unforward all the pass only clears marks.
//
// Reads hdrs, msgs and the alias file; re-writes header records in place
// (the forwarded mark); appends receipts to the store; writes and removes
// one temporary file per message; logs to the status report.
// Fatal: a temporary file that can't be created (status 1). Reported: a
// temporary file that can't be written completely and a failed send (the
// message stays unmarked for the next run), a mark that can't be written.
#include "remote_to_net.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "alias.h"
#include "net_services.h"
#include "return_receipt.h"
#include "settings.h"
#include "status_report.h"
#include "store.h"
#include "temp_file.h"

namespace {

// A line of the converted text ends at the first space past this column.
constexpr int16_t LINE_LIMIT = 60;

const char REFUSAL_REASON[] = "Sysop has disabled forwarding for that username";

// What the closing lines report: only messages whose send succeeded count.
struct pass_counts {
    int16_t fwded = 0;   // messages handed to net successfully
    int16_t dead = 0;    // of those, the ones mailed to "deadletter"
};

}  // namespace

std::string convert_text(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size() + raw.size() / LINE_LIMIT + 1);
    long len = 0;   // wide enough for any line of a 65535-byte text
    for (char c : raw) {
        ++len;
        if (c == '\r') {
            out += '\n';
            len = 0;
        } else if (c == '\n') {
            --len;
        } else {
            out += c;
        }
        if (len > LINE_LIMIT && c == ' ') {
            out += '\n';
            len = 0;
        }
    }
    return out;
}

// show_message - the screen lines that introduce the message in tmp_msg
static void show_message()
{
    std::printf("\n\n Processing message number %d", tmp_msg.msg_num);
    std::printf("\n To: %.31s", tmp_msg.recip);
    std::printf("\n Fr: %.31s", tmp_msg.sender);
    std::printf("\n Re: %.31s", tmp_msg.subj);
    std::printf("\n Message was received on %.8s at %.8s", tmp_msg.date, tmp_msg.time);
}

// create_message_file - a new temporary text file named in tfile; the run
// can't forward anything without one, so failing ends it
static void create_message_file(DosFile& file)
{
    if (create_temp_file(file, tfile, true))
        return;
    std::printf("\nPOSTGATE: Can't create temporary file, %s. Program Ending.", tfile);
    std::exit(EXIT_FAILURE);
}

// write_heading - the four heading lines: To, Fr, Re and the received line
static bool write_heading(DosFile& file)
{
    bool ok = file.printf("\n To: %.31s", tmp_msg.recip);
    ok = file.printf("\n Fr: %.31s", tmp_msg.sender) && ok;
    ok = file.printf("\n Re: %.31s\n", tmp_msg.subj) && ok;
    ok = file.printf("\n Message was received on %.8s at %.8s\n\n", tmp_msg.date, tmp_msg.time) && ok;
    return ok;
}

// read_text - the message's text from msgs: msg_len bytes from byte_offset,
// fewer when the message file ends first; false when the seek or a read
// failed, since the text would then be incomplete without anyone knowing
static bool read_text(std::string& text)
{
    long position = static_cast<long>(static_cast<uint16_t>(tmp_msg.byte_offset));
    if (!msgs.seek(position, SEEK_SET))
        return false;
    text.resize(tmp_msg.msg_len);
    size_t got = msgs.read(&text[0], text.size());
    text.resize(got);
    return !msgs.error();
}

// write_message_file - the temporary file for tmp_msg, complete and closed;
// false when any part of it could not be read, written or closed
static bool write_message_file()
{
    DosFile file;
    create_message_file(file);
    bool ok = write_heading(file);
    std::string raw;
    if (ok && read_text(raw)) {
        std::string text = convert_text(raw);
        ok = file.write(text.data(), text.size());
    } else {
        ok = false;
    }
    if (!file.close())
        ok = false;
    return ok;
}

// same_name - equal without regard to letter case
static bool same_name(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

// find_network_user - the alias of tmp_msg's recipient into U_NAME (32
// bytes); a recipient without one is logged and gets "deadletter". True
// for a dead letter.
static bool find_network_user(char u_name[32])
{
    if (map_name(tmp_msg.recip, u_name, 32))
        return false;
    sysop_log("\nPOSTGATE: ");
    sysop_log("\n\t Message for \"%.31s\" sent to \"DEADLETTER\"", tmp_msg.recip);
    sysop_log("\n\t Message was received on %.8s at %.8s\n\n", tmp_msg.date, tmp_msg.time);
    (void)std::snprintf(u_name, 32, "%s", "deadletter");
    return true;
}

// mark_dealt_with - give tmp_msg its forwarded mark; a mark that can't be
// written is shown and logged, as the message comes up again next run
static void mark_dealt_with()
{
    if (mark_fwded(hdrs, tmp_msg) == 0)
        return;
    const char* text = "\nPOSTGATE: Could not mark message # %d as forwarded; it will be offered again next run\n";
    if (scrn_on)
        std::printf(text, tmp_msg.msg_num);
    sysop_log(text, tmp_msg.msg_num);
}

// send_message - mail the temporary file to U_NAME; on success mark,
// receipt and counts, otherwise only the screen line
static void send_message(const char* u_name, bool dead_letter, pass_counts& counts)
{
    char tmpstr[64];
    (void)std::snprintf(tmpstr, sizeof tmpstr, "To Procomm User: %.31s", tmp_msg.recip);
    if (mail_file(tfile, server_name, u_name, tmpstr) != 0) {
        if (scrn_on)
            std::printf("\nCould not forward message # %d\n", tmp_msg.msg_num);
        return;
    }
    mark_dealt_with();
    if (ret_rec && !(options & OPT_NO_FORWARDING))
        return_receipt(u_name, tmp_msg, nullptr);
    ++transactions;
    ++counts.fwded;
    if (dead_letter)
        ++counts.dead;
}

// refuse_message - a recipient aliased to "NOFWD": logged, answered with a
// not-forwarded receipt when receipts are on, and marked
static void refuse_message(const char* u_name)
{
    sysop_log("\nPOSTGATE: ");
    sysop_log("\n\t Message for \"%.31s\" not forwarded because", tmp_msg.recip);
    sysop_log("\n\t that username is aliased to \"NOFWD\"\n\n");
    if (ret_rec)
        return_receipt(u_name, tmp_msg, REFUSAL_REASON);
    mark_dealt_with();
}

// process_message - deal with tmp_msg: temporary file, lookup, send or
// refusal, temporary file removed. A message whose file is incomplete is
// left unmarked and untouched otherwise.
static void process_message(pass_counts& counts)
{
    if (scrn_on)
        show_message();
    if (!write_message_file()) {
        if (scrn_on)
            std::printf("\nCould not forward message # %d\n", tmp_msg.msg_num);
        remove_file(tfile);
        return;
    }
    char u_name[32] = "";
    bool dead_letter = find_network_user(u_name);
    if (same_name(u_name, "NOFWD"))
        refuse_message(u_name);
    else
        send_message(u_name, dead_letter, counts);
    remove_file(tfile);
}

// take_up_record - the selection rule for the record just read: clear its
// mark under unforward all, pass over held and forwarded records, and
// process the rest
static void take_up_record(pass_counts& counts)
{
    if (options & OPT_UNFORWARD_ALL) {
        if (!(tmp_msg.status & MSG_HELD))
            mark_fwded(hdrs, tmp_msg);
        return;
    }
    if (tmp_msg.status & (MSG_HELD | MSG_FORWARDED))
        return;
    process_message(counts);
}

// log_closing_lines - the pass's counts, logged in every run
static void log_closing_lines(const pass_counts& counts)
{
    sysop_log("\nPOSTGATE: ");
    sysop_log("\n\t %d messages forwarded.", counts.fwded);
    sysop_log("\n\t %d dead letters mailed to user \"DEADLETTER\"", counts.dead);
}

void remote_to_net_mail()
{
    pass_counts counts;
    while (!hdrs.eof() && !hdrs.error()) {
        if (!read_msg_header(hdrs, tmp_msg))
            continue;
        take_up_record(counts);
    }
    log_closing_lines(counts);
}
