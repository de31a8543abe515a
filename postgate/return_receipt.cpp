// return_receipt - answer a remote message with a short message in the
// store, addressed to its sender, saying whether it was forwarded and to
// whom, or why not.
//
// The receipt starts as a copy of the answered record, so its status bits
// (private among them) and the uninterpreted bytes carry over; the append
// adds the forwarded mark, so the forwarding pass never sends a receipt to
// the network. A receipt that can't be stored is dropped silently: the
// answered message is dealt with all the same.
#include "return_receipt.h"

#include <string>

#include "store.h"

namespace {

// write_receipt - the receipt's two lines, each ended by a lone carriage
// return; a forwarded receipt quotes its own record's date and time
bool write_receipt(DosFile& msg_file, const msg_header& receipt, const char* u_name, const msg_header& answered,
                   const char* msg)
{
    if (!msg_file.printf("Your mail message to \"%.31s\" regarding \"%.31s\" was ", answered.recip, answered.subj))
        return false;
    if (!msg)
        return msg_file.printf("forwarded\r") &&
               msg_file.printf("to network user \"%s\" by POSTGATE on %s at %s\r", u_name, receipt.date,
                               receipt.time);
    return msg_file.printf("not forwarded\r") && msg_file.printf("because \"%.50s\".\r", msg);
}

}  // namespace

void return_receipt(const char* u_name, const msg_header& tmp_msg, const char* msg)
{
    msg_header receipt = tmp_msg;
    std::string why;
    append_message(
        receipt, tmp_msg.status, tmp_msg.sender, "POSTGATE", "Mail Forwarding",
        [&](DosFile& msg_file, const msg_header& stored) { return write_receipt(msg_file, stored, u_name, tmp_msg, msg); },
        why);
}
