// mail_system_office - an office whose network is the office's mail
// system: the store, alias file and user list of a MailOffice, a Maildir
// for the gateway, and a fake sendmail that keeps every call's arguments
// and message.
#pragma once

#include <string>
#include <vector>

#include "mail_office.h"

namespace mailsystem {

constexpr const char ADDRESS[] = "postgate@office.example";

// Handed - one call of the fake sendmail
struct Handed {
    std::vector<std::string> argv;   // its arguments after the program
    std::string message;             // what it read
};

struct MailSystemOffice : mailoffice::MailOffice {
    std::string maildir;    // the gateway's Maildir
    std::string sendmail;   // the fake
    MailSystemOffice();
    // with_users - an empty store, the user list "LANE;KIM", SYSOP's report
    // to the local user "operator" and ALIASES besides
    void with_users(const std::string& aliases = "");
    // settings - the environment that picks this network
    std::vector<std::string> settings() const;
    // run_gate - postgate with ARGS on this network, EXTRA added to its environment
    testkit::Run run_gate(const std::vector<std::string>& args, const std::vector<std::string>& extra = {},
                          testkit::Options opts = {}) const;
    // deliver - a mail of BYTES into the Maildir's FOLDER as NAME
    void deliver(const std::string& name, const std::string& bytes, const std::string& folder = "new") const;
    // handed - the fake's calls, in order
    std::vector<Handed> handed() const;
    // waiting - the names of the mails in new and cur
    std::vector<std::string> waiting() const;
};

// mail_for - a mail delivered to the gateway for remote user DETAIL
// ("Kim.Lane"), from FROM, with SUBJECT, further HEADERS (each ending in
// "\n") and BODY; RETURN_PATH the envelope sender
std::string mail_for(const std::string& detail, const std::string& from, const std::string& subject,
                     const std::string& body, const std::string& headers = "",
                     const std::string& return_path = "ann@elsewhere.example");

}  // namespace mailsystem
