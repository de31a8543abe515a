// The retry file's pure pieces: its lines read with bounds, what a run's
// notes leave in it, and the lifetime's decisions at their edges.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decisions.h"
#include "retry_file.h"
#include "settings.h"
#include "testkit.h"

namespace {

TEST(RetryLine, ReadsOnlyLinesOfTheFile)
{
    struct Row {
        const char* label;
        std::string line;
        bool ok;
    };
    const std::vector<Row> rows = {
        {"a message", "m128 1797862029 3", true},
        {"a delivery with its identity", "q42 5 5c4d 534f 23957 28900", true},
        {"a bounce", "b7 0", true},
        {"no time", "m128", false},
        {"a kind of no item", "x1 5 1", false},
        {"a key without its number", "m 5 1", false},
        {"a time out of bounds", "m0 99999999999999999999 1", false},
        {"a time with a sign", "m0 -5 1", false},
        {"two blanks", "m0  5 1", false},
        {"a control byte", "m0 5 a\tb", false},
        {"a field too long", "m0 5 " + std::string(257, 'a'), false},
        {"too many fields", "m0 5 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", false},
    };
    for (const Row& r : rows) {
        RetryEntry e;
        EXPECT_EQ(parse_retry_line(r.line, e), r.ok) << r.label;
        if (r.ok) {
            EXPECT_EQ(retry_line(e), r.line + "\n") << r.label;
        }
    }
    EXPECT_EQ(retry_line(RetryEntry{"m0", {"a b"}, 5}), "") << "a field with a blank is never written";
}

// A run's notes against what the file held: failed items keep their first
// failure, moved ones go, unmet ones go only where the pass met every item.
TEST(RetryFile, WhatARunLeavesInIt)
{
    testkit::Scratch s;
    testkit::write_file(s.path("POSTGATE.RTY"), "m0 100 1\nm128 100 2\nq5 100 a b 1 2\nb6 100 c d 3 4\nm256 100 3\n");
    RetryFile f;
    std::string why;
    ASSERT_TRUE(f.open(s.path("pcplus.hdr"), 1000, why)) << why;
    EXPECT_EQ(f.waited("m0", {"1"}), 900);
    EXPECT_EQ(f.waited("m0", {"9"}), -1) << "another message under the same key";
    EXPECT_EQ(f.waited("m384", {"4"}), -1);
    f.failed("m0", {"1"});        // still waits: its first failure stays
    f.moved("m128");              // went
    f.failed("m256", {"7"});      // another message there now: begins afresh
    f.failed("m384", {"4"});      // new
    f.held("q5");                 // left to the journal
    f.covered('m');               // the scan met every record
    ASSERT_TRUE(f.save(why)) << why;
    EXPECT_EQ(testkit::read_file(s.path("POSTGATE.RTY")),
              "m0 100 1\nq5 100 a b 1 2\nb6 100 c d 3 4\nm256 1000 7\nm384 1000 4\n");
    RetryFile g;
    ASSERT_TRUE(g.open(s.path("pcplus.hdr"), 2000, why));
    g.covered('m');
    g.covered('q');
    g.covered('b');
    ASSERT_TRUE(g.save(why));
    EXPECT_FALSE(testkit::exists(s.path("POSTGATE.RTY"))) << "nothing waits: no file";
    EXPECT_FALSE(testkit::exists(s.path("POSTGATE.RTN")));
}

// Longer than the lifetime means strictly longer; 0 never gives up; a
// message past it is given up whatever else holds, a mail by the kind of
// item it waits as.
TEST(LifetimeDecisions, AtTheEdges)
{
    Settings set;
    const long long day = 86400;
    EXPECT_FALSE(past_lifetime(set, -1));
    EXPECT_FALSE(past_lifetime(set, 5 * day));
    EXPECT_TRUE(past_lifetime(set, 5 * day + 1));
    set.lifetime = 0;
    EXPECT_FALSE(past_lifetime(set, 1000 * day));
    set.lifetime = 5;

    RemoteFacts facts;
    facts.alias = AliasLookup::unreadable;
    facts.waited = 6 * day + 5;
    RemoteDecision d = decide_remote(set, facts);
    EXPECT_EQ(d.step, RemoteStep::expire);
    EXPECT_TRUE(d.receipt) << "whatever -r says";
    EXPECT_EQ(d.days, 6);
    facts.waited = 5 * day;
    EXPECT_EQ(decide_remote(set, facts).step, RemoteStep::alias_unreadable);

    struct Row {
        const char* label;
        UserCheck user;
        long long delivery, bounce;
        bool sender_taken;
        EntryStep want;
    };
    const std::vector<Row> rows = {
        {"stored mail past its lifetime", UserCheck::listed, 6 * day, -1, true, EntryStep::expire},
        {"its sender unusable", UserCheck::listed, 6 * day, -1, false, EntryStep::unreturnable},
        {"user list unreadable past it", UserCheck::unreadable, 6 * day, -1, true, EntryStep::expire},
        {"a delivery's age is no bounce's", UserCheck::unlisted, 6 * day, -1, true, EntryStep::bounce},
        {"a bounce past its lifetime", UserCheck::unlisted, -1, 6 * day, true, EntryStep::give_up},
        {"a bounce's age is no delivery's", UserCheck::listed, -1, 6 * day, true, EntryStep::deliver},
        {"within it", UserCheck::listed, 5 * day, -1, true, EntryStep::deliver},
    };
    for (const Row& r : rows) {
        EntryFacts f;
        f.user = r.user;
        f.delivery_waited = r.delivery;
        f.bounce_waited = r.bounce;
        f.sender_taken = r.sender_taken;
        EXPECT_EQ(decide_entry(set, f).step, r.want) << r.label;
    }
}

// On the office's mail system: automatic mail past the lifetime is
// dropped (never answered) with its days, and mail that can't be stored
// whatever its user is never returned as an expiry, only bounced or its
// bounce given up.
TEST(LifetimeDecisions, AutomaticAndUnfitMail)
{
    Settings set;
    const long long day = 86400;
    struct Row {
        const char* label;
        UserCheck user;
        bool unfit, automatic;
        long long delivery, bounce;
        EntryStep want;
        int days;
    };
    const std::vector<Row> rows = {
        {"automatic, stored past it: dropped", UserCheck::listed, false, true, 6 * day, -1, EntryStep::drop, 6},
        {"automatic, list unreadable past it", UserCheck::unreadable, false, true, 7 * day, -1, EntryStep::drop, 7},
        {"automatic, within it: delivered", UserCheck::listed, false, true, 5 * day, -1, EntryStep::deliver, 0},
        {"automatic, unlisted: dropped", UserCheck::unlisted, false, true, -1, -1, EntryStep::drop, 0},
        {"automatic, its bounce's age: still dropped", UserCheck::unlisted, false, true, -1, 6 * day,
         EntryStep::drop, 0},
        {"unfit with a delivery's age: bounced", UserCheck::listed, true, false, 6 * day, -1, EntryStep::bounce, 0},
        {"unfit, its bounce past it: given up", UserCheck::listed, true, false, -1, 6 * day, EntryStep::give_up, 6},
        {"unfit and automatic past it: dropped", UserCheck::listed, true, true, 6 * day, -1, EntryStep::drop, 0},
    };
    for (const Row& r : rows) {
        EntryFacts f;
        f.user = r.user;
        f.unfit = r.unfit;
        f.automatic = r.automatic;
        f.delivery_waited = r.delivery;
        f.bounce_waited = r.bounce;
        const EntryDecision d = decide_entry(set, f);
        EXPECT_EQ(d.step, r.want) << r.label;
        EXPECT_EQ(d.days, r.days) << r.label;
        EXPECT_EQ(d.send, r.want == EntryStep::bounce) << r.label;
    }
}

}  // namespace
