// narrator - what the dry run is told as the passes and recovery go: each
// decision and what came of it on the simulated store and network. A run
// has none; every call site checks for it.
#pragma once

#include <string>

#include "decisions.h"
#include "msg_header.h"
#include "transport.h"

class Narrator {
public:
    virtual ~Narrator() = default;

    // remote - the pass's selection and decision for REC (the decision is
    // only meant when SELECTION is take_up), told before it is carried out
    virtual void remote(const msg_header& rec, Selection selection, const RemoteDecision& decision) = 0;
    // remote_failed - what was told last by remote could not be done whole, for WHY
    virtual void remote_failed(const std::string& why) = 0;
    // receipt - a receipt for ANSWERED stored as message NUMBER, or refused for WHY
    virtual void receipt(const msg_header& answered, int number, const std::string& why) = 0;
    // network - MAIL for REMOTE_USER: the decision, what came of it, and
    // the number it was stored as (0 when none)
    virtual void network(const IncomingMail& mail, const std::string& remote_user, bool privacy,
                         const EntryDecision& decision, bool done, int number, const std::string& why) = 0;
    // network_held - MAIL the pass leaves to recovery, which holds it
    virtual void network_held(const IncomingMail& mail) = 0;
    // network_unread - MAIL's text could not be opened (OPENED false) or
    // read, for errno ERR: the mail stays
    virtual void network_unread(const IncomingMail& mail, bool opened, int err) = 0;
    // recovery - what recovery did with the open hand-off KEY
    virtual void recovery(const std::string& key, const std::string& what) = 0;
};
