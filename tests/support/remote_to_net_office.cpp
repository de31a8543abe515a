// remote_to_net_office - see remote_to_net_office.h.
#include "remote_to_net_office.h"

#include <regex>

namespace remote_to_net_office {

using testkit::HeaderRecord;

const std::string banner =
    "\n\nPOSTGATE Ver. 1.5c - LAN/host mail gateway"
    "\nCopyright (c) 2026 the postgate project. All rights reserved.";
const std::string complete = "\n\nPOSTGATE: Mail forwarding complete.\n";
// The clock reading that receipt_for spells out again as 03/05/99 and 14:07:09, so a change here
// needs the same change there.
const std::string frozen = "1999-03-05 14:07:09";

// Builds both store files in memory, in the order of MSGS, then writes them into the office and
// returns them with their records, so that a test can work out the expected store from the same
// data.
Store make_store(const testkit::Office& o, const std::vector<Msg>& msgs)
{
    Store s;
    for (const Msg& m : msgs) {
        HeaderRecord r;
        r.num = m.num;
        // The text collected so far gives the offset: after texts of 10 and 20 bytes, a third
        // record starts at 30.
        r.offset = static_cast<unsigned>(s.txt.size());
        // extra_len alters only the length the record claims. No bytes are added for it, so the
        // offsets of later records don't move.
        r.len = static_cast<unsigned>(m.text.size() + m.extra_len);
        r.status = m.status;
        r.recip = m.recip;
        r.sender = m.sender;
        r.subj = m.subj;
        r.date = m.date;
        r.time = m.time;
        s.records.push_back(r);
        s.hdr += testkit::header_record(r);
        s.txt += m.text;
    }
    testkit::write_file(o.path("pcplus.hdr"), s.hdr);
    testkit::write_file(o.path("pcplus.msg"), s.txt);
    return s;
}

// STATUS needs an entry for each record, in store order. Only the status changes, so the headers
// returned still fit the message file that make_store wrote.
std::string with_status(const Store& s, const std::vector<uint8_t>& status)
{
    std::string out;
    for (size_t i = 0; i < s.records.size(); ++i) {
        HeaderRecord r = s.records[i];
        r.status = status[i];
        out += testkit::header_record(r);
    }
    return out;
}

std::string heading(const Msg& m)
{
    return "\r\n To: " + m.recip + "\r\n Fr: " + m.sender + "\r\n Re: " + m.subj +
           "\r\n\r\n Message was received on " + m.date + " at " + m.time + "\r\n\r\n";
}

// Screen text uses bare LF where heading uses CR LF, and it has no line end after the time.
std::string screen_lines(const Msg& m)
{
    return "\n\n Processing message number " + std::to_string(m.num) + "\n To: " + m.recip + "\n Fr: " + m.sender +
           "\n Re: " + m.subj + "\n Message was received on " + m.date + " at " + m.time;
}

std::string could_not(int num, const std::string& u_name)
{
    return "\nPOSTGATE: Could not forward message # " + std::to_string(num) + " to network user \"" + u_name +
           "\"; it will be offered again next run\n";
}

std::string not_written(int num)
{
    return "\nPOSTGATE: Could not write message # " + std::to_string(num) +
           " to a temporary file; it will be offered again next run\n";
}

std::string not_forwarded(int num) { return "\nCould not forward message # " + std::to_string(num) + "\n"; }

std::string dead_entry(const Msg& m)
{
    return "\r\nPOSTGATE: \r\n\t Message for \"" + m.recip + "\" sent to \"DEADLETTER\"\r\n\t Message was received on " +
           m.date + " at " + m.time + "\r\n\r\n";
}

std::string refusal_entry(const Msg& m)
{
    return "\r\nPOSTGATE: \r\n\t Message for \"" + m.recip +
           "\" not forwarded because\r\n\t that username is aliased to \"NOFWD\"\r\n\r\n";
}

// The wording stays plural for a count of 1, and no line end follows the last quote.
std::string closing_entry(int fwded, int dead)
{
    return "\r\nPOSTGATE: \r\n\t " + std::to_string(fwded) + " messages forwarded.\r\n\t " + std::to_string(dead) +
           " dead letters mailed to user \"DEADLETTER\"";
}

std::vector<std::string> net_calls(const testkit::Office& o)
{
    // The pattern takes exactly six capitals or digits after PG, so "mail PG0A1B2C.TMP " becomes
    // "mail <tmp> ". A call with a name of another shape stays as it is and won't equal what
    // mail_to gives.
    static const std::regex tmp_name("^mail PG[A-Z0-9]{6}\\.TMP ");
    std::vector<std::string> calls;
    for (const std::string& line : o.net_calls())
        calls.push_back(std::regex_replace(line, tmp_name, "mail <tmp> "));
    return calls;
}

std::string mail_to(const std::string& user, const std::string& comment)
{
    return "mail <tmp> \\\\MAILSRV " + user + " \"" + comment + "\"";
}

const std::string report_call = mail_to("boss", "POSTGATE Status");

// Both lists are in byte order, capitals before small letters, which puts POSTGATE.RTY first.
const std::vector<std::string> office_files = {"alias.dat", "fakebin", "lan", "pcplus.hdr", "pcplus.msg"};
const std::vector<std::string> waiting_files = {"POSTGATE.RTY", "alias.dat", "fakebin", "lan", "pcplus.hdr",
                                                "pcplus.msg"};

// A null U_NAME chooses the text for a refused message. OFFSET is where the receipt's text is to
// start in the message file, and the result pairs the header record with that text.
Receipt receipt_for(const Msg& m, const HeaderRecord& r, int16_t num, size_t offset, const char* u_name)
{
    std::string text = "Your mail message to \"" + m.recip + "\" regarding \"" + m.subj + "\" was ";
    if (u_name)
        text += std::string("forwarded\rto network user \"") + u_name + "\" by POSTGATE on 03/05/99 at 14:07:09\r";
    else
        text += "not forwarded\rbecause \"Sysop has disabled forwarding for that username\".\r";
    // Starting from R keeps whatever fields aren't set below. Setting the mark with OR keeps the
    // other status bits too: 0x01 becomes 0x81.
    HeaderRecord h = r;
    h.num = num;
    h.offset = static_cast<unsigned>(offset);
    h.len = static_cast<unsigned>(text.size());
    h.status = r.status | 0x80;   // the forwarded mark
    h.recip = m.sender;
    h.sender = "POSTGATE";
    h.subj = "Mail Forwarding";
    h.date = "03/05/99";
    h.time = "14:07:09";
    return {testkit::header_record(h), text};
}

}  // namespace remote_to_net_office
