// remote_to_net - the pass that forwards remote messages to network users.
#pragma once

#include <string>

#include "dos_file.h"
#include "journal.h"
#include "msg_header.h"

// remote_to_net_mail - scan hdrs from its start and deal with every message
// not yet forwarded
void remote_to_net_mail();

// take_up_remote - whether the pass (unless it clears marks under
// unforward all) takes up REC: neither held nor forwarded yet
bool take_up_remote(const msg_header& rec);
// journal_holds_message - whether JOURNAL holds the hand-off of the header
// record at byte OFF open: the pass leaves that record to the next run's
// recovery
bool journal_holds_message(const Journal& journal, long off);

// convert_text - a message text as the temporary mail file gets it: a
// carriage return becomes a newline, a line feed is dropped, and a space
// that is the 61st or a later character of its line ends that line
std::string convert_text(const std::string& raw);

// message_file_text - the text of REC's temporary mail file: the four
// heading lines and REC's text from MSGS, converted; false when the text
// could not be read whole
bool message_file_text(const msg_header& rec, DosFile& msgs, std::string& text);
