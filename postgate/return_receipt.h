// return_receipt - answer a remote message with a receipt in the store.
#pragma once

#include <string>

#include "mail_store.h"
#include "msg_header.h"

struct RunContext;

// return_receipt - store a receipt for the sender of ANSWERED: forwarded
// to U_NAME when REASON is nullptr, not forwarded because REASON
// otherwise. true when stored; false when the store refused it, the reason
// in WHY. JOURNAL, when given, is told where the receipt will land before
// it is written.
bool return_receipt(RunContext& run, const char* u_name, const msg_header& answered, const char* reason,
                    std::string& why, const append_journal& journal = {});

// expiry_reason - the reason the receipt of a message given up after DAYS gives
std::string expiry_reason(int days);

// receipt_text - the text of the receipt RECEIPT (the stored record, whose
// date and time a forwarded receipt quotes) for ANSWERED
std::string receipt_text(const char* u_name, const msg_header& receipt, const msg_header& answered, const char* msg);
// is_receipt_for - whether RECEIPT, with text TEXT, is exactly the receipt
// that return_receipt stores for ANSWERED with U_NAME and MSG
bool is_receipt_for(const msg_header& receipt, const std::string& text, const char* u_name, const msg_header& answered,
                    const char* msg);
