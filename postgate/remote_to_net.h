// remote_to_net - the pass that forwards remote messages to network users.
#pragma once

#include <string>

#include "journal.h"
#include "msg_header.h"

struct RunContext;
class RunStore;

// remote_to_net_mail - scan the header file from its start and deal with
// every message not yet forwarded
void remote_to_net_mail(RunContext& run);

// journal_holds_message - whether JOURNAL holds the hand-off of the header
// record at byte OFF open: the pass leaves that record to recovery
bool journal_holds_message(const Journal& journal, long off);

// convert_text - a message text as the temporary mail file gets it: a
// carriage return becomes a newline, a line feed is dropped, and a space
// that is the 61st or a later character of its line ends that line
std::string convert_text(const std::string& raw);

// message_file_text - the text of REC's temporary mail file: the four
// heading lines and REC's text from STORE, converted; false when the text
// could not be read whole
bool message_file_text(const msg_header& rec, RunStore& store, std::string& text);
// forward_comment - the comment a forwarded message carries
std::string forward_comment(const msg_header& rec);
