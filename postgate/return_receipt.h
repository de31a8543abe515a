// return_receipt - answer a remote message with a receipt in the store.
#pragma once

#include <string>

#include "mail_store.h"
#include "msg_header.h"

// return_receipt - store a receipt for the sender of TMP_MSG: forwarded to
// U_NAME when MSG is nullptr, not forwarded because MSG otherwise. 0 when
// stored; 1 when the store refused it, the reason in WHY. JOURNAL, when
// given, is told where the receipt will land before it is written.
int return_receipt(const char* u_name, const msg_header& tmp_msg, const char* msg, std::string& why,
                   const append_journal& journal = {});
// return_receipt - the same for a caller that needs no reason
void return_receipt(const char* u_name, const msg_header& tmp_msg, const char* msg);

// receipt_text - the text of the receipt RECEIPT (the stored record, whose
// date and time a forwarded receipt quotes) for ANSWERED
std::string receipt_text(const char* u_name, const msg_header& receipt, const msg_header& answered, const char* msg);
// is_receipt_for - whether RECEIPT, with text TEXT, is exactly the receipt
// that return_receipt stores for ANSWERED with U_NAME and MSG
bool is_receipt_for(const msg_header& receipt, const std::string& text, const char* u_name, const msg_header& answered,
                    const char* msg);
