// lan_transport - the network of `net`: logins, the mail server's queue
// and its spool files under $LANTASTIC_ROOT, and mail sent by running
// `net mail`. The one place of the gateway that knows QUEUE, spool paths
// and net's command line.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "queue_entry.h"
#include "transport.h"

struct StatusReport;

class LanTransport : public Transport {
public:
    // SET names the mail server and the lock wait; a queue held for a
    // whole wait is told in REPORT and on standard error, after PROGRAM
    LanTransport(const Settings& set, StatusReport& report, std::string program = "POSTGATE")
        : set_(set), report_(report), program_(std::move(program))
    {
    }

    bool default_server(std::string& server) const override;
    std::string start_up_fault(const Settings& set, bool server_given) const override;
    std::string fault() const override;
    bool takes_name(const std::string& user) const override;
    std::string failure() const override { return failure_; }
    bool given_up() const override { return held(set_server()); }
    SendResult send(const OutgoingMail& mail) override;
    Found arrived(const OutgoingMail& mail) override;
    bool walk(const std::function<void(const IncomingMail&)>& visit) override;
    Found find(const std::string& where, const std::string& key, const std::vector<std::string>& identity,
               IncomingMail& mail) override;
    bool same_mail(const std::string& place, const IncomingMail& mail) const override
    {
        return !mail.identity.empty() && mail.identity[0] == place;
    }
    bool open_text(const IncomingMail& mail, DosFile& file, bool update) override;
    bool remove(const IncomingMail& mail) override;
    bool mark_bounced(DosFile& file, int& err) override;
    bool mark_again(const IncomingMail& mail, std::string& place, int& err) override;
    bool on_disk(const std::string& where) override;
    std::string where() const override { return set_server(); }
    std::string label(const std::string& where) const override { return "\\\\" + where; }

private:
    std::string set_server() const;
    bool held(const std::string& server) const { return held_.count(server) != 0; }
    bool failed_held(const std::string& server);
    void tell_if_held(const std::string& server);
    bool list(const std::string& server, std::vector<std::pair<unsigned, QE>>& entries);

    const Settings& set_;
    StatusReport& report_;
    const std::string program_;   // the program that tells, on standard error
    // servers whose queue another program held for a whole lock wait: the
    // run touches them no more, so one holder costs the run one wait, not
    // one a message
    std::set<std::string> held_;
    std::string failure_;   // the cause of the last operation that failed
};

// passable_name - whether NAME can be given to net as one word: not
// empty, and no blank, double quote or control byte in it
bool passable_name(const std::string& name);
// mail_command - the net command text for sending FILE to USER on SERVER
// with comment CMNT (first 31 characters, quotes made apostrophes and
// control bytes blanks)
std::string mail_command(const std::string& file, const std::string& server, const std::string& user,
                         const std::string& cmnt);
// first_login_server - the first login's server, trailing white space
// removed, cut to what a setting holds; false when there is no login
bool first_login_server(std::string& server);
// queue_in_use - the line of a queue operation on SERVER (bare name) that
// gave up after WAIT seconds waiting for the queue's lock
std::string queue_in_use(const std::string& server, int wait);
// forwarding_entry - whether the pass takes up ENTRY: a mail entry that
// waits (or is rush) and is not marked to be left alone
bool forwarding_entry(const QE& entry);
// incoming_mail - ENTRY of the queue of SERVER (bare name) as the
// gateway's incoming mail
IncomingMail incoming_mail(const std::string& server, const QE& entry);
