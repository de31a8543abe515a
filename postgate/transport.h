// transport - everything the gateway asks of the network that carries
// the office's mail: the default mail server, whether names can be used,
// sending a file to a network user with a comment, finding whether a sent
// mail arrived, walking the gateway's incoming mail, opening one mail's
// text, removing it, marking it bounced, and putting what the network
// holds on disk. The passes, recovery and close-down know the network
// only through this interface; lan_transport.cpp is the network of `net`
// and its queue.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dos_file.h"

struct Settings;

// How a send ended.
enum class SendResult {
    sent,      // the network took the mail
    failed,    // it did not: the mail can be sent again
    unknown,   // nobody can tell: the journal keeps the send open
};

// What a search of the network found.
enum class Found {
    yes,          // it is there
    no,           // it is not
    unreadable,   // the network couldn't be read, so nothing can be said
};

// OutgoingMail - one file to send: FILE holds BYTES, as the network stores it
struct OutgoingMail {
    std::string where;     // the part of the network it goes through (the mail server)
    std::string file;      // the temporary file to send
    std::string user;      // the network user it goes to
    std::string comment;   // the comment it carries
    std::string bytes;     // the file's bytes
    std::string answers{};   // a bounce: the key of the incoming mail it answers ("" for other mail)
};

// IncomingMail - one network mail waiting for the gateway
struct IncomingMail {
    std::string where;                  // the part of the network it waits in (the mail server)
    std::string key;                    // what the journal keys it by
    std::vector<std::string> identity;  // what tells it from a later mail of the same key
    std::string sender;                 // the network user who sent it
    std::string place;                  // where its text is, as report lines name it
    bool taken_up = false;              // the pass takes it up (mail that waits for it)
    std::string answer_to;              // where a bounce goes, when not to the sender
    std::string unfit;                  // why it can't be stored whatever its user ("" when it can)
    std::string automatic;              // why no bounce may answer it ("" when one may)
};

class Transport {
public:
    virtual ~Transport() = default;

    // default_server - the mail server when none is named; false when
    // there is none (for the network, when this machine is logged in nowhere)
    virtual bool default_server(std::string& server) const = 0;
    // start_up_fault - why SET can't be used with this network, naming
    // what it came from (SERVER_GIVEN: "-s" among the options); "" when it can
    virtual std::string start_up_fault(const Settings& set, bool server_given) const = 0;
    // fault - why no send can work now, in a few words ("net not found in
    // PATH"); "" when sends may work
    virtual std::string fault() const = 0;
    // takes_name - whether USER can be sent to at all
    virtual bool takes_name(const std::string& user) const = 0;
    // failure - the cause of the last operation that failed, in a few
    // words ("queue of \\MAILSRV unreadable")
    virtual std::string failure() const = 0;
    // given_up - whether the network's queue was held by another program
    // for a whole lock wait in this run: every operation on it then fails
    virtual bool given_up() const = 0;

    // send - MAIL sent to its user; a send of unknown outcome is settled
    // by looking for the mail when that can tell
    virtual SendResult send(const OutgoingMail& mail) = 0;
    // arrived - whether MAIL, sent earlier, is in the network
    virtual Found arrived(const OutgoingMail& mail) = 0;

    // walk - every incoming mail, in the network's order, given to VISIT;
    // false when the network could not be read to its end
    virtual bool walk(const std::function<void(const IncomingMail&)>& visit) = 0;
    // find - the incoming mail in WHERE with KEY and IDENTITY, into MAIL
    virtual Found find(const std::string& where, const std::string& key, const std::vector<std::string>& identity,
                       IncomingMail& mail) = 0;
    // same_mail - whether MAIL, of the key of a journal item, is the mail
    // the item recorded at PLACE (its first identity field) and not a later
    // one that the key was given to again
    virtual bool same_mail(const std::string& place, const IncomingMail& mail) const = 0;
    // open_text - MAIL's text into FILE, text mode, for update (UPDATE,
    // so the bounce mark can be written) or for reading only; false,
    // errno set, when it won't open so
    virtual bool open_text(const IncomingMail& mail, DosFile& file, bool update) = 0;
    // remove - MAIL taken out of the network; false when refused or failed
    virtual bool remove(const IncomingMail& mail) = 0;
    // mark_bounced - the bounce mark written over the control line of the
    // open text FILE of a mail, which is closed; false, errno in ERR, when
    // the mark is not on disk
    virtual bool mark_bounced(DosFile& file, int& err) = 0;
    // mark_again - MAIL's bounce mark written, or put on disk when a dead
    // run wrote it; false, errno in ERR, the place in PLACE
    virtual bool mark_again(const IncomingMail& mail, std::string& place, int& err) = 0;
    // on_disk - what WHERE holds of the gateway's mail put on disk, so
    // that what a dead run left in it is durable; false when it can't be
    virtual bool on_disk(const std::string& where) = 0;
    // where - the part of the network this run sends through and reads
    virtual std::string where() const = 0;
    // label - WHERE as report lines name it ("\\MAILSRV")
    virtual std::string label(const std::string& where) const = 0;
};
