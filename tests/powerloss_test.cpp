// Power cuts: a run of the representative office is recorded with strace
// (the gateway and every `net` it starts) and every state that the disk
// may hold after a cut is rebuilt under two models, ext4 (data=ordered)
// and the POSIX minimum (powerloss.h says what each makes durable). The
// gateway runs again on a deterministic sample of the states, for each of
// the four option sets, and the office checker states that every remote
// message is queued once, every network mail stored or bounced once,
// every receipt there once, nothing lost and no temporary file left.
// The same is done on the office whose network is the office's mail
// system (a fake sendmail that keeps its hand-offs on disk, and a
// Maildir): every hand-off there, a copy sent again only byte for byte,
// every Maildir mail stored or bounced once and gone from the Maildir.
// PG_POWERLOSS_STATES=all tries every state.
//
// First, the models themselves on small hand-made sequences of operations.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_sweep.h"
#include "powerloss.h"
#include "testkit.h"

using powerloss::Image;
using powerloss::Model;
using powerloss::Op;

namespace {

Op op(Op::Kind kind, const std::string& path, int inode, const std::string& bytes = "", long long at = 0)
{
    Op o;
    o.kind = kind;
    o.path = path;
    o.inode = inode;
    o.bytes = bytes;
    o.at = at;
    o.who = "test";
    o.call = "call";
    return o;
}

Op rename_op(const std::string& from, const std::string& to, int inode)
{
    Op o = op(Op::rename, from, inode);
    o.to = to;
    return o;
}

Op folder_sync(const std::string& folder) { return op(Op::sync, folder, -1); }

// A server folder with a queue file (inode 0, one slot) and a spool folder.
Image server()
{
    Image im;
    im.folders = {"srv", "srv/MAIL"};
    im.names["srv/QUEUE"] = 0;
    im.data[0] = "-";
    return im;
}

// reachable - whether every folder above NAME stands in IM
bool reachable(const Image& im, const std::string& name)
{
    for (size_t slash = name.rfind('/'); slash != std::string::npos && slash > 0; slash = name.rfind('/', slash - 1))
        if (im.folders.count(name.substr(0, slash)) == 0)
            return false;
    return true;
}

// listing - what a state shows, one "name=bytes" per file, in name order
std::string listing(const Image& im)
{
    std::string s;
    for (const auto& [name, inode] : im.names)
        if (reachable(im, name))
            s += (s.empty() ? "" : " ") + name + "=" + im.data.at(inode);
    return s;
}

std::set<std::string> listings(const Image& snapshot, const std::vector<Op>& ops, Model m)
{
    std::set<std::string> all;
    for (const powerloss::CrashState& st : powerloss::crash_states(snapshot, ops, m))
        all.insert(listing(powerloss::rebuild(snapshot, ops, st)));
    return all;
}

// The way a spool file and its queue slot are written: the spool file
// made, written and synced, then the slot written and synced. FOLDER_SYNCED
// adds the sync of the spool folder after the spool file's own.
std::vector<Op> spool_then_slot(bool folder_synced)
{
    std::vector<Op> ops = {op(Op::create, "srv/MAIL/1.SPL", 1), op(Op::write, "srv/MAIL/1.SPL", 1, "text"),
                           op(Op::sync, "srv/MAIL/1.SPL", 1)};
    if (folder_synced)
        ops.push_back(folder_sync("srv/MAIL"));
    ops.push_back(op(Op::write, "srv/QUEUE", 0, "1"));
    ops.push_back(op(Op::sync, "srv/QUEUE", 0));
    return ops;
}

bool slot_without_spool(const std::set<std::string>& states)
{
    return std::any_of(states.begin(), states.end(), [](const std::string& s) {
        return s.find("srv/QUEUE=1") != std::string::npos && s.find("1.SPL") == std::string::npos;
    });
}

}  // namespace

// ext4 commits a new name with the next fsync of any file, so the synced
// slot always finds its spool file; the POSIX minimum can keep the slot
// and lose the name until the spool folder itself is synced.
TEST(PowerLossModel, SlotWithoutItsSpoolFileOnlyWhereTheFolderIsNotSynced)
{
    struct Case {
        Model model;
        bool folder_synced;
        bool can_lose_spool;
    };
    for (const Case& c : {Case{Model::ext4, false, false}, Case{Model::posix, false, true},
                          Case{Model::posix, true, false}, Case{Model::ext4, true, false}}) {
        std::set<std::string> states = listings(server(), spool_then_slot(c.folder_synced), c.model);
        EXPECT_EQ(slot_without_spool(states), c.can_lose_spool)
            << powerloss::model_name(c.model) << (c.folder_synced ? " with" : " without") << " the folder sync";
        // Whatever the model, the end of the run is one of the states, and
        // so is the office as it was.
        EXPECT_TRUE(states.count("srv/MAIL/1.SPL=text srv/QUEUE=1")) << powerloss::model_name(c.model);
        EXPECT_TRUE(states.count("srv/QUEUE=-")) << powerloss::model_name(c.model);
    }
}

// The states of one point: of three volatile writes to one file, none
// kept, each prefix in program order, and each one alone lost with the
// later ones kept; no other subset, and identical states once.
TEST(PowerLossModel, VolatileOperationsAreKeptAsNoneEachPrefixAndAllButOne)
{
    Image im;
    im.names["f"] = 0;
    im.data[0] = "...";
    std::vector<Op> ops = {op(Op::write, "f", 0, "a", 0), op(Op::write, "f", 0, "b", 1), op(Op::write, "f", 0, "c", 2)};
    std::set<std::string> want = {"f=...", "f=a..", "f=ab.", "f=abc", "f=.b.", "f=.bc", "f=a.c"};
    EXPECT_EQ(listings(im, ops, Model::posix), want);
    EXPECT_EQ(powerloss::crash_states(im, ops, Model::posix).size(), want.size());
    // A sync of the file makes them stand: after it, only "abc" and what came before.
    ops.push_back(op(Op::sync, "f", 0));
    ops.push_back(op(Op::write, "f", 0, "d", 3));
    std::set<std::string> synced = listings(im, ops, Model::ext4);
    EXPECT_TRUE(synced.count("f=abcd"));
    EXPECT_TRUE(synced.count("f=abc"));
    EXPECT_EQ(synced.size(), want.size() + 1);
}

// A rename over a file: under ext4 any later fsync commits it; under the
// POSIX minimum only its folder's, so a sync of another file leaves both
// the old and the new content possible.
TEST(PowerLossModel, RenameIsDurableWithAnyFsyncOnExt4AndWithItsFolderOnPosix)
{
    Image im;
    im.folders = {"d"};
    im.names["d/SEQ"] = 0;
    im.data[0] = "4";
    im.names["d/other"] = 1;
    im.data[1] = "";
    std::vector<Op> ops = {op(Op::create, "d/SEQ.NEW", 2), op(Op::write, "d/SEQ.NEW", 2, "5"),
                           op(Op::sync, "d/SEQ.NEW", 2), rename_op("d/SEQ.NEW", "d/SEQ", 2),
                           op(Op::sync, "d/other", 1), op(Op::write, "d/other", 1, "x"), op(Op::sync, "d/other", 1)};
    auto old_seq_at_end = [&](Model m) {
        std::vector<size_t> by = powerloss::durable_by(ops, m);
        return by[3] >= ops.size();
    };
    EXPECT_FALSE(old_seq_at_end(Model::ext4));
    EXPECT_TRUE(old_seq_at_end(Model::posix));
    EXPECT_TRUE(listings(im, ops, Model::posix).count("d/SEQ=4 d/other=x"));
    EXPECT_FALSE(listings(im, ops, Model::ext4).count("d/SEQ=4 d/other=x"));
    ops.push_back(folder_sync("d"));
    EXPECT_EQ(powerloss::durable_by(ops, Model::posix)[3], ops.size() - 1);
}

// The replay of a trace follows descriptors as the kernel does: a shell
// that redirects (dup2), appends, forks a subshell, starts mv and rm, makes
// a folder and writes through an inherited descriptor leaves exactly the
// files that the replay of its trace comes to.
TEST(PowerLossTrace, ReplayOfARecordedShellComesToTheFilesItLeft)
{
    ASSERT_FALSE(fault_sweep::strace_path().empty()) << "strace is not installed";
    testkit::Scratch s;
    std::string dir = s.path("office");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    testkit::write_file(dir + "/old", "0123456789");
    testkit::write_file(dir + "/gone", "x");
    Image before = powerloss::read_image(dir);
    std::string script = "printf abc > new; printf de >> new; (printf f >> new); mv new old; mkdir sub; "
                         "printf xyz > sub/y; exec 3<> sub/y; printf Q >&3; sh -c 'printf R >&3'; "
                         "printf 12 | dd of=old bs=1 seek=8 conv=notrunc 2>/dev/null; rm gone";
    testkit::Options opts;
    opts.under(powerloss::strace_words(s.path("trace")));
    testkit::Run r = testkit::run("/bin/sh", {"-c", script}, dir, opts);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Op> ops = powerloss::parse_trace(testkit::read_file(s.path("trace")), dir, before);
    Image replayed = powerloss::rebuild(before, ops, {ops.size(), {}});
    Image after = powerloss::read_image(dir);
    EXPECT_EQ(powerloss::same_files(replayed, after), "");
    EXPECT_EQ(listing(after), "old=abcdef" + std::string(2, '\0') + "12 sub/y=QRz");
    std::set<Op::Kind> kinds;
    for (const Op& o : ops)
        kinds.insert(o.kind);
    EXPECT_EQ(kinds, (std::set<Op::Kind>{Op::create, Op::write, Op::rename, Op::mkdir, Op::unlink}));
}

// The gateway on the power-cut states of one option set.
class PowerLoss : public testing::TestWithParam<std::vector<std::string>> {};

namespace {

// expect_clean - every model's states of one sweep without a fault
void expect_clean(const std::vector<powerloss::Tally>& tallies)
{
    for (const powerloss::Tally& t : tallies) {
        std::printf("%s\n", t.summary().c_str());
        std::string faults;
        for (size_t i = 0; i < t.faults.size() && i < 6; ++i)
            faults += t.faults[i];
        if (t.faults.size() > 6)
            faults += "  (" + std::to_string(t.faults.size() - 6) + " more faulty states)\n";
        EXPECT_TRUE(t.clean()) << t.summary() << "\n" << faults;
    }
}

}  // namespace

TEST_P(PowerLoss, EveryMailExactlyOnceAfterACutUnderBothModels) { expect_clean(powerloss::sweep(GetParam())); }

TEST_P(PowerLoss, EveryMailExactlyOnceOnTheMailSystemAfterACut)
{
    expect_clean(powerloss::sweep(GetParam(), powerloss::MAIL_SYSTEM_OFFICE));
}

INSTANTIATE_TEST_SUITE_P(Options, PowerLoss,
                         testing::Values(std::vector<std::string>{"-q"}, std::vector<std::string>{"-q", "-n"},
                                         std::vector<std::string>{"-q", "-r"},
                                         std::vector<std::string>{"-q", "-r", "-n"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& info) {
                             std::string name;
                             for (const std::string& a : info.param)
                                 name += a.substr(1);
                             return name;
                         });
