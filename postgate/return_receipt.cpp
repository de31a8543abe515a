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

#include "format.h"
#include "report_lines.h"
#include "run_context.h"

namespace {

const char RECEIPT_SENDER[] = "POSTGATE";
const char RECEIPT_SUBJECT[] = "Mail Forwarding";

}  // namespace

std::string expiry_reason(int days) { return format(remote_line::EXPIRY_REASON, days); }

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

bool return_receipt(RunContext& run, const char* u_name, const msg_header& answered, const char* reason,
                    std::string& why, const append_journal& journal)
{
    msg_header receipt = answered;
    AppendRequest req;
    req.status = answered.status;
    req.recip = answered.sender;
    req.sender = RECEIPT_SENDER;
    req.subj = RECEIPT_SUBJECT;
    req.write_text = [&](DosFile& msg_file, const msg_header& stored) {
        std::string text = receipt_text(u_name, stored, answered, reason);
        return msg_file.write(text.data(), text.size());
    };
    req.journal = journal;
    req.status = static_cast<uint8_t>(req.status | MSG_FORWARDED);
    bool stored = run.store->append(receipt, req, why);
    if (run.narrator)
        run.narrator->receipt(answered, stored ? receipt.msg_num : 0, why);
    return stored;
}
