// office_check - the representative office of the fault and concurrency
// tests, and the checker that says what must hold after any sequence of
// runs: every mail exactly once, the store and the queue consistent, no
// temporary file left.
//
// The office is made by our own programs under a frozen clock, so that a
// mail moved by a later run has the very bytes it would have had in the
// first one. The checker reads the files itself, byte by byte, and never
// through the code it checks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testkit.h"

namespace office_check {

// The clock of every run of these tests.
extern const char WHEN[];

// make_office - build the representative office in DIR (an empty folder):
// a network root "lan" with server MAILSRV, where this machine is logged
// in as SYSOP and accounts sysop, kim, lee and deadletter exist; an alias
// file naming SYSOP, kim, lee and a NOFWD line; a user list of Pat Field
// and Robin Hill; five remote messages (to an alias, a private one to
// SYSOP, one to a NOFWD name, one without an alias, one more to an alias);
// and four network mails that kim queued from another machine: three with
// control lines (one for Chris Doe, who is not on the user list) and one
// without.
void make_office(const std::string& dir);

// add_network_mails - COUNT more mails from kim with control lines for Pat
// Field, subjects "net 1" to "net COUNT"
void add_network_mails(const std::string& dir, int count);

// copy_tree - copy folder FROM with everything in it to TO (which must not exist)
void copy_tree(const std::string& from, const std::string& to);

// office_env - environment of a run in office DIR: its network root and a
// PATH of PATH_FIRST, then /usr/bin:/bin, under the frozen clock, with a
// lock wait that never runs out
std::vector<std::string> office_env(const std::string& dir, const std::string& path_first);

// The gateway's command line in every run of these tests.
std::vector<std::string> gateway_args();

// HUNG - the status of a run that had not ended after RUN_LIMIT seconds
// and was stopped: no run of these tests takes more than a fraction of it,
// so only a run that waits for ever (on a lock it holds itself) gets it
constexpr int HUNG = 124;
constexpr int RUN_LIMIT = 300;

// run_guarded - testkit::run of EXE, stopped with status HUNG when it
// hangs; children it leaves behind are waited for
testkit::Run run_guarded(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                         const std::vector<std::string>& env, const std::string& input = "");

// run_gateway - one plain run of the built postgate in office DIR
testkit::Run run_gateway(const std::string& dir);

// State - what the checker reads from an office
struct State {
    std::map<std::string, int> mail;           // each queued mail and each stored message, by content
    std::map<std::string, std::string> what;   // the same keys, said shortly
    int reports = 0;                           // status reports in the queue
    std::vector<std::string> report_texts;     // their bytes
    std::vector<std::string> broken;           // a store or queue that is not consistent
    std::vector<std::string> temp_files;       // PG*.TMP left in the office
    std::string alias_file, user_list;         // files that no run may change
};

// read_state - the state of office DIR
State read_state(const std::string& dir);

// Verdict - what a state lacks or has too much, against a reference
struct Verdict {
    int lost = 0;                     // mails or messages missing
    int doubled = 0;                  // mails or messages there too often
    int wrong = 0;                    // mails or messages the reference does not hold
    int broken = 0;                   // consistency faults, files changed that no run may change
    int temp_left = 0;                // temporary files left
    std::vector<std::string> notes;   // one line per fault
    bool clean() const { return lost + doubled + wrong + broken + temp_left == 0; }
};

// compare - GOT against WANT (the state after clean runs): every mail and
// message of WANT exactly once and nothing else, GOT consistent, no
// temporary file, and between MIN_REPORTS and MAX_REPORTS status reports
Verdict compare(const State& got, const State& want, int min_reports, int max_reports);

// describe - the notes of V on one line each, indented, at most LIMIT
std::string describe(const Verdict& v, size_t limit = 8);

// The mail-system office: the same kind of store, alias file and user
// list, with the office's mail system as the network. The mail system is
// a fake sendmail in the office that keeps each hand-off in handed/N.argv
// and handed/N.mail, on disk before it ends with 0 as a mail system's
// queue file is, and a Maildir of mails delivered to the gateway.
//
// make_mail_system_office - build it in DIR (an empty folder): an alias
// file naming sysop, an address for kim, a NOFWD line and deadletter; a
// user list of Pat Field and Robin Hill; four remote messages (to kim's
// address, a private one to sysop, one to a NOFWD name, one without an
// alias); and four mails in the Maildir: one for Pat Field by its
// address, one in cur for Robin Hill by its control line, one for a user
// not on the list, and one such mail that was sent automatically.
void make_mail_system_office(const std::string& dir);

// make_mail_system - the mail system alone in DIR: the fake sendmail,
// its folder handed and an empty Maildir
void make_mail_system(const std::string& dir);

// mail_system_env - the environment of a run in mail-system office DIR
std::vector<std::string> mail_system_env(const std::string& dir);

// read_mail_system_state - the state of mail-system office DIR: the store
// as read_state reads it, and each hand-off as a mail. A mail handed
// again byte for byte (same arguments, same Message-ID) counts once: the
// mail system can't be asked whether a hand-off of unknown outcome
// arrived, so it is sent again as it was. Each mail in the Maildir is
// one mail too, by its place and bytes.
State read_mail_system_state(const std::string& dir);

// reap_orphans - wait for every child left, such as a `net` whose gateway
// was killed while it ran; the test process adopts them (become_subreaper)
void become_subreaper();
void reap_orphans();

}  // namespace office_check
