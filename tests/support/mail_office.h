// mail_office - an office for the end-to-end tests of the gateway's
// hand-offs: a network root with the real `net`, a store made with
// `hostmail`, an alias file and a user list, and readers that show the
// queue and the store as a checker needs them.
#pragma once

#include <string>
#include <vector>

#include "testkit.h"

namespace mailoffice {

// Entry - one queue entry as `net queue` lists it, with its spool bytes
struct Entry {
    std::string slot, seq, status, type, user, dest, comment, spool;
};

// Message - one record of the store, with its text
struct Message {
    int num = 0;
    int status = 0;
    std::string recip, sender, subj, text;
};

struct MailOffice : testkit::Office {
    MailOffice();
    // env_with - the office's environment, with EXTRA added
    std::vector<std::string> env_with(const std::vector<std::string>& extra = {}) const;
    // copy_of - this office made the same as TEMPLATE, file for file
    void copy_of(const MailOffice& templ);
    // leave - a remote user's message, as hostmail leaves it
    void leave(const std::string& sender, const std::string& recip, const std::string& subj,
               const std::string& text, bool is_private = false);
    // net_mail - mail TEXT to network user TO as network user FROM
    void net_mail(const std::string& from, const std::string& to, const std::string& text,
                  const std::string& comment = "x");
    // gate - postgate with ARGS in the office, its clock stopped (at the
    // day the office was made unless OPTS name another), as OPTS say
    // besides (more environment, a wrapper such as strace, a limit)
    testkit::Run gate(const std::vector<std::string>& args, testkit::Options opts = {}) const;
    // queue - the entries in slot order, each with its spool bytes unless
    // SPOOLS is false
    std::vector<Entry> queue(bool spools = true) const;
    std::vector<Message> store() const;
    // leftovers - PG*.TMP and journal files left in the office folder
    std::vector<std::string> leftovers() const;
    // report - the report the last run mailed to the operator ("" when none)
    std::string report() const;
};

// one_mail_for_a_remote_user - O with an empty store, the user list
// "LANE;KIM;-" and one network mail from ANN for remote user Kim Lane
// (subject "net one", text "hello") waiting in the queue
void one_mail_for_a_remote_user(MailOffice& o);

}  // namespace mailoffice
