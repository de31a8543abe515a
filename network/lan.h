// lan - the network stand-in: logins, server queues, spool files and
// accounts under the network root $LANTASTIC_ROOT.
//
// Layout: LOGINS (one "SERVER<tab>USER" line per login), and per server
// SERVER/QUEUE (162-byte QE slots, slot i = record i, status 0 = empty),
// SERVER/SEQUENCE (last sequence number given, decimal text),
// SERVER/MAIL/XXXXXXXX.SPL (spool files), and
// SERVER/LANTASTI.NET/SYSTEM.NET/ACCOUNTS (128-byte account records).
// Every QUEUE operation holds an exclusive flock for its duration.
// Server names are taken bare or as a server path ("\\NAME"); either way
// the folder is the name in upper case. Nothing here prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "queue_entry.h"

struct Login {
    std::string server;   // as it stands before the tab, blanks included
    std::string user;     // empty when the line has no tab
};

// read_logins - the login table in order; empty when there is none
std::vector<Login> read_logins();
// find_login - the login on SERVER; false when not logged in there
bool find_login(const std::string& server, Login& login);
// add_login - log in to SERVER as USER and make its folder; false on error
bool add_login(const std::string& server, const std::string& user, std::string& why);
// remove_login - drop SERVER's login line; false when not logged in there
bool remove_login(const std::string& server, std::string& why);

// server_folder - $LANTASTIC_ROOT/NAME for a bare name or a server path
std::string server_folder(const std::string& server);

// queue_read - the first non-empty slot at or after INDEX into ENTRY and
// its slot number + 1 into NEXT; false when there is none or no queue
bool queue_read(const std::string& server, uint16_t index, QE& entry, uint16_t& next);
// queue_remove - delete the spool file of the first non-empty slot whose
// sequence is SEQ, then zero that slot; false when there is none
bool queue_remove(const std::string& server, uint32_t seq);
// queue_add - give ENTRY the next sequence number and its spool file name,
// store DATA as the spool file, and put ENTRY in the first empty slot (or
// a new one at the end); false, with a reason, on failure
bool queue_add(const std::string& server, QE& entry, const std::string& data, std::string& why);
// queue_list - every non-empty slot with its slot number
bool queue_list(const std::string& server, std::vector<std::pair<unsigned, QE>>& entries);

// spool_path - the local path of an entry's spool file
std::string spool_path(const std::string& server, const QE& entry);

// accounts_path - the local path of the server's accounts file
std::string accounts_path(const std::string& server);
// add_account - append a 128-byte record holding NAME; false on failure
bool add_account(const std::string& server, const std::string& name, std::string& why);
