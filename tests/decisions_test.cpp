// The gateway's decisions, in process and without files: what the
// remote-to-network pass does with a record and what the network-to-remote
// pass does with a mail, for every kind of fact, under the options that
// change them. The passes and the dry run both ask these functions.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decisions.h"
#include "mail_store.h"
#include "settings.h"

namespace {

// settings - the settings of a run with options word OPTIONS and "-r" when RECEIPTS
Settings settings(int16_t options, bool receipts)
{
    // Only these two fields are set; the others stay as Settings constructs them. Both values
    // reach the decision as arguments of the call, so a row can't change what the next one sees.
    Settings set;
    set.options = options;
    set.ret_rec = receipts;
    return set;
}

// record - a remote message with STATUS whose text of LEN bytes starts at OFFSET
msg_header record(uint8_t status, unsigned offset = 0, unsigned len = 5)
{
    msg_header rec;
    // msg_header has no default initialisers, so a local one starts with indeterminate bytes. The
    // clear has to come before the assignments below: it zeroes the texts and uninterpreted bytes,
    // and run later it would wipe the values just set.
    clear_msg_header(rec);
    rec.msg_num = 1;
    rec.status = status;
    // Offset and length are 16 bits wide in the record, so the casts keep only the low 16 bits:
    // 65536 would become 0. Rows built on this helper have to stay at or below 65535.
    rec.byte_offset = static_cast<uint16_t>(offset);
    rec.msg_len = static_cast<uint16_t>(len);
    return rec;
}

// The rows pin which fact wins when several apply. A held record is passed over even under -u2
// (status 0x82). Otherwise -u2 unmarks, whatever the journal holds. Without -u2 the forwarded mark
// is looked at before the journal, so a marked record that the journal also holds is passed over
// and not left to recovery.
TEST(Decisions, SelectionOfRecords)
{
    struct Row {
        const char* label;
        int16_t options;
        uint8_t status;
        bool journal_holds;
        Selection want;
    } rows[] = {
        {"a new message is taken up", 0, 0x00, false, Selection::take_up},
        {"a private one too", 0, MSG_PRIVATE, false, Selection::take_up},
        {"a forwarded one is passed over", 0, MSG_FORWARDED, false, Selection::pass_over},
        {"a held one is passed over", 0, MSG_HELD, false, Selection::pass_over},
        {"one the journal holds is left to recovery", 0, 0x00, true, Selection::leave_to_journal},
        {"a forwarded one the journal holds is passed over", 0, MSG_FORWARDED, true, Selection::pass_over},
        {"-u2 takes the mark off a forwarded one", OPT_UNFORWARD_ALL, MSG_FORWARDED, false, Selection::unmark},
        {"-u2 writes an unmarked one too", OPT_UNFORWARD_ALL, 0x00, false, Selection::unmark},
        {"-u2 passes a held one over", OPT_UNFORWARD_ALL, MSG_HELD | MSG_FORWARDED, false, Selection::pass_over},
        {"-u2 whatever the journal holds", OPT_UNFORWARD_ALL | OPT_NO_FORWARDING, MSG_FORWARDED, true,
         Selection::unmark},
    };
    // Receipts are off in every row: selection is tested on the options word, the status and the
    // journal alone.
    for (const Row& r : rows)
        EXPECT_EQ(r.want, select_remote(settings(r.options, false), record(r.status), r.journal_holds)) << r.label;
}

// Each row gives the facts of one unmarked message and the whole decision expected from them.
// Facts that would leave a message behind, a name the network can't take or a queue given up,
// count only when something is to be sent: under -u1 the same facts still give
// RemoteStep::forward, with send false.
TEST(Decisions, RemoteMessages)
{
    struct Row {
        const char* label;
        int16_t options;
        bool receipts;
        // Length of the message file, held against a text that covers bytes 0 to 4: 4 cuts it off,
        // 5 just holds it, and -1 stands for a length that isn't known, which must not count as
        // too short.
        long msg_len;
        AliasLookup alias;
        const char* alias_user;
        bool name_taken;
        // An empty text means the queue is usable; any other text is the reason it was given up,
        // and it comes back word for word as the cause when the message is left.
        const char* given_up;
        RemoteStep step;
        // For a dead letter the decision supplies this name itself, since the lookup gave none; a
        // refusal hands the alias back in the letter case it was found in.
        const char* user;
        // A receipt needs -r and a message that is either sent or refused. So -u1 drops it for a
        // forwarded message but keeps it for a refusal, and a message left for any cause gets
        // none.
        bool dead, send, receipt;
        // Empty for a message that is forwarded or refused, filled for one that is left where it
        // is.
        const char* cause;
    } rows[] = {
        {"an alias: sent to it", 0, false, 100, AliasLookup::found, "kim", true, "", RemoteStep::forward, "kim",
         false, true, false, ""},
        {"receipts on: answered", 0, true, 100, AliasLookup::found, "kim", true, "", RemoteStep::forward, "kim",
         false, true, true, ""},
        {"no alias: a dead letter", 0, true, 100, AliasLookup::not_found, "", true, "", RemoteStep::forward,
         "deadletter", true, true, true, ""},
        {"NOFWD in any case: refused", 0, false, 100, AliasLookup::found, "nofwd", true, "", RemoteStep::refuse,
         "nofwd", false, false, false, ""},
        {"a refusal is answered under -r", 0, true, 100, AliasLookup::found, "NOFWD", true, "", RemoteStep::refuse,
         "NOFWD", false, false, true, ""},
        {"a refusal is answered under -u1 too", OPT_NO_FORWARDING, true, 100, AliasLookup::found, "NOFWD", true, "",
         RemoteStep::refuse, "NOFWD", false, false, true, ""},
        {"-u1: marked, nothing sent, no receipt", OPT_NO_FORWARDING, true, 100, AliasLookup::found, "kim", true, "",
         RemoteStep::forward, "kim", false, false, false, ""},
        {"-u1: a name the network can't take is marked too", OPT_NO_FORWARDING, false, 100, AliasLookup::found,
         "k\"im", false, "", RemoteStep::forward, "k\"im", false, false, false, ""},
        {"-u1: a queue given up doesn't matter", OPT_NO_FORWARDING, false, 100, AliasLookup::found, "kim", true,
         "queue of \\\\MAILSRV in use", RemoteStep::forward, "kim", false, false, false, ""},
        {"a name the network can't take: left", 0, true, 100, AliasLookup::found, "k\"im", false, "",
         RemoteStep::unsendable, "k\"im", false, false, false, "network user name unusable"},
        {"a queue given up: left", 0, false, 100, AliasLookup::found, "kim", true, "queue of \\\\MAILSRV in use",
         RemoteStep::unsendable, "kim", false, false, false, "queue of \\\\MAILSRV in use"},
        {"an alias file that can't be read: left", 0, true, 100, AliasLookup::unreadable, "", true, "",
         RemoteStep::alias_unreadable, "", false, false, false, "alias file alias.dat unreadable"},
        {"a text past the message file's end: left", 0, true, 4, AliasLookup::found, "kim", true, "",
         RemoteStep::past_end, "", false, false, false, "message text past the end of pcplus.msg"},
        {"a text that ends at the file's end is whole", 0, false, 5, AliasLookup::found, "kim", true, "",
         RemoteStep::forward, "kim", false, true, false, ""},
        {"an unknown length is no reason to leave it", 0, false, -1, AliasLookup::found, "kim", true, "",
         RemoteStep::forward, "kim", false, true, false, ""},
    };
    for (const Row& r : rows) {
        RemoteFacts facts;
        // Offset 0 and length 5 by default, so the text ends at byte 5; the msg_len values in the
        // table depend on that.
        facts.rec = record(0x00);
        facts.msg_len = r.msg_len;
        facts.alias = r.alias;
        facts.alias_user = r.alias_user;
        facts.name_taken = r.name_taken;
        facts.given_up = r.given_up;
        RemoteDecision d = decide_remote(settings(r.options, r.receipts), facts);
        EXPECT_EQ(r.step, d.step) << r.label;
        // For these two steps the user is left open: the "" in their rows is a filler, not an
        // expectation.
        if (r.step != RemoteStep::past_end && r.step != RemoteStep::alias_unreadable) {
            EXPECT_EQ(r.user, d.user) << r.label;
        }
        EXPECT_EQ(r.dead, d.dead_letter) << r.label;
        EXPECT_EQ(r.send, d.send) << r.label;
        EXPECT_EQ(r.receipt, d.receipt) << r.label;
        EXPECT_EQ(r.cause, d.cause) << r.label;
    }
}

// The sender's name matters in one case only, when a bounce really has to go out: the user is
// unlisted and -u1 is off. A listed user gets the mail whatever the sender is called.
TEST(Decisions, NetworkMail)
{
    struct Row {
        const char* label;
        int16_t options;
        UserCheck user;
        bool sender_taken;
        EntryStep step;
        // True for the unbounceable mail as well, so it tells that a bounce is called for, not
        // that one can be made; callers need the step too.
        bool send;
        const char* cause;
    } rows[] = {
        {"a listed user: delivered", 0, UserCheck::listed, true, EntryStep::deliver, false, ""},
        {"delivered whatever the sender's name", 0, UserCheck::listed, false, EntryStep::deliver, false, ""},
        {"an unlisted user: bounced", 0, UserCheck::unlisted, true, EntryStep::bounce, true, ""},
        {"-u1: marked, no bounce sent", OPT_NO_FORWARDING, UserCheck::unlisted, true, EntryStep::bounce, false, ""},
        {"-u1: whatever the sender's name", OPT_NO_FORWARDING, UserCheck::unlisted, false, EntryStep::bounce, false,
         ""},
        {"a sender the network can't take: no bounce", 0, UserCheck::unlisted, false, EntryStep::unbounceable, true,
         "network sender name unusable"},
        {"a user list that can't be read: the mail stays", 0, UserCheck::unreadable, true,
         EntryStep::list_unreadable, false, "user list pcplus.usr unreadable"},
    };
    for (const Row& r : rows) {
        EntryFacts facts;
        facts.user = r.user;
        facts.sender_taken = r.sender_taken;
        // No row varies receipts here, so they are passed as off.
        EntryDecision d = decide_entry(settings(r.options, false), facts);
        EXPECT_EQ(r.step, d.step) << r.label;
        EXPECT_EQ(r.send, d.send) << r.label;
        EXPECT_EQ(r.cause, d.cause) << r.label;
    }
}

// 0 and 1 are the two sides of the limit: a single transfer is enough to have the report mailed.
TEST(Decisions, TheReportIsMailedOnlyWhenSomethingWasTransferred)
{
    EXPECT_FALSE(report_due_to_mail(0)) << "failures alone mail no report";
    EXPECT_TRUE(report_due_to_mail(1));
}

}  // namespace
