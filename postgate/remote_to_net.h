// remote_to_net - the pass that forwards remote messages to network users.
#pragma once

#include <string>

// remote_to_net_mail - scan hdrs from its start and deal with every message
// not yet forwarded
void remote_to_net_mail();

// convert_text - a message text as the temporary mail file gets it: a
// carriage return becomes a newline, a line feed is dropped, and a space
// that is the 61st or a later character of its line ends that line
std::string convert_text(const std::string& raw);
