// return_receipt - answer a remote message with a receipt in the store.
#pragma once

#include "msg_header.h"

// return_receipt - store a receipt for the sender of TMP_MSG: forwarded to
// U_NAME when MSG is nullptr, not forwarded because MSG otherwise
void return_receipt(const char* u_name, const msg_header& tmp_msg, const char* msg);
