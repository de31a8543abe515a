// hostmail - the host-mode stand-in: leaves, lists and reads messages of
// the host-mode mail store and adds users to its user list, so that a
// person can play the remote users' side of the gateway.
//
// The store's records are read and written with the gateway's own record
// code (msg_header.h, store.h); nothing here encodes a record itself.
// Every command returns its exit status: 0 when it did its work, 1 after a
// usage error or a failure, which it reports on standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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

// field_text - a record's text field, at most MAX characters, with control
// bytes shown as "?" so that a table line stays one line
std::string field_text(const char* field, size_t max);
// read_all_headers - every whole record of the header file into RECS;
// false, reported, when the file can't be opened or read
bool read_all_headers(const std::string& hdr_name, std::vector<msg_header>& recs);
