// net_to_remote - the pass that moves network mail with a control line
// into the host-mode store, or bounces it.
#pragma once

#include <string>
#include <vector>

#include "decisions.h"
#include "dos_file.h"
#include "journal.h"
#include "mail_store.h"
#include "msg_header.h"
#include "transport.h"

struct RunContext;
struct Settings;

// What a control line says. The texts hold at most 30 characters; a line
// end that closed the field on the line is not part of them.
struct control_line {
    int privacy;              // 1 when the mail is to be marked private
    char remote_user[31];     // the remote user's name, blanks included
    char msg_topic[31];       // the subject
};

// cut_fields - LINE cut at SEP: a run of SEP is one separator and a
// leading SEP is skipped, so no field is empty; the line end stays in the
// last field
std::vector<std::string> cut_fields(const char* line, char sep);
// parse_control_line - true when BUFF (a spool file's first line) is a
// control line; its privacy, remote user and subject into LINE
bool parse_control_line(const char* buff, control_line& line);

// spool_text - the rest of SPOOL (text mode, standing behind the control
// line) as the store keeps it, into TEXT: pieces up to a line feed or of 95
// characters, each line feed stored as a carriage return, an empty line
// left out; false, the reason in WHY, when a read failed or the text
// comes to more than a message can hold
bool spool_text(DosFile& spool, std::string& text, std::string& why);
// journal_holds_entry - whether JOURNAL holds a hand-off of MAIL open
// (stored but not removed, or bounced without its "#"), as NET tells its
// mails apart: the pass leaves such a mail to the next run's recovery
bool journal_holds_entry(const Journal& journal, const Transport& net, const IncomingMail& mail);
// net_to_remote_mail - walk the network's incoming mail
void net_to_remote_mail(RunContext& run);
// check_addr - whether NAME is in SET's user list
UserCheck check_addr(const Settings& set, const char* name);
// net_to_remote - store the rest of MSG_FILE as a new message from SENDER
// for LINE's remote user; true stored (the remote user upper-cased in
// place, the record into STORED when given), false not stored with the
// reason in WHY. JOURNAL is told where the append lands before anything is
// written.
bool net_to_remote(RunContext& run, const std::string& sender, control_line& line, DosFile& msg_file,
                   std::string& why, const append_journal& journal = {}, msg_header* stored = nullptr);

// bounce_text - the text of the bounce for REMOTE_USER, "\n" line ends;
// with DAYS, that of a mail returned after it could not be stored for so
// long; with UNFIT, that of a mail that can't be stored for that reason
std::string bounce_text(const std::string& remote_user, int days = 0, const std::string& unfit = "");
// bounce_mail - the bounce to the sender of MAIL (or to the address its
// bounces go to) for REMOTE_USER, from FILE; with DAYS, the return of a
// mail given up after so long
OutgoingMail bounce_mail(const IncomingMail& mail, const std::string& remote_user, const std::string& file,
                         int days = 0);
