// hostmail - the host-mode stand-in: leaves, lists and reads messages of
// the host-mode mail store and adds users to its user list, so that a
// person can play the remote users' side of the gateway.
//
// The store's records are read and written with the store library
// (msg_header.h, mail_store.h); nothing here encodes a record itself.
// Commands that write the store (leave, user) hold its lock exclusively,
// those that read it (list, read) hold it shared, waiting for it as the
// gateway does. Every command returns its exit status: 0 when it did its
// work, 1 after a usage error or a failure, 75 when the store's lock
// could not be had in time; each failure is reported on standard error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "mail_store.h"
#include "msg_header.h"

// The three files that a command works on, named by the global options.
struct StoreFiles {
    std::string hdr = "pcplus.hdr";   // message header file
    std::string msg = "pcplus.msg";   // message text file
    std::string usr = "pcplus.usr";   // remote user list
};

using Args = std::vector<std::string>;

// Commands: ARGS are the words after the command's name.
int leave_command(const StoreFiles& files, const Args& args);
int list_command(const StoreFiles& files, const Args& args);
int read_command(const StoreFiles& files, const Args& args);
int user_command(const StoreFiles& files, const Args& args);

// print_usage - the usage text onto OUT
void print_usage(FILE* out);
// usage_error - "hostmail: WHAT" and a pointer to the usage text on
// standard error; returns the exit status 1
int usage_error(const std::string& what);
// fail - "hostmail: WHAT" on standard error; returns the exit status 1
int fail(const std::string& what);
// warn - "hostmail: WHAT" on standard error, the command goes on
void warn(const std::string& what);
// system_reason - the text of the current errno, for messages
std::string system_reason();

// make_store_file - NAME made an empty store file (mode 0600) when it
// doesn't exist, and kept by its folder through a power cut (the folder
// synced); CREATED says whether this made it. An existing file is left
// unchanged. False, with errno, when it can't be opened or kept.
bool make_store_file(const std::string& name, bool& created);

// The mode of a store file that hostmail makes, whatever the umask: the
// store holds private mail, for its owner's eyes only.
constexpr unsigned STORE_FILE_MODE = 0600;

// lock_store - lock the store of FILES in MODE, waiting as
// $POSTGATE_LOCK_WAIT says; when MAKE_HEADER, an empty header file is made
// first if there is none, so that there is a file to lock (CREATED says
// whether it was). 0, or the exit status after the failure was reported.
// A missing header file is no failure for a reader: LOCK is then not held.
int lock_store(const StoreFiles& files, LockMode mode, bool make_header, StoreLock& lock, bool& created);

// field_text - a record's text field, at most MAX characters, with control
// bytes in caret form (shown) so that a table line stays one line
std::string field_text(const char* field, size_t max);
// for_each_header - EACH called with every whole record of the header
// file in order, one at a time, so memory stays the same however large
// the store; false, reported, when the file can't be opened or read. A
// piece after the last whole record is reported when TELL_TAIL.
bool for_each_header(const std::string& hdr_name, const std::function<void(const msg_header&)>& each,
                     bool tell_tail = true);
