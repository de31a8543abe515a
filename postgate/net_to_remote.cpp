// net_to_remote - network-to-remote forwarding: walks the mail server's
// queue and moves every mail whose first line is a control line naming a
// remote user of the host-mode user list into the store, as a new message
// from the network user who sent it. A mail for a name that the list lacks
// is bounced to its sender, then gets "#" over its control line's "!".
//
// Reads the queue, the spool files and the user list; changes the store
// (through append_forwarded_message), the queue (a delivered entry is
// removed) and a bounced spool file's first byte; journals each store, removal and bounce
// (journal.cpp says how). Nothing here is fatal: every problem is written
// to the status report and the walk goes on with the next entry; a spool
// file that can't be opened, a user list that can't be read, a removal or
// a bounce that failed, and mail the store refused are left for the next
// run (status 75). An entry is removed
// only when its message is wholly in the store; a mail is never stored or
// bounced twice.
#include "net_to_remote.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos_error.h"
#include "journal.h"
#include "lan.h"
#include "msg_header.h"
#include "net_handoff.h"
#include "net_services.h"
#include "run_counts.h"
#include "settings.h"
#include "status_report.h"
#include "text_rules.h"
#include "store.h"
#include "temp_files.h"

namespace {

constexpr int LINE_SIZE = 128;           // first line: at most 127 characters
constexpr size_t PIECE_SIZE = 95;        // the text is copied in such pieces
constexpr size_t FIELD_CHARS = 30;       // remote user and subject are cut here
// A text that reaches this many bytes can't be stored (16-bit lengths), so
// the copy stops there and nothing larger is ever written.
constexpr size_t STORE_TEXT_LIMIT = static_cast<size_t>(MSG_BYTE_LIMIT);

const char heading[] = "\n\nPOSTGATE: Beginning Net->Remote Mail Forwarding\n";

// first_word - the word at the start of S, leading white space skipped
std::string first_word(const std::string& s, size_t& pos)
{
    while (pos < s.size() && is_white_space(s[pos]))
        ++pos;
    size_t start = pos;
    while (pos < s.size() && !is_white_space(s[pos]))
        ++pos;
    return s.substr(start, pos - start);
}

// is_private - the privacy field asks for a private message when its
// first character that is not white space is "P" or "p"
bool is_private(const std::string& field)
{
    for (char c : field) {
        if (!is_white_space(c))
            return c == 'P' || c == 'p';
    }
    return false;
}

// take_text - a name or subject field into OUT: the line end that closed
// the line is dropped first, so no stored name carries it, then the
// field is cut to its first 30 characters, blanks included
void take_text(char out[FIELD_CHARS + 1], const std::string& field)
{
    (void)std::snprintf(out, FIELD_CHARS + 1, "%.*s", static_cast<int>(FIELD_CHARS), without_line_end(field).c_str());
}

// split_name - the first and second word of a remote user's name; a word
// that the name lacks is empty
void split_name(const char* name, std::string& fname, std::string& lname)
{
    std::string s = name;
    size_t pos = 0;
    fname = first_word(s, pos);
    lname = first_word(s, pos);
}

// user_line_matches - a user list line names FNAME LNAME when its first
// field is the last name and its second the first name
bool user_line_matches(const char* line, const std::string& fname, const std::string& lname)
{
    std::vector<std::string> fields = cut_fields(line, ';');
    return fields.size() >= 2 && same_name_az(fields[0], lname) && same_name_az(fields[1], fname);
}

// read_piece - the next piece of the text: up to and including a line
// feed, at most 95 characters; false at the end of the file
bool read_piece(DosFile& f, std::string& piece)
{
    piece.clear();
    while (piece.size() < PIECE_SIZE) {
        int c = f.getc();
        if (c == EOF)
            break;
        piece += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return !piece.empty();
}

}  // namespace

// copy_text - the rest of the spool file into the message file, each line
// ending with a lone carriage return. A piece that is only a line end is
// an empty line and left out, but only where a line begins: after a piece
// cut at 95 characters it ends that line and is kept.
bool copy_text(DosFile& spool, DosFile& out, std::string& why)
{
    bool at_line_start = true;
    size_t written = 0;
    std::string piece;
    while (read_piece(spool, piece)) {
        if (written >= STORE_TEXT_LIMIT) {
            why = "the text comes to more than the 65535 bytes a message can hold";
            return false;
        }
        for (char& c : piece) {
            if (c == '\n')
                c = '\r';
        }
        bool empty_line = at_line_start && piece == "\r";
        if (!empty_line && !out.write(piece.data(), piece.size()))
            return false;
        if (!empty_line)
            written += piece.size();
        at_line_start = piece.back() == '\r';
    }
    if (spool.error()) {
        why = "can't read the spool file";
        return false;
    }
    return true;
}

namespace {

// upper_case - the letters a to z of S made A to Z, in place
void upper_case(char* s)
{
    for (; *s; ++s)
        *s = upper_az(*s);
}

// entry_record - the fields that tell ENTRY apart from a later entry with
// the same sequence number, after the record's letter and sequence
Record entry_record(const char* letter, const QE& entry)
{
    return {letter, std::to_string(entry.QE_sequence), hex(entry.QE_spooled_file), hex(entry.QE_user),
            std::to_string(entry.QE_date), std::to_string(entry.QE_time)};
}

// REMOVAL_FAILED - the report line of a stored mail whose entry stays
const char REMOVAL_FAILED[] =
    "Stored mail from net user \"%s\" as message # %d, but couldn't take it out of the queue; it won't be stored again\n";
const char BOUNCE_FAILED[] = "Could not mail the bounce to net user \"%s\"; it will be sent next run\n";

// take_out - remove the entry of a mail stored as message NUM; a removal
// that fails is reported, and its journal item stays open so that no run
// stores the mail again
void take_out(const QE& entry, const std::string& server, int num)
{
    const std::string seq = std::to_string(entry.QE_sequence);
    if (remove_entry(entry.QE_sequence, server) == 0) {
        the_journal().add({"X", seq}, false);
        return;
    }
    sysop_log(REMOVAL_FAILED, shown(entry.QE_user).c_str(), num);
    note_failure();
}

// deliver - store the mail and, once it is wholly in the store, remove its
// queue entry; a mail the store refuses stays in the queue for the next run
void deliver(const QE& entry, const std::string& server, control_line& line, DosFile& msg_file)
{
    std::string why;
    const std::string seq = std::to_string(entry.QE_sequence);
    // Where the append will land is journaled before anything is written.
    long hdr_at = -1, msg_at = -1;   // the lengths it begins at, once journaled
    append_journal journal = [&](long hdr_len, long msg_len) {
        hdr_at = hdr_len;
        msg_at = msg_len;
        Record rec = entry_record("T", entry);
        rec.push_back(std::to_string(hdr_len));
        rec.push_back(std::to_string(msg_len));
        rec.push_back(hex(bare_server(server)));
        return the_journal().add(rec, true);
    };
    msg_header stored;
    if (net_to_remote(entry.QE_user, line.remote_user, line.msg_topic, line.privacy, msg_file, why, journal, &stored) ==
        0) {
        the_journal().add({"W", seq, std::to_string(stored.msg_num)}, true);
        ++run_counts.delivered;
        take_out(entry, server, stored.msg_num);
        return;
    }
    // A refused append whose undo couldn't cut the files back may have
    // stored the mail: its T stays open, and the next run looks.
    if (hdr_at < 0 || (hdrs.size() == hdr_at && msgs.size() == msg_at))
        the_journal().add({"X", seq}, false);
    sysop_log("Net to remote: Couldn't store mail from net user \"%s\" to remote user \"%s\"\n", shown(entry.QE_user).c_str(),
              shown(line.remote_user).c_str());
    sysop_log("\tbecause %s; the mail stays in the queue\n", why.c_str());
    note_failure();
}

// send_bounce - mail the sender a note that the remote user is unknown,
// from a temporary file that is deleted again whatever the mailing did;
// 0 when it went out
int send_bounce(const QE& entry, const char* remote_user)
{
    DosFile tmp;
    char tmpfile_name[13];
    if (!make_temp_file(tmp, tmpfile_name, true)) {
        sysop_log("\tCould not create tmp file\n");
        return 1;
    }
    const std::string text = bounce_text(remote_user);
    bool written = tmp.write(text.data(), text.size());
    written = tmp.close() && written;
    int sent = 1;
    if (written)
        sent = send_outcome(tmpfile_name, server_name, entry.QE_user, "Mail Address Error", text_file_bytes(text));
    else
        sysop_log("\tCould not write tmp file %s, so no bounce was sent\n", tmpfile_name);
    drop_temp_file(tmpfile_name);
    return sent;
}

// bounce - the remote user is not in the list: log it, bounce it to its
// sender, then mark it with "#" so that no later run bounces it again.
// A bounce that fails leaves the "!" for the next run to bounce; a "#"
// that can't be written after the bounce went out is written by the next
// run, which doesn't bounce it again.
void bounce(const QE& entry, const control_line& line, DosFile& msg_file, const std::string& path)
{
    const std::string seq = std::to_string(entry.QE_sequence);
    sysop_log("Could not forward mail from net user \"%s\" to remote\n", shown(entry.QE_user).c_str());
    sysop_log("\tuser \"%s\" because remote user name is not in %s\n", shown(line.remote_user).c_str(), userfile_name);
    Record begun = entry_record("B", entry);
    begun.push_back(hex(server_name));
    begun.push_back(hex(line.remote_user));
    // A sender's name net can't take as one word never goes into a command.
    int sent = 1;
    if (passable_name(entry.QE_user) && the_journal().add(begun, true))
        sent = send_bounce(entry, line.remote_user);
    if (sent != 0) {
        // When nobody can tell whether it went, the journal keeps the
        // bounce open and the next run asks the queue again.
        if (the_journal().item("b" + seq) && sent != SEND_UNKNOWN)
            the_journal().add({"f", seq}, false);
        sysop_log(BOUNCE_FAILED, shown(entry.QE_user).c_str());
        note_failure();
        return;
    }
    the_journal().add({"b", seq}, true);
    ++run_counts.bounced;
    int err = 0;
    if (!mark_bounced(msg_file, err)) {
        sysop_log("\tCouldn't write \"#\" into spool file %s errno=%d %d; the bounce was sent, and the next run "
                  "writes it\n",
                  shown(path).c_str(), err, dos_error_code(err));
        note_failure();
        return;
    }
    the_journal().add({"h", seq}, false);
}

// queue_ended - whether the walk that stopped before QUE_NUM saw the
// whole queue of SERVER (bare name): the queue read whole holds no entry
// from there on; READ false when it could not be read
bool queue_ended(const std::string& server, uint16_t que_num, bool& read)
{
    std::vector<std::pair<unsigned, QE>> entries;
    read = list_entries(server, entries);
    if (!read)
        return false;
    for (const auto& e : entries) {
        if (e.first >= que_num)
            return false;
    }
    return true;
}

}  // namespace

bool forwarding_entry(const QE& entry)
{
    return (entry.QE_status == QE_STATUS_WAITING || entry.QE_status == QE_STATUS_RUSH) &&
           entry.QE_type == QE_TYPE_MAIL && (entry.QE_output_control & QE_OUTPUT_LEAVE_ALONE) == 0;
}

bool journal_holds_entry(const Journal& journal, const QE& entry)
{
    for (const char* kind : {"q", "b"}) {
        const JournalItem* item = journal.item(kind + std::to_string(entry.QE_sequence));
        if (item && !item->records.empty() && item->records[0].size() > 2 &&
            item->records[0][2] == hex(entry.QE_spooled_file))
            return true;
    }
    return false;
}

bool mark_bounced(DosFile& msg_file, int& err)
{
    msg_file.rewind();
    bool ok = msg_file.putc('#') && msg_file.sync();
    if (!ok)
        err = errno;
    if (!msg_file.close() && ok) {
        err = errno;
        ok = false;
    }
    return ok;
}

std::vector<std::string> cut_fields(const char* line, char sep)
{
    std::vector<std::string> fields;
    const char* p = line;
    for (;;) {
        while (*p == sep)
            ++p;
        if (*p == '\0')
            return fields;
        const char* start = p;
        while (*p != '\0' && *p != sep)
            ++p;
        fields.emplace_back(start, static_cast<size_t>(p - start));
    }
}

bool parse_control_line(const char* buff, control_line& line)
{
    if (buff[0] != '!')
        return false;
    std::vector<std::string> fields = cut_fields(buff, '!');
    size_t pos = 0;
    if (fields.empty() || !same_name_az(first_word(fields[0], pos), "remote"))
        return false;
    line.privacy = fields.size() > 1 && is_private(fields[1]) ? 1 : 0;
    take_text(line.remote_user, fields.size() > 2 ? fields[2] : "");
    take_text(line.msg_topic, fields.size() > 3 ? fields[3] : "");
    return true;
}

std::string bounce_text(const char* remote_user)
{
    return std::string("POSTGATE: Could not forward your mail to remote user \"") + remote_user + "\"\n" +
           "\tbecause that user name is not a valid remote user.\n";
}

int check_addr(const char* name)
{
    DosFile pc_users;
    if (!pc_users.open(userfile_name, "rb"))
        return -2;
    std::string fname, lname;
    split_name(name, fname, lname);
    char line[LINE_SIZE];
    while (pc_users.gets(line, sizeof line)) {
        if (user_line_matches(line, fname, lname))
            return 0;
    }
    return pc_users.error() ? -2 : -1;
}

int net_to_remote(const char* sender, char* remote_user, const char* msg_topic, int privacy, DosFile& msg_file,
                  std::string& why, const append_journal& journal, msg_header* stored)
{
    msg_header new_msg;
    clear_msg_header(new_msg);
    char recip[FIELD_CHARS + 1];
    (void)std::snprintf(recip, sizeof recip, "%s", remote_user);
    upper_case(recip);
    std::string read_why;
    text_writer write_text = [&](DosFile& out, const msg_header&) { return copy_text(msg_file, out, read_why); };
    if (append_forwarded_message(new_msg, privacy ? MSG_PRIVATE : 0, recip, sender, msg_topic, write_text, why, journal) != 0) {
        if (!read_why.empty())
            why = read_why;
        return 1;
    }
    if (stored)
        *stored = new_msg;
    upper_case(remote_user);
    sysop_log("\nForward net mail from \"%s\" to remote user \"%s\"\n", shown(sender).c_str(), shown(remote_user).c_str());
    sysop_log("\tat %s  %s\n", new_msg.date, new_msg.time);
    ++transactions;
    return 0;
}

void remote_mail(const QE& entry, const std::string& server)
{
    if (!forwarding_entry(entry) || journal_holds_entry(the_journal(), entry))
        return;
    std::string path = server + entry.QE_spooled_file;
    DosFile msg_file;
    if (!open_spool_file(msg_file, server, entry, "r+")) {
        int err = errno;
        sysop_log("Net to remote: Couldn't open spool file: %s errno=%d %d\n", shown(path).c_str(), err,
                  dos_error_code(err));
        // The mail stays in the queue undelivered: the run is incomplete.
        note_failure();
        return;
    }
    char buff[LINE_SIZE];
    control_line line;
    if (!msg_file.gets(buff, sizeof buff)) {
        if (msg_file.error()) {
            int err = errno;
            sysop_log("Net to remote: Couldn't read spool file: %s errno=%d %d; the mail stays in the queue\n",
                      shown(path).c_str(), err, dos_error_code(err));
            note_failure();
        }
        return;
    }
    if (!parse_control_line(buff, line))
        return;
    int found = check_addr(line.remote_user);
    if (found == 0) {
        deliver(entry, server, line, msg_file);
    } else if (found == -1) {
        bounce(entry, line, msg_file, path);
    } else {
        sysop_log("Could not look up remote user \"%s\" for mail from net user \"%s\" because %s can't be read; "
                  "the mail stays in the queue\n",
                  shown(line.remote_user).c_str(), shown(entry.QE_user).c_str(), userfile_name);
        note_failure();
    }
}

void net_to_remote_mail(const char* server)
{
    if (scrn_on)
        (void)std::fputs(heading, stdout);
    sysop_log("%s", heading);
    std::string full_servername = std::string("\\\\") + server;
    uint16_t que_num = 0;
    QE entry;
    // The walk ends at the end of the queue, and also when a read of it
    // failed: the queue read whole tells them apart, and a walk that
    // stopped early goes on from where it stopped.
    for (int tries = 0;; ++tries) {
        while (get_entry(entry, full_servername, que_num) == 0)
            remote_mail(entry, full_servername);
        bool read = true;
        if (queue_ended(server, que_num, read))
            return;
        if (!read || tries == 2)
            break;
    }
    sysop_log("Net to remote: Couldn't read the queue of \\\\%s; the rest of it waits for the next run\n", server);
    note_failure();
}
