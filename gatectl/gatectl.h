// gatectl - the gateway's administration program: check an office's
// configuration, look up a remote name, list what waits, and predict a run.
//
// Every command only reads. It takes the gateway's own settings, options
// and decision code (alias lookup, user list lookup, control line), so
// that what it says is what a run does.
#pragma once

#include <string>
#include <vector>

#include "journal.h"
#include "msg_header.h"
#include "queue_entry.h"
#include "retry_file.h"
#include "settings.h"

namespace gatectl {

// The bytes a run holds a network user's name in (the lookup's copy).
constexpr size_t NETWORK_NAME_SIZE = 32;

// One piece of the alias file as the gateway reads it: at most 127
// characters, the line feed kept; LINE is the physical line it lies on.
struct AliasPiece {
    int line;
    std::string text;
};

// The commands; each returns the program's exit status. ARGV holds the
// postgate options after the program's name ARGV[0], as postgate gets them.
int check_command(const Settings& set, int argc, char** argv);
int lookup_command(const Settings& set, const std::string& name);
int queue_command(const Settings& set);
int dry_run_command(int argc, char** argv);

// office.cpp - reading an office without changing it
// take_server - the first login's server into SET; false when none
bool take_server(Settings& set);
// read_alias_pieces - the alias file in the gateway's pieces; false, why set, when it can't be read
bool read_alias_pieces(const Settings& set, std::vector<AliasPiece>& pieces, std::string& why);
// piece_user - the network user a piece names, as a run takes it: the
// lookup's copy of its network name, its line end dropped
std::string piece_user(const std::string& piece);
// first_match - index of the first piece that holds NAME, -1 when none
int first_match(const std::vector<AliasPiece>& pieces, const char* name);
// is_nofwd - whether network name NAME is "NOFWD" in any letter case
bool is_nofwd(const std::string& name);
// read_header_file - every whole record of the header file, and its length
bool read_header_file(const Settings& set, std::vector<msg_header>& records, long& length, std::string& why);
// load_header_file - read_header_file, and when it fails the line that
// says why on standard output
bool load_header_file(const Settings& set, std::vector<msg_header>& records, long& length);
// file_length - length of NAME (server paths allowed), -1 when unknown
long file_length(const std::string& name);
// update_errno - the errno of an open of NAME for update ("r+") that
// would fail, 0 when it would open
int update_errno(const std::string& name);
// update_refusal - why NAME would not open for update ("r+"), "" when it would
std::string update_refusal(const std::string& name);
// read_refusal - why NAME would not open for reading, "" when it would
std::string read_refusal(const std::string& name);
// read_accounts - the account names of the mail server
bool read_accounts(const Settings& set, std::vector<std::string>& names, std::string& why);
// has_account - NAME among NAMES, letter case aside
bool has_account(const std::vector<std::string>& names, const std::string& name);
// server_path - "\\" and the mail server's name
std::string server_path(const Settings& set);
// read_queue - the mail server's queue entries in slot order
bool read_queue(const Settings& set, std::vector<QE>& entries, std::string& why);
// tell_if_held - when ERR, the errno of a failed read_queue, says another
// program held the queue for the whole lock wait, the one line that says
// who stops a run, on standard error as the gateway says it
void tell_if_held(const Settings& set, int err);
// spool_first_line - ENTRY's first line as the pass reads it; false, why set, when the file can't be read
bool spool_first_line(const Settings& set, const QE& entry, std::string& line, bool& got_line, std::string& why);
// queue_when - ENTRY's DOS date and time as "MM/DD/YY HH:MM:SS"
std::string queue_when(const QE& entry);
// quoted - TEXT in double quotes
std::string quoted(const std::string& text);

// warnings.cpp - what check and dry-run warn of, changing no exit status
// office_warnings - the warnings for the postgate options ARGV and the
// office that SET names, each a line in check's form: what is the
// matter, a semicolon, what to do
std::vector<std::string> office_warnings(const Settings& set, int argc, char** argv);
// print_warnings - each warning on standard output after LABEL
void print_warnings(const char* label, const Settings& set, int argc, char** argv);

// journal_view.cpp - the journal's open hand-offs
// read_run_journal - the journal beside the header file, read only
bool read_run_journal(const Settings& set, Journal& journal, std::string& why);
// describe_item - one open hand-off and what the next run does with it;
// MAILDIR: the office's mail system is the network
std::string describe_item(const std::string& key, const JournalItem& item, bool maildir);
// temp_files_here - the gateway's temporary files in the current folder
std::vector<std::string> temp_files_here();

// ages.cpp - how long the items that can't move have waited
// read_retry_file - the retry file beside the header file, read only
bool read_retry_file(const Settings& set, RetryFile& retries, std::string& why);
// age_note - what a queue line adds for an item that has waited WAITED
// seconds: its age and the lifetime left
std::string age_note(const Settings& set, long long waited);
// AgeCounts - waiting items by age, as the queue's last line counts them
struct AgeCounts {
    int hour = 0, one_day = 0, three_days = 0, older = 0;
    void add(long long waited);
    void print(const Settings& set) const;
};
// retry_item - the item ENTRY stands for, as lines name it
std::string retry_item(const RetryEntry& entry);
// age_warnings - check's warnings: one for each item older than a day
std::vector<std::string> age_warnings(const Settings& set, const RetryFile& retries);

}  // namespace gatectl
