// net_to_remote_office - the office of the network-to-remote tests: a
// store, an alias file naming the operator OPER, the user list
// "LANE;KIM;x" and the kit's fake net, whose queue and spool files a test
// writes itself; the report lines the pass writes; and the pass run alone
// in process, for runs that mail no report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run_context.h"
#include "testkit.h"

namespace net_to_remote_office {

// Every run of these tests has its clock stopped here.
constexpr char WHEN[] = "2026-12-21 14:07:09";
constexpr char DATE[] = "12/21/26";
constexpr char TIME[] = "14:07:09";
constexpr char HEADING[] = "\r\n\r\nPOSTGATE: Beginning Net->Remote Mail Forwarding\r\n";
constexpr uint32_t FIRST_SEQ = 0x2A;
extern const std::string EMPTY_SLOT;   // a queue entry's bytes, all NUL

// forwarded - the two report lines of a delivered mail
std::string forwarded(const std::string& sender, const std::string& recip);

// not_in_list - the two report lines of a bounced mail
std::string not_in_list(const std::string& sender, const std::string& name, const std::string& list = "pcplus.usr");

// stored - the header record of a delivered mail, dated WHEN
std::string stored(int num, unsigned offset, unsigned len, unsigned status, const std::string& recip,
                   const std::string& sender, const std::string& subj);

// One queue entry as a test puts it in the queue.
struct Mail {
    std::string text;             // the spool file's bytes
    std::string user;             // QE_user, the sender
    uint8_t status;               // QE_status
    uint8_t type = 1;             // QE_type
    uint8_t output_control = 0;   // QE_output_control
    std::string spooled;          // QE_spooled_file; empty: the entry's own spool file
    Mail(std::string t, std::string u = "ALICE", uint8_t s = 3) : text(std::move(t)), user(std::move(u)), status(s) {}
};

// elsewhere - an entry whose QE_spooled_file is SPOOLED
Mail elsewhere(const std::string& spooled);

struct GateOffice : testkit::Office {
    GateOffice();
    std::string server() const { return root + "/MAILSRV"; }
    std::string queue_file() const { return server() + "/QUEUE"; }
    std::string spool(size_t slot) const;   // the spool file of slot SLOT's own entry
    // put_queue - slot i holds MAILS[i] with sequence number 0x2A + i
    void put_queue(const std::vector<Mail>& mails);
    std::string slot(size_t i) const;
    std::string store_hdr() const { return testkit::read_file(path("pcplus.hdr")); }
    std::string store_msg() const { return testkit::read_file(path("pcplus.msg")); }
    // gate - postgate with ARGS, its clock at WHEN, as OPTS say besides
    testkit::Run gate(const std::vector<std::string>& args = {"-n"}, testkit::Options opts = {}) const;
    // report - the network-to-remote part of the mailed status report,
    // from its heading on; "" when no report was mailed
    std::string report() const;
};

// report_of_run - BODY given a run made in process, in OFFICE's folder
// and environment, with the settings of a run on MAILSRV, the store open
// and locked as start-up leaves it, and the clock at WHEN; what it writes
// to the status report
std::string report_of_run(const GateOffice& office, const std::function<void(RunContext&)>& body);

// run_pass - the pass alone, in process, on OFFICE's queue and files;
// SETUP may change settings and limits first
std::string run_pass(const GateOffice& office, const std::function<void(RunContext&)>& setup = {});

}  // namespace net_to_remote_office
