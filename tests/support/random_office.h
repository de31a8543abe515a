// random_office - offices made at random from a seed, as an operator would
// have one: a network root with a login and accounts, an alias file
// (aliases, NOFWD lines, an operator's line or none, network names net
// can't take), a store with remote messages (forwarded, held, private,
// for names without an alias), a user list (or none, or one that can't be
// read), network mail queued with the real `net mail`, and the options of
// the gateway's run. Every office is made by our own programs under the
// frozen clock of office_check, so one seed makes the same bytes each time.
//
// Some kinds of office are made on purpose, each for an equal share of the
// seeds: failures only, `net` missing from PATH, a store at its limits, a
// journal with hand-offs open (a run killed by strace at one of its
// writes) and a damaged store. A third of the ordinary offices and of
// those of failures only get a retry file besides, whose items waited
// from an hour to past the lifetime (has_retry_file), drawn from a random
// sequence of their own, so the rest of each office is as without it.
//
// Offices of the office's mail system (make_random_mail_office) are made
// of the same parts (random_office_parts.h) with a Maildir and a fake
// sendmail in place of the LAN; their kinds are the same, but that
// sendmail fails for some addresses in place of net missing from PATH.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace random_office {

enum class Kind {
    ordinary,        // anything at random, now and then one that stops at start-up
    failures_only,   // every hand-off fails: names net can't take, a user list that can't be read
    no_net,          // PATH names no folder that holds net
    full_store,      // last message number 32767 or 32766, or a message file near 65536 bytes
    open_journal,    // a run killed at one of its writes left hand-offs open
    damaged_store,   // a record's text runs past the message file's end
    refusing_sendmail,   // the mail system: sendmail fails for some addresses
};
constexpr unsigned KINDS = 6;   // the LAN's kinds, ordinary to damaged_store

// kind_of - the kind of office that SEED makes
Kind kind_of(unsigned seed);
// has_retry_file - whether office SEED gets a retry file
bool has_retry_file(unsigned seed);
std::string kind_name(Kind kind);

// MailFacts - what a mail in the Maildir was made to be: the sender the
// store must name, the remote user it is for ("" when it is for nobody on
// the user list) and a line of its text, in plain ASCII, that the stored
// message must hold however the mail was encoded
struct MailFacts {
    std::string sender, user, words;
};

struct RandomOffice {
    Kind kind = Kind::ordinary;
    std::vector<std::string> options;   // postgate's options: "-q" and a mix of -r, -n, -u1, -u2, -u4
    bool net_on_path = true;            // false: PATH names only the office's folder "nonet"
    std::string note;                   // what was made on purpose, for a failure message
    bool mail_system = false;           // the office's mail system is the network
    std::map<std::string, MailFacts> maildir;   // the Maildir's mails by place ("new/NAME")
    std::map<std::string, int> refused;   // addresses sendmail fails for, with its exit status
};

// make_random_office - office SEED in DIR, an empty folder; the programs
// of this build make it (net, hostmail, and postgate for a killed run)
RandomOffice make_random_office(unsigned seed, const std::string& dir);

// mail_kind_of - the kind of mail-system office that SEED makes: as
// kind_of, with refusing_sendmail in place of no_net
Kind mail_kind_of(unsigned seed);

// make_random_mail_office - mail-system office SEED in DIR, an empty
// folder (random_mail_office.cpp)
RandomOffice make_random_mail_office(unsigned seed, const std::string& dir);

// office_env - the environment of a run in office DIR: its network root,
// a PATH of BIN_DIR then /usr/bin:/bin (or only DIR/nonet when net is not
// on it), the frozen clock and a lock wait that never runs out; for a
// mail-system office, office_check::mail_system_env
std::vector<std::string> office_env(const std::string& dir, const RandomOffice& office, const std::string& bin_dir);

}  // namespace random_office
