// remote_to_net_office - what the remote-to-network tests share: a store
// made here record by record (from the record's layout, not the programs'
// codec), the screen lines, report entries and receipts a run must make,
// and the net commands the kit's fake net recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testkit.h"

namespace remote_to_net_office {

extern const std::string banner;     // the screen's first lines
extern const std::string complete;   // its last line
// The clock of runs whose receipts are compared: 03/05/99 at 14:07:09.
extern const std::string frozen;

// One message of a store made by a test.
struct Msg {
    int16_t num;
    uint8_t status;
    std::string recip, sender, subj, text;
    std::string date = "03/01/99";
    std::string time = "10:00:00";
    uint16_t extra_len = 0;   // msg_len claims this much more than the text
};

// Store - the header and message files of MSGS, texts one after another
struct Store {
    std::vector<testkit::HeaderRecord> records;
    std::string hdr, txt;
};

// make_store - the store of MSGS written to office O
Store make_store(const testkit::Office& o, const std::vector<Msg>& msgs);

// with_status - the header bytes of S with each record's status replaced
std::string with_status(const Store& s, const std::vector<uint8_t>& status);

// heading - the four heading lines of the temporary file, as stored
std::string heading(const Msg& m);
// screen_lines - what the screen shows for a message taken up
std::string screen_lines(const Msg& m);
// could_not - the report's line of a failed send to U_NAME
std::string could_not(int num, const std::string& u_name);
// not_written - the report's line of a message whose temporary file is incomplete
std::string not_written(int num);
// not_forwarded - the screen's line of a message that is not forwarded
std::string not_forwarded(int num);

// The report's entries as stored (text mode: CR LF).
std::string dead_entry(const Msg& m);
std::string refusal_entry(const Msg& m);
std::string closing_entry(int fwded, int dead);

// net_calls - the recorded net commands, each temporary file name (which
// must have the platform's form) shown as <tmp>
std::vector<std::string> net_calls(const testkit::Office& o);
// mail_to - a recorded mailing to USER with COMMENT
std::string mail_to(const std::string& user, const std::string& comment);
// report_call - the mailing of the status report to the operator "boss"
extern const std::string report_call;

// office_files - what an office folder holds when the run left nothing behind
extern const std::vector<std::string> office_files;
// waiting_files - the same after a run that left a message waiting: the
// retry file notes when a run first failed to move it
extern const std::vector<std::string> waiting_files;

// Receipt - the record and text that a receipt for a message must add
struct Receipt {
    std::string record, text;
};
// receipt_for - the receipt for M, whose record (as marked) is R, stored as
// message NUM at OFFSET: "forwarded" to U_NAME, or refused when it is null
Receipt receipt_for(const Msg& m, const testkit::HeaderRecord& r, int16_t num, size_t offset, const char* u_name);

}  // namespace remote_to_net_office
