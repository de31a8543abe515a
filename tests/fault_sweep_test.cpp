// Crash and fault sweeps of the representative office (office_check.h):
// for each writing system call of a clean run, the gateway, or one of its
// `net` runs, is killed at that call, or the call fails with EIO or ENOSPC;
// a normal run follows, and the checker states that every mail and every
// notice is there exactly once, the store and the queue are consistent and
// no temporary file is left. A faulted run that ended with 0 must have
// done all its work: any failure shows in the exit status.
//
// Each sweep prints a line of numbers; PG_SWEEP_POINTS=all tries every
// point, and fault_sweep.h tells how to look into one.
#include <algorithm>
#include <cstdio>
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
                                           SweepCase{"EnospcInNet", Victim::net, fault_sweep::error("ENOSPC")}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.label); });
