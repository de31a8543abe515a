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

bool past_lifetime(const Settings& set, long long waited)
{
    return set.lifetime > 0 && waited > set.lifetime * SECONDS_PER_DAY;
}

RemoteDecision decide_remote(const Settings& set, const RemoteFacts& facts)
{
    // Past its lifetime a message is not tried again: its sender is told
    // whatever "-r" says, so that nothing waits for ever.
    if (past_lifetime(set, facts.waited)) {
        RemoteDecision d;
        d.step = RemoteStep::expire;
        d.receipt = true;
        d.days = days_waited(facts.waited);
        return d;
    }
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

namespace {

// returned - the decision on a mail that no run could store for longer
// than the lifetime: mailed back to its sender, unless its name can't be
// used; automatic mail is removed unanswered instead, as it is when it
// can't be stored for its user
EntryDecision returned(const Settings& set, const EntryFacts& facts)
{
    EntryDecision d;
    d.days = days_waited(facts.delivery_waited);
    if (facts.automatic) {
        d.step = EntryStep::drop;
        return d;
    }
    d.step = EntryStep::expire;
    d.send = !set.no_forwarding();
    if (d.send && !facts.sender_taken) {
        d.step = EntryStep::unreturnable;
        d.cause = "network sender name unusable";
    }
    return d;
}

}  // namespace

EntryDecision decide_entry(const Settings& set, const EntryFacts& facts)
{
    EntryDecision d;
    // A mail that no run could store for longer than the lifetime is
    // not tried again (also when the user list can't be read). Mail that
    // can't be stored whatever its user is never tried, nor looked up.
    if (!facts.unfit && facts.user != UserCheck::unlisted && past_lifetime(set, facts.delivery_waited))
        return returned(set, facts);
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
    // A bounce that could not be mailed for longer than the lifetime is
    // given up: only the "#" is written.
    if (past_lifetime(set, facts.bounce_waited)) {
        d.step = EntryStep::give_up;
        d.days = days_waited(facts.bounce_waited);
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
