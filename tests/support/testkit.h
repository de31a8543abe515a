// testkit - what the end-to-end tests share: scratch folders, running the
// built programs with a chosen environment, reading and writing files, a
// network root with a login, and a fake `net` that records its calls.
#pragma once

#include <string>
#include <vector>

namespace testkit {

// bin - path of a built program ("postgate", "net", "rollcall", "hostmail")
std::string bin(const std::string& program);

// Scratch - a fresh folder, removed with everything in it afterwards
struct Scratch {
    std::string dir;
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

struct Run {
    int status = -1;   // exit status, or 128 + signal
    std::string out;   // standard output
    std::string err;   // standard error
};

// run - run EXE with ARGS in CWD. ENV entries "NAME=value" set a variable,
// "NAME" alone removes it; the rest of the test's environment passes on.
// INPUT is given on standard input.
Run run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
        const std::vector<std::string>& env = {}, const std::string& input = "");

// frozen_clock_env - environment entries that stop the clock of a run at
// WHEN ("2026-12-21 14:07:09", UTC), for run() or a wrapper such as prlimit
std::vector<std::string> frozen_clock_env(const std::string& when);

// run_at - the same under a frozen clock, WHEN as "2026-12-21 14:07:09"
Run run_at(const std::string& when, const std::string& exe, const std::vector<std::string>& args,
           const std::string& cwd, const std::vector<std::string>& env = {}, const std::string& input = "");

std::string read_file(const std::string& path);          // whole file; fails the test when missing
bool exists(const std::string& path);
void write_file(const std::string& path, const std::string& data);
std::vector<std::string> list_dir(const std::string& dir);   // names, sorted, no "." or ".."

// Office - a scratch folder holding a network root "lan" in which this
// machine is logged in to SERVER as USER, and a folder "fakebin" for a
// fake net. env() gives LANTASTIC_ROOT and a PATH of fakebin (when a fake
// is installed) or the built programs' folder, then /usr/bin:/bin.
struct Office : Scratch {
    std::string root;      // the network root
    std::string fakebin;   // where install_fake_net puts its script
    bool fake = false;
    explicit Office(const std::string& server = "MAILSRV", const std::string& user = "SYSOP");
    std::vector<std::string> env() const;
    // install_fake_net - a net that appends its one argument as a line to
    // fakebin/net.log, copies the file it names to fakebin/net-file.N (N the
    // call's number from 1) and exits with $FAKE_NET_STATUS (default 0),
    // or with 3 when the addressee is one of the words of $FAKE_NET_FAIL
    void install_fake_net();
    std::string net_log() const;                 // fakebin/net.log, "" when none
    std::string net_file(int n) const;           // the copy made by call N
};

// hexdump-free comparison helper: shows control bytes as \r, \n, \xNN
std::string visible(const std::string& bytes);

}  // namespace testkit
