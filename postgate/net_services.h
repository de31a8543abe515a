// net_services - everything the gateway asks of the network: the first
// login's server, the queue walk, opening an entry's spool file, removing
// a queue entry, and sending a file as mail by running `net`. Holds no
// state. A queue operation that can't get the queue's lock within the
// lock wait fails, and says so in the report and on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dos_file.h"
#include "queue_entry.h"

// get_server - the first login's server, trailing white space removed, into
// SERVER (80 bytes); 0, or 1 when there is no login
int get_server(char server[80]);

// get_entry - the entry at or after QUE_NUM on server path SERVER; 0 and
// QUE_NUM advanced, or 1 with QUE_NUM unchanged at the end or on failure
int get_entry(QE& entry, const std::string& server, uint16_t& que_num);

// list_entries - every non-empty slot of the queue of SERVER (bare name)
// with its slot number, read whole; false when it can't be read
bool list_entries(const std::string& server, std::vector<std::pair<unsigned, QE>>& entries);

// remove_entry - remove the entry with sequence SEQ_NUM; 0, or 1 when refused
// (no entry has that number, more than one has it, or the queue can't be
// written)
int remove_entry(uint32_t seq_num, const std::string& server);

// queue_given_up - whether the queue of SERVER (a bare name or a server
// path) was held for a whole lock wait earlier in this run; every queue
// operation on it then fails at once
bool queue_given_up(const std::string& server);

// queue_in_use - the line of a queue operation on SERVER (bare name) that
// gave up waiting for the queue's lock, without its program prefix
std::string queue_in_use(const std::string& server);

// open_spool_file - open the spool file of ENTRY on server path SERVER
// ("\\NAME") with DOS mode MODE into FILE. Its QE_spooled_file must begin
// with a backslash: any other text would glue onto the server's name and
// name a file on another server, so it opens nothing (false, ENOENT).
// Otherwise as DosFile::open on the server path: nothing below the server
// folder is followed, and only a regular file opens.
bool open_spool_file(DosFile& file, const std::string& server, const QE& entry, const char* mode);

// mail_command - the net command text for sending TFILE to U_NAME on
// SERVER_NAME with comment CMNT (first 31 characters, quotes made
// apostrophes and control bytes blanks)
std::string mail_command(const char* tfile, const char* server_name, const char* u_name, const char* cmnt);

// mail_file - send TFILE as mail; net's exit status, -1 when net can't be
// started (also when SERVER_NAME is not one word for net, so that it never
// reaches net's command), 0 without running anything when forwarding is
// switched off
int mail_file(const char* tfile, const char* server_name, const char* u_name, const char* cmnt);
