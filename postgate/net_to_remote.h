// net_to_remote - the pass that moves network mail with a control line
// into the host-mode store, or bounces it.
#pragma once

#include <cstdio>
#include <string>

#include "dos_file.h"
#include "queue_entry.h"

// net_to_remote_mail - walk the queue of SERVER (bare name)
void net_to_remote_mail(const char* server);
// remote_mail - handle one queue entry; SERVER is the server path
void remote_mail(const QE& entry, const std::string& server);
// check_addr - 0 when NAME is in the user list, -1 when not or no list
int check_addr(const char* name);
// net_to_remote - store one mail; 0 stored, 1 not (reason in WHY)
int net_to_remote(const char* sender, char* remote_user, const char* msg_topic, int privacy,
                  DosFile& msg_file, std::string& why);
