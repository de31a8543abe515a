// net_to_remote - the pass that moves network mail with a control line
// into the host-mode store, or bounces it.
#pragma once

#include <string>
#include <vector>

#include "dos_file.h"
#include "journal.h"
#include "mail_store.h"
#include "msg_header.h"
#include "queue_entry.h"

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

// copy_text - the rest of SPOOL (text mode, standing behind the control
// line) into OUT: pieces up to a line feed or of 95 characters, each line
// feed stored as a carriage return, an empty line left out; false when a
// write failed, or a read failed (the reason then in WHY)
bool copy_text(DosFile& spool, DosFile& out, std::string& why);
// forwarding_entry - whether the pass takes up ENTRY: a mail entry that
// waits (or is rush) and is not marked to be left alone
bool forwarding_entry(const QE& entry);
// journal_holds_entry - whether JOURNAL holds a hand-off of ENTRY open
// (stored but not removed, or bounced without its "#"): the pass leaves
// such an entry to the next run's recovery
bool journal_holds_entry(const Journal& journal, const QE& entry);
// mark_bounced - put "#" over the control line's "!" of the open spool
// file MSG_FILE and close it, so that the mark is on disk; false, errno in
// ERR, when it isn't
bool mark_bounced(DosFile& msg_file, int& err);
// net_to_remote_mail - walk the queue of SERVER (bare name)
void net_to_remote_mail(const char* server);
// remote_mail - handle one queue entry; SERVER is the server path
void remote_mail(const QE& entry, const std::string& server);
// check_addr - 0 when NAME is in the user list, -1 when not, -2 when the
// list can't be opened or read to its end
int check_addr(const char* name);
// net_to_remote - store the rest of MSG_FILE as a new message; 0 stored
// (REMOTE_USER upper-cased in place, the record into STORED when given),
// 1 not stored with the reason in WHY. JOURNAL is told where the append
// lands before anything is written.
int net_to_remote(const char* sender, char* remote_user, const char* msg_topic, int privacy,
                  DosFile& msg_file, std::string& why, const append_journal& journal = {},
                  msg_header* stored = nullptr);

// bounce_text - the text of the bounce for REMOTE_USER, "\n" line ends
std::string bounce_text(const char* remote_user);
