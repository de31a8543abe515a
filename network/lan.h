// lan - the network stand-in: logins, server queues, spool files and
// accounts under the network root $LANTASTIC_ROOT.
//
// Layout: LOGINS (one "SERVER<tab>USER" line per login), and per server
// SERVER/QUEUE (162-byte QE slots, slot i = record i, status 0 = empty),
// SERVER/SEQUENCE (last sequence number given, decimal text),
// SERVER/MAIL/XXXXXXXX.SPL (spool files), and
// SERVER/LANTASTI.NET/SYSTEM.NET/ACCOUNTS (128-byte account records).
// Every QUEUE operation holds an exclusive flock for its duration, waited
// for at most the lock wait (POSTGATE_LOCK_WAIT, see file_lock.h): an
// operation that doesn't get it in time fails with errno EWOULDBLOCK, and
// its reason says that the file is in use. Nothing
// in a server folder is reached through a link (see server_file.h). The
// jobs live in server_names.cpp, logins.cpp, queue.cpp (with sequence.cpp
// and spool.cpp) and accounts.cpp.
// Server names are taken bare or as a server path ("\\NAME"); either way
// the folder is the name in upper case. A name that is empty, holds a
// slash, a backslash or a control byte, or is "." or "..", names no
// server. Nothing here prints; failures are returned, with a reason where
// the caller has one to show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "account_record.h"
#include "exit_status.h"
#include "queue_entry.h"

struct Login {
    std::string server;   // as it stands before the tab, blanks included
    std::string user;     // empty when the line has no tab
};

// The exit status of `net mail` when the server's queue was held by
// another program for the whole lock wait (any other failure exits 1), so
// that the gateway, which runs it, knows that the next send would wait as
// long again.
constexpr int NET_EXIT_QUEUE_HELD = EXIT_INCOMPLETE;

// The highest queue index: slot numbers stay below it so that the index of
// the slot after any slot still fits the 16-bit queue index.
constexpr unsigned QUEUE_SLOTS_MAX = 0xFFFF;

// bare_server - NAME without its two leading backslashes, if it has them
std::string bare_server(const std::string& server);
// server_name_ok - whether bare name NAME can name a server folder
bool server_name_ok(const std::string& name);
// server_folder - $LANTASTIC_ROOT/NAME for a bare name or a server path;
// empty when there is no network root or the name names no server
std::string server_folder(const std::string& server);

// server_fault - why bare server name NAME can't be given to net as one
// word (after "\\\\" in its command text); empty when it can
std::string server_fault(const std::string& name);
// queue_file - the local path of SERVER's QUEUE; empty when the name names
// no server
std::string queue_file(const std::string& server);
// logins_file - the local path of the login table
std::string logins_file();

// read_logins - the login table in order; empty when there is none
std::vector<Login> read_logins();
// find_login - the login on SERVER (upper and lower case alike, trailing
// white space of either name ignored); false when not logged in there
bool find_login(const std::string& server, Login& login);
// add_login - log in to SERVER as USER and make its folder; ALREADY is
// set, and nothing added, when this machine is logged in there; false on
// error, and when SERVER (its trailing white space aside) is not one word
// for net (server_fault) or USER is no user name (name_fault); the network
// root is synced before it returns
bool add_login(const std::string& server, const std::string& user, bool& already, std::string& why);
// remove_login - drop SERVER's login lines; false when not logged in there
bool remove_login(const std::string& server, std::string& why);

// queue_read - the first non-empty slot at or after INDEX into ENTRY and
// its slot number + 1 into NEXT; false when there is none or no queue
bool queue_read(const std::string& server, uint16_t index, QE& entry, uint16_t& next);
// Removal - how taking an entry out of the queue ended
enum class Removal {
    removed,    // slot zeroed and synced, then the spool file deleted
    no_entry,   // no slot holds the number (or there is no queue)
    several,    // more than one slot holds it: none is removed
    refused,    // the entry is not one the caller may remove
    failed,     // the queue couldn't be read or the slot written
};

// queue_take - remove the one non-empty slot whose sequence is SEQ: the
// slot is zeroed and synced before the spool file is deleted, and a spool
// file that can't be deleted stays behind as a harmless orphan. ALLOWED,
// when given, may refuse the entry found, which is put into ENTRY.
Removal queue_take(const std::string& server, uint32_t seq, const std::function<bool(const QE&)>& allowed,
                   QE& entry);
// queue_add - give ENTRY the next sequence number and its spool file name,
// store DATA as the spool file (written and synced first, with the MAIL
// folder), replace SEQUENCE (synced with the server folder, which also
// holds MAIL and QUEUE), and put ENTRY in the first empty slot (or a new
// one at the end), so that after a power cut a slot never names a file,
// folder or number that is not on disk. A slot write or sync that
// fails is taken back (the slot zeroed or the file cut back) and the spool
// file deleted. After sequence number 4294967295 the lowest number that no
// slot and no spool file holds is given. False, with a reason, on failure.
bool queue_add(const std::string& server, QE& entry, const std::string& data, std::string& why);
// queue_list - every non-empty slot with its slot number; a server without
// a QUEUE has none; false, with a reason, when the queue can't be read
bool queue_list(const std::string& server, std::vector<std::pair<unsigned, QE>>& entries, std::string& why);

// spool_file_name - the server path of an entry's spool file ("\\NAME" and
// QE_spooled_file); false unless QE_spooled_file begins with a backslash
bool spool_file_name(const std::string& server, const QE& entry, std::string& name);
// spool_path - the local path of an entry's spool file; false when its
// QE_spooled_file names no file on the server
bool spool_path(const std::string& server, const QE& entry, std::string& path);

// accounts_path - the local path of the server's accounts file; empty
// when the server name names no server
std::string accounts_path(const std::string& server);
// NameUse - what a user name is for
enum class NameUse { login, account };
// name_fault - why NAME can't be a user name for USE; empty when it can. A
// user name must pass to `net` as one word: not empty, and no blank, double
// quote or control byte (line ends, CR and Ctrl-Z among them). An account
// name, which rollcall writes as a line of the alias file, must also have
// at most ACCOUNT_NAME_MAX (account_record.h) characters.
std::string name_fault(const std::string& name, NameUse use);
// add_account - append a 128-byte record holding NAME; false on failure
bool add_account(const std::string& server, const std::string& name, std::string& why);
