// Crash and fault sweeps of the representative office (office_check.h):
// for each writing system call of a clean run, the gateway, or one of its
// `net` runs, is killed at that call, or the call fails with EIO or ENOSPC;
// a normal run follows, and the checker states that every mail and every
// notice is there exactly once, the store and the queue are consistent and
// no temporary file is left. A faulted run that ended with 0 must have
// done all its work or told what went wrong in its report, and one that
// ended with 75 says so on standard error. SIGTERM at a sample of the calls
// must end the run by it with its temporary files removed. `hostmail
// leave` is swept alone: killed or failing, it stores its message once or
// not at all.
//
// Each sweep prints a line of numbers; PG_SWEEP_POINTS=all tries every
// point, and fault_sweep.h tells how to look into one.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_sweep.h"
#include "office_check.h"
#include "testkit.h"

using fault_sweep::Fault;
using fault_sweep::Victim;

namespace {

// mails - the state's mails and messages, said shortly, once per copy, sorted
std::vector<std::string> mails(const office_check::State& s)
{
    std::vector<std::string> list;
    for (const auto& [key, count] : s.mail)
        for (int i = 0; i < count; ++i)
            list.push_back(s.what.at(key));
    std::sort(list.begin(), list.end());
    return list;
}

std::string lines(const std::vector<std::string>& list)
{
    std::string s;
    for (const std::string& l : list)
        s += "  " + l + "\n";
    return s;
}

}  // namespace

// The reference of every sweep: one clean run of the office moves each mail
// once, answers each remote message with one receipt, bounces the mail for
// Chris Doe once and mails one report.
TEST(FaultSweep, CleanRunMovesEveryMailOfTheOfficeOnce)
{
    testkit::Scratch s;
    std::string dir = s.path("office");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    office_check::make_office(dir);
    testkit::Run r = office_check::run_gateway(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    office_check::State got = office_check::read_state(dir);
    std::vector<std::string> want = {
        "message 0x80 from Pat Field to Kim Lane \"Lunch on Friday\" (Kim, are we still on for lunch?)",
        "message 0x81 from Robin Hill to SYSOP \"Password reset\" (Please reset my password.)",
        "message 0x80 from Pat Field to Junk Mailer \"Win a prize\" (You have won a prize!)",
        "message 0x80 from Robin Hill to Jo Nobody \"Anyone there?\" (Is anybody reading this?)",
        "message 0x80 from Pat Field to Lee Ray \"Minutes\" (The minutes of Monday's meeting.)",
        "message 0x80 from POSTGATE to Pat Field \"Mail Forwarding\" (Your mail message to \"Kim Lane\" "
        "regarding \"Lunch on Friday\" was forwarded)",
        "message 0x81 from POSTGATE to Robin Hill \"Mail Forwarding\" (Your mail message to \"SYSOP\" "
        "regarding \"Password reset\" was forwarded)",
        "message 0x80 from POSTGATE to Pat Field \"Mail Forwarding\" (Your mail message to \"Junk Mailer\" "
        "regarding \"Win a prize\" was not forwarded)",
        "message 0x80 from POSTGATE to Robin Hill \"Mail Forwarding\" (Your mail message to \"Jo Nobody\" "
        "regarding \"Anyone there?\" was forwarded)",
        "message 0x80 from POSTGATE to Pat Field \"Mail Forwarding\" (Your mail message to \"Lee Ray\" "
        "regarding \"Minutes\" was forwarded)",
        "message 0x80 from kim to PAT FIELD \"Re: Lunch on Friday\" (Yes, Friday at one.)",
        "message 0x81 from kim to ROBIN HILL \"Your password\" (It is reset.)",
        "queue entry to deadletter \"To Procomm User: Jo Nobody\" ( To: Jo Nobody)",
        "queue entry to kim \"Mail Address Error\" (POSTGATE: Could not forward your mail to remote user \"Chris Doe\")",
        "queue entry to kim \"To Procomm User: Kim Lane\" ( To: Kim Lane)",
        "queue entry to lee \"To Procomm User: Lee Ray\" ( To: Lee Ray)",
        "queue entry to sysop \"To Procomm User: SYSOP\" ( To: SYSOP)",
        "queue entry to sysop \"for Chris\" (#remote!n!Chris Doe!Hello!)",
        "queue entry to sysop \"printer\" (Lee, the printer is fixed.)",
    };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines(mails(got)), lines(want));
    EXPECT_EQ(got.reports, 1);
    EXPECT_TRUE(got.broken.empty()) << got.broken.front();
    EXPECT_TRUE(got.temp_files.empty());
}

// The checker itself: each kind of fault planted in the office after a
// clean run is found, and counted where it belongs.
TEST(FaultSweep, CheckerFindsEachKindOfFaultPlantedAfterACleanRun)
{
    testkit::Scratch s;
    std::string templ = s.path("template");
    ASSERT_EQ(mkdir(templ.c_str(), 0700), 0);
    office_check::make_office(templ);
    ASSERT_EQ(office_check::run_gateway(templ).status, 0);
    office_check::State want = office_check::read_state(templ);
    const std::string queue = "/lan/MAILSRV/QUEUE";
    // first_slot_of - the offset of the first queue entry whose bytes hold TEXT
    auto first_slot_of = [](const std::string& q, const std::string& text) { return q.find(text) / 162 * 162; };
    struct Plant {
        const char* label;
        std::function<void(const std::string& dir)> plant;
        int lost, doubled, wrong, broken, temp_left;
    };
    std::vector<Plant> plants = {
        {"nothing planted", [](const std::string&) {}, 0, 0, 0, 0, 0},
        {"a forwarded mail queued twice",
         [&](const std::string& dir) {
             std::string q = testkit::read_file(dir + queue);
             std::string entry = q.substr(first_slot_of(q, "To Procomm User: Kim Lane"), 162);
             entry[9] = '\x77';   // a sequence number of its own
             testkit::write_file(dir + queue, q + entry);
         },
         0, 1, 0, 0, 0},
        {"the bounce's entry cleared",
         [&](const std::string& dir) {
             std::string q = testkit::read_file(dir + queue);
             q.replace(first_slot_of(q, "Mail Address Error"), 162, std::string(162, '\0'));
             testkit::write_file(dir + queue, q);
         },
         1, 0, 0, 0, 0},
        {"a receipt's text changed",
         [](const std::string& dir) {
             std::string m = testkit::read_file(dir + "/pcplus.msg");
             m[m.find("was forwarded")] = 'W';
             testkit::write_file(dir + "/pcplus.msg", m);
         },
         1, 0, 1, 0, 0},
        {"a header file cut short",
         [](const std::string& dir) {
             std::string h = testkit::read_file(dir + "/pcplus.hdr");
             testkit::write_file(dir + "/pcplus.hdr", h + "x");
         },
         0, 0, 0, 1, 0},
        {"a message number repeated",
         [](const std::string& dir) {
             std::string h = testkit::read_file(dir + "/pcplus.hdr");
             h[128 * 3] = h[128 * 2];
             testkit::write_file(dir + "/pcplus.hdr", h);
         },
         0, 0, 0, 1, 0},
        {"a forwarded mail's spool file removed",
         [&](const std::string& dir) {
             std::string q = testkit::read_file(dir + queue);
             std::string name = q.substr(first_slot_of(q, "To Procomm User: Kim Lane") + 13, 48);
             name = name.substr(0, name.find('\0'));
             std::replace(name.begin(), name.end(), '\\', '/');
             ASSERT_EQ(unlink((dir + "/lan/MAILSRV" + name).c_str()), 0) << name;
         },
         1, 0, 0, 1, 0},
        {"a temporary file left",
         [](const std::string& dir) { testkit::write_file(dir + "/PGABCDEF.TMP", ""); }, 0, 0, 0, 0, 1},
    };
    for (const Plant& p : plants) {
        std::string dir = s.path(std::string("office-") + std::to_string(&p - plants.data()));
        office_check::copy_tree(templ, dir);
        p.plant(dir);
        office_check::Verdict v = office_check::compare(office_check::read_state(dir), want, 1, 1);
        std::string got = std::to_string(v.lost) + " lost, " + std::to_string(v.doubled) + " doubled, " +
                          std::to_string(v.wrong) + " wrong, " + std::to_string(v.broken) + " broken, " +
                          std::to_string(v.temp_left) + " temporary";
        std::string wanted = std::to_string(p.lost) + " lost, " + std::to_string(p.doubled) + " doubled, " +
                             std::to_string(p.wrong) + " wrong, " + std::to_string(p.broken) + " broken, " +
                             std::to_string(p.temp_left) + " temporary";
        EXPECT_EQ(got, wanted) << p.label << "\n" << office_check::describe(v);
    }
}

// A run that finishes a killed run's work may itself be killed anywhere;
// the run after it still leaves every mail exactly once.
TEST(FaultSweep, ARunKilledWhileItFinishesAKilledRunsWorkLeavesNothingUndone)
{
    fault_sweep::Result res = fault_sweep::sweep_recovery();
    std::printf("%s\n", res.summary().c_str());
    std::string faults;
    for (size_t i = 0; i < res.faults.size() && i < 12; ++i)
        faults += res.faults[i];
    EXPECT_TRUE(res.clean()) << res.summary() << "\n" << faults;
}

struct SweepCase {
    const char* label;
    Victim victim;
    Fault fault;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.label; }

class Sweep : public ::testing::TestWithParam<SweepCase> {};

// Every point of the sweep (or its sample): 0 lost, 0 doubled, 0 wrong,
// 0 silent, and nothing else amiss.
TEST_P(Sweep, EveryMailExactlyOnceAndNoFailureSilent)
{
    const SweepCase& c = GetParam();
    fault_sweep::Result res = fault_sweep::sweep(c.victim, c.fault);
    std::printf("%s\n", res.summary().c_str());
    std::string faults;
    for (size_t i = 0; i < res.faults.size() && i < 12; ++i)
        faults += res.faults[i];
    if (res.faults.size() > 12)
        faults += "  (" + std::to_string(res.faults.size() - 12) + " more faulty points)\n";
    EXPECT_TRUE(res.clean()) << res.summary() << "\n" << faults;
}

INSTANTIATE_TEST_SUITE_P(FaultSweep, Sweep,
                         ::testing::Values(SweepCase{"KillPostgate", Victim::gateway, fault_sweep::kill()},
                                           SweepCase{"KillNet", Victim::net, fault_sweep::kill()},
                                           SweepCase{"TermPostgate", Victim::gateway, fault_sweep::term()},
                                           SweepCase{"EioInPostgate", Victim::gateway, fault_sweep::error("EIO")},
                                           SweepCase{"EioInNet", Victim::net, fault_sweep::error("EIO")},
                                           SweepCase{"EnospcInPostgate", Victim::gateway, fault_sweep::error("ENOSPC")},
                                           SweepCase{"EnospcInNet", Victim::net, fault_sweep::error("ENOSPC")},
                                           SweepCase{"KillLeave", Victim::leave, fault_sweep::kill()},
                                           SweepCase{"EioInLeave", Victim::leave, fault_sweep::error("EIO")},
                                           SweepCase{"EnospcInLeave", Victim::leave, fault_sweep::error("ENOSPC")}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.label); });
