// decisions - the gateway's rules for each remote message and each
// network mail, as pure functions of the facts.
#include "decisions.h"

#include "mail_store.h"
#include "settings.h"
#include "text_rules.h"

bool waiting_remote(const msg_header& rec) { return (rec.status & (MSG_HELD | MSG_FORWARDED)) == 0; }

Selection select_remote(const Settings& set, const msg_header& rec, bool journal_holds)
{
    if (set.unforward_all())
        return (rec.status & MSG_HELD) ? Selection::pass_over : Selection::unmark;
    if (!waiting_remote(rec))
        return Selection::pass_over;
    return journal_holds ? Selection::leave_to_journal : Selection::take_up;
}

namespace {

// left - a message left unmarked at STEP for CAUSE
RemoteDecision left(RemoteStep step, const std::string& cause)
{
    RemoteDecision d;
    d.step = step;
    d.cause = cause;
    return d;
}

}  // namespace

RemoteDecision decide_remote(const Settings& set, const RemoteFacts& facts)
{
    if (facts.msg_len >= 0 && text_end(facts.rec) > facts.msg_len)
        return left(RemoteStep::past_end, "message text past the end of " + set.msgname);
    if (facts.alias == AliasLookup::unreadable)
        return left(RemoteStep::alias_unreadable, "alias file " + set.alias_file + " unreadable");
    RemoteDecision d;
    d.dead_letter = facts.alias != AliasLookup::found;
    d.user = d.dead_letter ? "deadletter" : facts.alias_user;
    if (same_name_az(d.user, "NOFWD")) {
        d.step = RemoteStep::refuse;
        d.receipt = set.ret_rec;
        return d;
    }
    d.step = RemoteStep::forward;
    // Under no forwarding nothing is sent, so every name will do.
    if (set.no_forwarding())
        return d;
    if (!facts.name_taken || !facts.given_up.empty()) {
        d.step = RemoteStep::unsendable;
        d.cause = facts.given_up.empty() ? "network user name unusable" : facts.given_up;
        return d;
    }
    d.send = true;
    d.receipt = set.ret_rec;
    return d;
}

EntryDecision decide_entry(const Settings& set, const EntryFacts& facts)
{
    EntryDecision d;
    // Mail that can't be stored is never looked up.
    if (!facts.unfit && facts.user == UserCheck::unreadable) {
        d.step = EntryStep::list_unreadable;
        d.cause = "user list " + set.userfile_name + " unreadable";
        return d;
    }
    if (!facts.unfit && facts.user == UserCheck::listed)
        return d;
    // Automatic mail is never answered: that could start a loop of bounces.
    if (facts.automatic) {
        d.step = EntryStep::drop;
        return d;
    }
    d.step = EntryStep::bounce;
    d.send = !set.no_forwarding();
    if (d.send && !facts.sender_taken) {
        d.step = EntryStep::unbounceable;
        d.cause = "network sender name unusable";
    }
    return d;
}

bool report_due_to_mail(int transactions) { return transactions > 0; }
