// return_receipt - answer a remote message with a short message in the
// store, addressed to its sender, saying whether it was forwarded and to
// whom, or why not.
//
// The receipt starts as a copy of the answered record, so its status bits
// (private among them) and the uninterpreted bytes carry over; the append
// adds the forwarded mark, so the forwarding pass never sends a receipt to
// the network. A receipt that can't be stored is told to the caller with
// the store's reason; the caller reports it and keeps it for the next run.
#include "return_receipt.h"

#include <cstdio>
#include <cstring>

#include "store.h"

namespace {

const char RECEIPT_SENDER[] = "POSTGATE";
const char RECEIPT_SUBJECT[] = "Mail Forwarding";

// format - printf into a string
template <typename... Args>
std::string format(const char* fmt, Args... args)
{
    char buf[256];
    (void)std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

std::string receipt_text(const char* u_name, const msg_header& receipt, const msg_header& answered, const char* msg)
{
    std::string text = format("Your mail message to \"%.31s\" regarding \"%.31s\" was ", answered.recip, answered.subj);
    if (!msg)
        return text + "forwarded\r" +
               format("to network user \"%s\" by POSTGATE on %s at %s\r", u_name, receipt.date, receipt.time);
    return text + "not forwarded\r" + format("because \"%.50s\".\r", msg);
}

bool is_receipt_for(const msg_header& receipt, const std::string& text, const char* u_name, const msg_header& answered,
                    const char* msg)
{
    char recip[32];
    set_text_field(recip, answered.sender);
    return std::strcmp(receipt.sender, RECEIPT_SENDER) == 0 && std::strcmp(receipt.subj, RECEIPT_SUBJECT) == 0 &&
           std::memcmp(receipt.recip, recip, 31) == 0 &&
           receipt.status == static_cast<uint8_t>(answered.status | MSG_FORWARDED) &&
           text == receipt_text(u_name, receipt, answered, msg);
}

int return_receipt(const char* u_name, const msg_header& tmp_msg, const char* msg, std::string& why,
                   const append_journal& journal)
{
    msg_header receipt = tmp_msg;
    return append_forwarded_message(
        receipt, tmp_msg.status, tmp_msg.sender, RECEIPT_SENDER, RECEIPT_SUBJECT,
        [&](DosFile& msg_file, const msg_header& stored) {
            std::string text = receipt_text(u_name, stored, tmp_msg, msg);
            return msg_file.write(text.data(), text.size());
        },
        why, journal);
}

void return_receipt(const char* u_name, const msg_header& tmp_msg, const char* msg)
{
    std::string why;
    return_receipt(u_name, tmp_msg, msg, why);
}
