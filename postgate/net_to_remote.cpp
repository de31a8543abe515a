// net_to_remote - network-to-remote forwarding: walks the network's
// incoming mail and moves every mail whose first line is a control line
// naming a remote user of the host-mode user list into the store, as a new
// message from the network user who sent it. A mail for a name that the
// list lacks is bounced to its sender, then gets "#" over its control
// line's "!". A mail that no run could store for longer than the lifetime
// is returned to its sender instead, and a bounce that no run could mail
// for that long is given up (only the "#" is written); the retry file
// (retry_file.cpp) is told of each mail that moved or stayed. For each
// mail the pass gathers the facts, asks decisions.cpp what to do, and
// carries that out.
//
// Reads the network's mail and the user list; changes the store, the
// network (a delivered mail is removed) and a bounced mail's first byte;
// journals each store, removal and bounce (journal.cpp says how). Nothing
// here is fatal: every problem is written to the status report and the
// walk goes on with the next mail; a mail whose text can't be opened, a
// user list that can't be read, a removal or a bounce that failed, and
// mail the store refused are left for the next run (status 75). A mail is
// removed only when its message is wholly in the store; a mail is never
// stored or bounced twice.

#include "net_to_remote.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos_error.h"
#include "format.h"
#include "journal_letters.h"
#include "report_lines.h"
#include "run_context.h"
#include "settings.h"
#include "temp_files.h"
#include "text_rules.h"

namespace {

constexpr int LINE_SIZE = 128;           // first line: at most 127 characters
constexpr size_t PIECE_SIZE = 95;        // the text is copied in such pieces
constexpr size_t FIELD_CHARS = 30;       // remote user and subject are cut here
// A text that reaches this many bytes can't be stored (16-bit lengths), so
// the copy stops there and nothing larger is ever written.
constexpr size_t STORE_TEXT_LIMIT = static_cast<size_t>(MSG_BYTE_LIMIT);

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

// spool_text - the rest of the spool file as the store keeps it, each
// line ending with a lone carriage return. A piece that is only a line end
// is an empty line and left out, but only where a line begins: after a
// piece cut at 95 characters it ends that line and is kept.
bool spool_text(DosFile& spool, std::string& text, std::string& why)
{
    bool at_line_start = true;
    std::string piece;
    text.clear();
    while (read_piece(spool, piece)) {
        if (text.size() >= STORE_TEXT_LIMIT) {
            why = "the text comes to more than the 65535 bytes a message can hold";
            return false;
        }
        for (char& c : piece) {
            if (c == '\n')
                c = '\r';
        }
        if (!(at_line_start && piece == "\r"))
            text += piece;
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

// mail_record - a record of LETTER for MAIL: its key and what tells it
// apart from a later mail with the same key
Record mail_record(char letter, const IncomingMail& mail)
{
    Record rec = journal_record(letter, {mail.key});
    rec.insert(rec.end(), mail.identity.begin(), mail.identity.end());
    return rec;
}

// take_out - remove MAIL, stored as message NUM; a removal that fails is
// reported, and its journal item stays open so that no run stores the
// mail again
bool take_out(RunContext& run, const IncomingMail& mail, int num)
{
    if (run.net->remove(mail)) {
        run.journal.add(journal_record(journal_letter::DELIVERY_DONE, {mail.key}), false);
        return true;
    }
    run.report.log(network_line::REMOVAL_FAILED, shown(mail.sender).c_str(), num);
    run.fail(run.net->failure());
    return false;
}

// deliver - store the mail and, once it is wholly in the store, remove it
// from the network; a mail the store refuses stays for the next run. The
// number it was stored as into NUMBER.
bool deliver(RunContext& run, const IncomingMail& mail, control_line& line, DosFile& msg_file, int& number)
{
    std::string why;
    // Where the append will land is journaled before anything is written.
    long hdr_at = -1, msg_at = -1;   // the lengths it begins at, once journaled
    append_journal journal = [&](long hdr_len, long msg_len) {
        hdr_at = hdr_len;
        msg_at = msg_len;
        Record rec = mail_record(journal_letter::STORING, mail);
        rec.push_back(std::to_string(hdr_len));
        rec.push_back(std::to_string(msg_len));
        rec.push_back(hex(mail.where));
        return run.journal.add(rec, true);
    };
    msg_header stored;
    if (net_to_remote(run, mail.sender, line, msg_file, why, journal, &stored)) {
        run.journal.add(journal_record(journal_letter::STORED, {mail.key, std::to_string(stored.msg_num)}), true);
        ++run.counts.delivered;
        number = stored.msg_num;
        return take_out(run, mail, stored.msg_num);
    }
    // A refused append whose undo couldn't cut the files back may have
    // stored the mail: its T stays open, and the next run looks.
    if (hdr_at < 0 || (run.store->header_size() == hdr_at && run.store->message_size() == msg_at))
        run.journal.add(journal_record(journal_letter::DELIVERY_DONE, {mail.key}), false);
    run.report.log(network_line::NOT_STORED_1, shown(mail.sender).c_str(), shown(line.remote_user).c_str());
    run.report.log(network_line::NOT_STORED_2, why.c_str());
    run.fail("mail not stored", why);
    return false;
}

// send_bounce - mail the sender a note that the remote user is unknown,
// from a temporary file that is deleted again whatever the mailing did
// (the dry run makes none); under no forwarding nothing is sent and it
// counts as sent
SendResult send_bounce(RunContext& run, const IncomingMail& mail, const char* remote_user, bool send, int days)
{
    TempFileName file;
    const std::string text = bounce_text(remote_user, days, mail.unfit);
    if (!run.narrator) {
        DosFile tmp;
        if (!make_temp_file(tmp, file.name, true)) {
            run.report.log(network_line::NO_BOUNCE_FILE);
            return SendResult::failed;
        }
        file.made = true;
        bool written = tmp.write(text.data(), text.size());
        if (!tmp.close() || !written) {
            run.report.log(network_line::BOUNCE_FILE_FAILED, file.name);
            return SendResult::failed;
        }
    }
    return send ? run.net->send(bounce_mail(mail, remote_user, file.name, days)) : SendResult::sent;
}

// log_undelivered - why MAIL for the remote user of LINE isn't stored
void log_undelivered(RunContext& run, const IncomingMail& mail, const control_line& line)
{
    if (!mail.unfit.empty()) {
        run.report.log(network_line::UNFIT_1, shown(mail.sender).c_str(), shown(line.remote_user).c_str());
        run.report.log(network_line::UNFIT_2, mail.unfit.c_str());
        return;
    }
    run.report.log(network_line::BOUNCING_1, shown(mail.sender).c_str());
    run.report.log(network_line::BOUNCING_2, shown(line.remote_user).c_str(), run.set.userfile_name.c_str());
}

// drop - automatic mail that can't be delivered: reported and removed,
// never answered. Removing it twice does no harm, so it needs no journal.
// A mail that no run could store for longer than the lifetime (D's days)
// is given up so too, and counts as expired.
bool drop(RunContext& run, const IncomingMail& mail, const control_line& line, DosFile& msg_file,
          const EntryDecision& d)
{
    if (d.days > 0)
        run.report.log(network_line::EXPIRED_UNANSWERED, shown(mail.sender).c_str(),
                       shown(line.remote_user).c_str(), d.days);
    else
        log_undelivered(run, mail, line);
    run.report.log(network_line::NOT_ANSWERED, mail.automatic.c_str());
    (void)msg_file.close();
    if (!run.net->remove(mail)) {
        run.report.log("%s", network_line::NOT_REMOVED);
        run.fail(run.net->failure());
        return false;
    }
    if (d.days > 0) {
        ++run.counts.expired;
        // The operator hears of it: the report is mailed.
        ++run.counts.transactions;
    }
    return true;
}

// bounce - the remote user is not in the list: log it, bounce it to its
// sender (unless under no forwarding), then mark it with "#" so that no
// later run bounces it again. A mail that no run could store for longer
// than the lifetime (D's step expire or unreturnable) is returned so, with
// a text that says for how long, its B record holding the days. A bounce
// that fails leaves the "!" for the next run to bounce; a "#" that can't be
// written after the bounce went out is written by the next run, which
// doesn't bounce it again.
bool bounce(RunContext& run, const IncomingMail& mail, const control_line& line, DosFile& msg_file,
            const EntryDecision& d)
{
    const bool expiry = d.step == EntryStep::expire || d.step == EntryStep::unreturnable;
    if (!expiry)
        log_undelivered(run, mail, line);
    Record begun = mail_record(journal_letter::BOUNCING, mail);
    begun.push_back(hex(mail.where));
    begun.push_back(hex(line.remote_user));
    if (expiry)
        begun.push_back(std::to_string(d.days));
    const bool sendable = d.step == EntryStep::bounce || d.step == EntryStep::expire;
    SendResult sent = SendResult::failed;
    std::string cause = d.cause;
    if (sendable && !run.journal.add(begun, true))
        cause = "journal not written";
    else if (sendable)
        sent = send_bounce(run, mail, line.remote_user, d.send, expiry ? d.days : 0);
    if (sent != SendResult::sent) {
        // When nobody can tell whether it went, the journal keeps the
        // bounce open and the next run asks the network again.
        if (run.journal.item(journal_key::BOUNCE + mail.key) && sent == SendResult::failed)
            run.journal.add(journal_record(journal_letter::BOUNCE_FAILED, {mail.key}), false);
        run.report.log(network_line::BOUNCE_FAILED, shown(mail.sender).c_str());
        run.fail(cause.empty() ? run.net->failure() : cause);
        return false;
    }
    run.journal.add(journal_record(journal_letter::BOUNCE_SENT, {mail.key}), true);
    if (expiry) {
        run.report.log(network_line::EXPIRED, shown(mail.sender).c_str(), shown(line.remote_user).c_str(), d.days);
        ++run.counts.expired;
        // The operator hears of it: the report is mailed.
        ++run.counts.transactions;
    } else {
        ++run.counts.bounced;
    }
    int err = 0;
    if (!run.net->mark_bounced(msg_file, err)) {
        run.report.log(network_line::MARK_FAILED, shown(mail.place).c_str(), err, dos_error_code(err));
        run.fail("bounce mark not written");
        return false;
    }
    run.journal.add(journal_record(journal_letter::BOUNCE_MARKED, {mail.key}), false);
    return true;
}

// give_up - a bounce that no run could mail for longer than the lifetime:
// the "#" is written over the control line, so that no run tries it again,
// and the report says it was given up. Nothing leaves the gateway, so no
// journal record is needed: a run killed before the "#" is on disk leaves
// the "!", and the next run gives it up again.
bool give_up(RunContext& run, const IncomingMail& mail, const control_line& line, DosFile& msg_file,
             const EntryDecision& d)
{
    int err = 0;
    if (!run.net->mark_bounced(msg_file, err)) {
        run.report.log(network_line::GIVE_UP_MARK_FAILED, shown(mail.place).c_str(), err, dos_error_code(err));
        run.fail("bounce mark not written");
        return false;
    }
    run.report.log(network_line::GIVEN_UP, shown(mail.sender).c_str(), shown(line.remote_user).c_str(), d.days);
    ++run.counts.expired;
    ++run.counts.transactions;
    return true;
}

// How reading a mail's first line ended.
enum class FirstLine { read, none, failed };

// first_line - MAIL's text opened, its first line into BUFF; a text that
// can't be opened or read is told in the report and is a failure
FirstLine first_line(RunContext& run, const IncomingMail& mail, DosFile& msg_file, char* buff, int size)
{
    if (!run.net->open_text(mail, msg_file, true)) {
        int err = errno;
        run.report.log(network_line::SPOOL_UNOPENED, shown(mail.place).c_str(), err, dos_error_code(err));
        // The mail stays undelivered: the run is incomplete.
        run.fail("spool file " + mail.place + " unopened");
        if (run.narrator)
            run.narrator->network_unread(mail, false, err);
        return FirstLine::failed;
    }
    if (msg_file.gets(buff, size))
        return FirstLine::read;
    if (!msg_file.error())
        return FirstLine::none;
    int err = errno;
    run.report.log(network_line::SPOOL_UNREAD, shown(mail.place).c_str(), err, dos_error_code(err));
    run.fail("spool file " + mail.place + " unreadable");
    if (run.narrator)
        run.narrator->network_unread(mail, true, err);
    return FirstLine::failed;
}

// carry_out - D for MAIL, whose text MSG_FILE stands behind its control
// line LINE; true when all of it was done, NUMBER the message it was
// stored as
bool carry_out(RunContext& run, const IncomingMail& mail, control_line& line, DosFile& msg_file,
               const EntryDecision& d, int& number)
{
    switch (d.step) {
    case EntryStep::deliver:
        return deliver(run, mail, line, msg_file, number);
    case EntryStep::drop:
        return drop(run, mail, line, msg_file, d);
    case EntryStep::give_up:
        return give_up(run, mail, line, msg_file, d);
    case EntryStep::list_unreadable:
        run.report.log(network_line::LIST_UNREADABLE, shown(line.remote_user).c_str(), shown(mail.sender).c_str(),
                       run.set.userfile_name.c_str());
        run.fail(d.cause);
        return false;
    default:
        return bounce(run, mail, line, msg_file, d);
    }
}

// remote_mail - one incoming mail: taken up unless it is not the
// gateway's or the journal holds it, its control line read, decided on
// and dealt with
void remote_mail(RunContext& run, const IncomingMail& mail)
{
    if (!mail.taken_up)
        return;
    const std::string delivery = journal_key::DELIVERY + mail.key, bounced = journal_key::BOUNCE + mail.key;
    if (journal_holds_entry(run.journal, *run.net, mail)) {
        run.retries.held(delivery);
        run.retries.held(bounced);
        if (run.narrator)
            run.narrator->network_held(mail);
        return;
    }
    DosFile msg_file;
    char buff[LINE_SIZE];
    control_line line;
    const FirstLine first = first_line(run, mail, msg_file, buff, sizeof buff);
    if (first == FirstLine::failed) {
        // Unread, the mail still waits as it did.
        run.retries.held(delivery);
        run.retries.held(bounced);
    }
    if (first != FirstLine::read || !parse_control_line(buff, line))
        return;
    EntryFacts facts;
    facts.user = check_addr(run.set, line.remote_user);
    facts.sender_taken = run.net->takes_name(mail.answer_to.empty() ? mail.sender : mail.answer_to);
    facts.unfit = !mail.unfit.empty();
    facts.automatic = !mail.automatic.empty();
    facts.delivery_waited = run.retries.waited(delivery, mail.identity);
    facts.bounce_waited = run.retries.waited(bounced, mail.identity);
    const EntryDecision d = decide_entry(run.set, facts);
    const std::string remote_user = line.remote_user;
    int number = 0;
    const int moved = run.counts.delivered + run.counts.bounced + run.counts.expired;
    bool done = carry_out(run, mail, line, msg_file, d, number);
    // The item is the mail's delivery, or its bounce once its user is
    // unlisted (or it can't be stored); a mail dropped is gone.
    const bool bouncing = d.step == EntryStep::bounce || d.step == EntryStep::unbounceable ||
                          d.step == EntryStep::give_up || (d.step == EntryStep::drop && d.days == 0);
    const bool dropped = d.step == EntryStep::drop && done;
    run.retries.met(bouncing ? bounced : delivery, mail.identity,
                    dropped || run.counts.delivered + run.counts.bounced + run.counts.expired > moved);
    if (run.narrator)
        run.narrator->network(mail, remote_user, line.privacy != 0, d, done, number, run.last_cause);
}

}  // namespace

bool journal_holds_entry(const Journal& journal, const Transport& net, const IncomingMail& mail)
{
    for (char kind : {journal_key::DELIVERY, journal_key::BOUNCE}) {
        const JournalItem* item = journal.item(kind + mail.key);
        if (item && !item->records.empty() && item->records[0].size() > 2 &&
            net.same_mail(item->records[0][2], mail))
            return true;
    }
    return false;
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

std::string bounce_text(const std::string& remote_user, int days, const std::string& unfit)
{
    if (!unfit.empty())
        return format(network_line::UNFIT_TEXT, unfit.c_str());
    if (days > 0)
        return format(network_line::EXPIRY_TEXT, remote_user.c_str(), days);
    return format(network_line::BOUNCE_TEXT, remote_user.c_str());
}

OutgoingMail bounce_mail(const IncomingMail& mail, const std::string& remote_user, const std::string& file, int days)
{
    return OutgoingMail{mail.where, file, mail.answer_to.empty() ? mail.sender : mail.answer_to,
                        network_line::BOUNCE_COMMENT, text_file_bytes(bounce_text(remote_user, days, mail.unfit)),
                        mail.key};
}

UserCheck check_addr(const Settings& set, const char* name)
{
    DosFile pc_users;
    if (!pc_users.open(set.userfile_name.c_str(), "rb"))
        return UserCheck::unreadable;
    std::string fname, lname;
    split_name(name, fname, lname);
    char line[LINE_SIZE];
    while (pc_users.gets(line, sizeof line)) {
        if (user_line_matches(line, fname, lname))
            return UserCheck::listed;
    }
    return pc_users.error() ? UserCheck::unreadable : UserCheck::unlisted;
}

bool net_to_remote(RunContext& run, const std::string& sender, control_line& line, DosFile& msg_file,
                   std::string& why, const append_journal& journal, msg_header* stored)
{
    msg_header new_msg;
    clear_msg_header(new_msg);
    char recip[FIELD_CHARS + 1];
    (void)std::snprintf(recip, sizeof recip, "%s", line.remote_user);
    upper_case(recip);
    std::string read_why;
    AppendRequest req;
    req.status = static_cast<uint8_t>((line.privacy ? MSG_PRIVATE : 0) | MSG_FORWARDED);
    req.recip = recip;
    req.sender = sender.c_str();
    req.subj = line.msg_topic;
    req.journal = journal;
    req.write_text = [&](DosFile& out, const msg_header&) {
        std::string text;
        return spool_text(msg_file, text, read_why) && out.write(text.data(), text.size());
    };
    if (!run.store->append(new_msg, req, why)) {
        if (!read_why.empty())
            why = read_why;
        return false;
    }
    if (stored)
        *stored = new_msg;
    upper_case(line.remote_user);
    run.report.log(network_line::STORED_1, shown(sender).c_str(), shown(line.remote_user).c_str());
    run.report.log(network_line::STORED_2, new_msg.date, new_msg.time);
    ++run.counts.transactions;
    return true;
}

void net_to_remote_mail(RunContext& run)
{
    if (run.set.scrn_on)
        (void)std::fputs(network_line::HEADING, stdout);
    run.report.log("%s", network_line::HEADING);
    if (run.net->walk([&](const IncomingMail& mail) { remote_mail(run, mail); })) {
        // Every mail met: one the retry file names that the walk did not
        // meet is gone from the network, or no longer waits.
        run.retries.covered(journal_key::DELIVERY);
        run.retries.covered(journal_key::BOUNCE);
        return;
    }
    const std::string label = run.net->label(run.net->where());
    run.report.log(network_line::QUEUE_UNREADABLE, label.c_str());
    run.fail(run.net->failure());
}
