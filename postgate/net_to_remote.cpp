// net_to_remote - not built yet.
#include "net_to_remote.h"

void net_to_remote_mail(const char*) {}
