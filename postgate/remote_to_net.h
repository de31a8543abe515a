// remote_to_net - the pass that forwards remote messages to network users.
#pragma once

// remote_to_net_mail - scan hdrs from its start and deal with every message
// not yet forwarded
void remote_to_net_mail();
