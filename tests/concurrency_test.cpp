// Concurrency: writers of the store that run at the same time, as cron and
// a remote user would make them. A `hostmail leave` loop runs while a
// gateway run delivers network mail, and five gateway runs are started
// together; each is repeated a fixed number of times. However the runs
// happen to overlap, the checker (office_check.h) then finds what one run
// after another would have left: a consistent store and every mail, every
// message and every receipt exactly once.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "office_check.h"
#include "testkit.h"

extern char** environ;

namespace {

constexpr int LEAVES = 150;
constexpr int NET_MAILS = 150;
constexpr int TOGETHER = 5;
#ifdef PG_SANITIZED
// Each run is several times slower under the sanitizers: fewer rounds.
constexpr int LEAVE_ROUNDS = 1;
constexpr int TOGETHER_ROUNDS = 5;
#else
constexpr int LEAVE_ROUNDS = 3;
constexpr int TOGETHER_ROUNDS = 20;
#endif

// environment - this process's environment with the entries of CHANGES
// ("NAME=value") in place of its own
std::vector<std::string> environment(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& c : changes)
            replaced = replaced || entry.compare(0, c.find('=') + 1, c, 0, c.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

// Started - gateway runs forked at once, each waiting on one pipe until
// release() closes it, so that they start together; their output goes to
// files in LOGS
class Started {
public:
    Started(const std::string& office, const std::string& logs, int count) : logs_(logs)
    {
        if (pipe(gate_) != 0)
            throw std::runtime_error("pipe failed");
        for (int i = 0; i < count; ++i)
            pids_.push_back(start(office, i));
        close(gate_[0]);
    }
    void release() { close(gate_[1]); }
    // wait - every run's exit status, or 128 + signal
    std::vector<int> wait()
    {
        std::vector<int> statuses;
        for (pid_t pid : pids_) {
            int st = 0;
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
            statuses.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        }
        return statuses;
    }
    std::string err(int i) const { return testkit::read_file(logs_ + "/err." + std::to_string(i)); }

private:
    pid_t start(const std::string& office, int i)
    {
        std::vector<std::string> env = environment(office_check::office_env(office, testkit::bin("")));
        std::vector<std::string> args = {testkit::bin("postgate")};
        for (const std::string& a : office_check::gateway_args())
            args.push_back(a);
        std::string out = logs_ + "/out." + std::to_string(i), err = logs_ + "/err." + std::to_string(i);
        pid_t pid = fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid > 0)
            return pid;
        close(gate_[1]);
        char byte;
        while (read(gate_[0], &byte, 1) < 0 && errno == EINTR) {
        }
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(office.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        for (std::string& v : env)
            envp.push_back(&v[0]);
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    std::string logs_;
    int gate_[2];
    std::vector<pid_t> pids_;
};

// leave_messages - the remote user Robin Hill leaves COUNT messages for
// Kim Lane, subjects "leave 1" on; each leave must succeed
void leave_messages(const std::string& office, int count)
{
    std::vector<std::string> env = office_check::office_env(office, testkit::bin(""));
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        testkit::Run r = testkit::run(testkit::bin("hostmail"), {"leave", "Robin Hill", "Kim Lane", "leave " + n},
                                      office, env, "Message " + n + " of the loop.\n");
        ASSERT_EQ(r.status, 0) << "leave " << n << ": " << r.err;
    }
}

// reference - the state that TEMPL comes to when the leaves come first and
// the gateway runs after them, one run after another
office_check::State reference(const std::string& templ, int leaves, const std::string& scratch)
{
    std::string dir = scratch + "/serial";
    office_check::copy_tree(templ, dir);
    leave_messages(dir, leaves);
    testkit::Run first = office_check::run_gateway(dir);
    testkit::Run second = office_check::run_gateway(dir);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    return office_check::read_state(dir);
}

}  // namespace

TEST(Concurrency, LeaveLoopDuringADeliveringRunLosesAndDoublesNothing)
{
    testkit::Scratch s;
    std::string templ = s.path("template");
    ASSERT_EQ(mkdir(templ.c_str(), 0700), 0);
    office_check::make_office(templ);
    office_check::add_network_mails(templ, NET_MAILS);
    office_check::State want = reference(templ, LEAVES, s.dir);
    for (int round = 1; round <= LEAVE_ROUNDS; ++round) {
        std::string dir = s.path("round" + std::to_string(round)), logs = dir + ".logs";
        office_check::copy_tree(templ, dir);
        ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
        Started run(dir, logs, 1);
        run.release();
        leave_messages(dir, LEAVES);
        std::vector<int> status = run.wait();
        EXPECT_EQ(status[0], 0) << "round " << round << ": " << run.err(0);
        testkit::Run after = office_check::run_gateway(dir);
        EXPECT_EQ(after.status, 0) << "round " << round << ": " << after.err;
        office_check::Verdict v = office_check::compare(office_check::read_state(dir), want, 1, 2);
        EXPECT_TRUE(v.clean()) << "round " << round << ":\n" << office_check::describe(v, 20);
    }
}

TEST(Concurrency, FiveRunsStartedTogetherMoveEveryMailOnce)
{
    testkit::Scratch s;
    std::string templ = s.path("template");
    ASSERT_EQ(mkdir(templ.c_str(), 0700), 0);
    office_check::make_office(templ);
    office_check::State want = reference(templ, 0, s.dir);
    int faulty = 0;
    for (int round = 1; round <= TOGETHER_ROUNDS; ++round) {
        std::string dir = s.path("round" + std::to_string(round)), logs = dir + ".logs";
        office_check::copy_tree(templ, dir);
        ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
        Started runs(dir, logs, TOGETHER);
        runs.release();
        std::vector<int> status = runs.wait();
        for (int i = 0; i < TOGETHER; ++i)
            EXPECT_EQ(status[i], 0) << "round " << round << ", run " << i + 1 << ": " << runs.err(i);
        office_check::Verdict v = office_check::compare(office_check::read_state(dir), want, 1, 1);
        if (!v.clean() && ++faulty <= 3)
            ADD_FAILURE() << "round " << round << ":\n" << office_check::describe(v, 20);
    }
    EXPECT_EQ(faulty, 0) << "rounds with a fault, of " << TOGETHER_ROUNDS;
}
