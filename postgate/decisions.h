// decisions - what the gateway does with each remote message and each
// network mail, decided from the facts alone (no file is read here). The
// passes gather the facts, ask, and carry the decision out; the dry run
// asks the same functions through the same passes, so what it says is
// what a run does.
#pragma once

#include <string>

#include "alias.h"
#include "msg_header.h"

struct Settings;

// Whether the remote-to-network pass takes a record up.
enum class Selection {
    pass_over,          // held, or forwarded already; or held under unforward all
    unmark,             // unforward all: its forwarded mark comes off
    leave_to_journal,   // the journal holds its hand-off open: recovery's, not the pass's
    take_up,            // the pass deals with it
};

// waiting_remote - whether REC waits to be forwarded: neither held nor
// forwarded yet
bool waiting_remote(const msg_header& rec);
// select_remote - the pass's rule for REC under SET; JOURNAL_HOLDS when the
// journal holds a hand-off of it open
Selection select_remote(const Settings& set, const msg_header& rec, bool journal_holds);

// What the pass does with a remote message it takes up.
enum class RemoteStep {
    past_end,           // its text runs past the message file's end: left unmarked
    alias_unreadable,   // the alias file can't be read: left unmarked
    refuse,             // a "NOFWD" alias: refused, answered when receipts are on, marked
    forward,            // sent to its network user (under no forwarding only marked)
    unsendable,         // its network user can't be sent to now: left unmarked
    expire,             // it waited longer than the lifetime: its sender is told, and it is marked
};

// RemoteFacts - what the decision on a remote message rests on
struct RemoteFacts {
    msg_header rec;              // the record
    long msg_len = -1;           // the message file's length, -1 when unknown
    AliasLookup alias = AliasLookup::not_found;
    std::string alias_user;      // the alias line's network name, its line end dropped
    bool name_taken = true;      // the network can take the user's name
    std::string given_up;        // "" or why the network was given up earlier in this run
    long long waited = -1;       // seconds since a run first failed to move it, -1 when none did
};

struct RemoteDecision {
    RemoteStep step = RemoteStep::forward;
    std::string user;            // the network user: the alias, or "deadletter"
    bool dead_letter = false;    // no alias line holds the recipient
    bool send = false;           // the network is asked to take it (not under no forwarding)
    bool receipt = false;        // a return receipt is stored for its sender
    std::string cause;           // why it is left, in a few words
    int days = 0;                // expire: the whole days it waited
};

// past_lifetime - whether an item that has waited WAITED seconds since a
// run first failed to move it (-1: none did) waited longer than SET's
// lifetime: strictly more than that many days; never under a lifetime of 0
bool past_lifetime(const Settings& set, long long waited);

// decide_remote - what to do with the message FACTS describe under SET
RemoteDecision decide_remote(const Settings& set, const RemoteFacts& facts);

// What the network-to-remote pass does with a mail whose control line it read.
enum class EntryStep {
    deliver,          // stored as a new message, then taken out of the queue
    bounce,           // returned to its sender, then marked "#"
    unbounceable,     // a bounce is due but can't be sent to the sender's name
    list_unreadable,  // the user list can't be read: the mail stays
    drop,             // it can't be stored (or, with days, not for longer than the lifetime) and no
                      // bounce may answer it: reported and removed
    expire,           // not stored for longer than the lifetime: returned to its sender, marked "#"
    unreturnable,     // expire, but the sender's name can't be given to the network
    give_up,          // its bounce not mailed for longer than the lifetime: only marked "#"
};

// The user list's answer for a remote user.
enum class UserCheck { listed, unlisted, unreadable };

// EntryFacts - what the decision on a network mail rests on
struct EntryFacts {
    UserCheck user = UserCheck::listed;
    bool sender_taken = true;    // the network can take the sender's name
    bool unfit = false;          // the mail can't be stored whatever its user
    bool automatic = false;      // the mail is automatic: nothing answers it
    long long delivery_waited = -1;   // seconds since a run first failed to store it, -1 when none did
    long long bounce_waited = -1;     // seconds since a run first failed to mail its bounce, -1 when none did
};

struct EntryDecision {
    EntryStep step = EntryStep::deliver;
    bool send = false;           // the bounce is sent (not under no forwarding)
    std::string cause;           // why it stays, in a few words
    int days = 0;                // expire, give_up, a drop after the lifetime: the whole days it waited
};

// decide_entry - what to do with the mail FACTS describe under SET
EntryDecision decide_entry(const Settings& set, const EntryFacts& facts);

// report_due_to_mail - whether close-down mails a kept status report: when the
// run transferred anything
bool report_due_to_mail(int transactions);
