// remote_to_net - not built yet.
#include "remote_to_net.h"

void remote_to_net_mail() {}
