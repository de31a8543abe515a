// fault_sweep - the strace-driven crash and fault sweeps; see fault_sweep.h.
#include "fault_sweep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "office_check.h"
#include "testkit.h"

using office_check::State;
using office_check::Verdict;
using testkit::Run;

namespace fault_sweep {

namespace {

// The calls that change something: files made, written, synced, renamed,
// removed, locked and closed, and a `net` started and waited for. Killing
// the gateway at wait4 leaves its `net` running on: a send whose outcome
// the gateway never learnt.
const std::vector<std::string> WRITING_CALLS = {
    "openat", "creat",  "write",     "pwrite64", "writev",  "pwritev", "pwritev2", "fsync",  "fdatasync",
    "sync_file_range", "ftruncate", "rename", "renameat", "renameat2", "unlink", "unlinkat", "mkdir",
    "mkdirat", "link", "linkat", "symlink", "symlinkat", "flock", "close", "clone", "clone3", "vfork",
    "fork", "wait4"};
// Read errors are faults of their own (an alias file or a user list that
// can't be read); EIO sweeps try them too.
const std::vector<std::string> READING_CALLS = {"read", "pread64", "readv", "preadv"};

#ifdef PG_SANITIZED
// Under the sanitizers each run is several times slower: a small sample.
constexpr size_t DEFAULT_BUDGET = 30;
#else
constexpr size_t DEFAULT_BUDGET = 400;
#endif

struct Point {
    int call = 0;   // 0: the gateway; K: its K-th net run
    std::string kind;
    int n = 0;      // the N-th call of that kind in that process
};

std::string point_name(const Point& p)
{
    std::string who = p.call == 0 ? "postgate" : "net run " + std::to_string(p.call);
    return p.kind + " #" + std::to_string(p.n) + " of " + who;
}

// kinds_for - the calls that FAULT is tried at. Error sweeps leave out
// wait4, which fails only for a caller's own mistake, and close: a close
// that fails still frees its descriptor and its locks, but a close that
// strace fails keeps them, which no machine does.
std::vector<std::string> kinds_for(const Fault& fault)
{
    std::vector<std::string> kinds;
    for (const std::string& k : WRITING_CALLS)
        if (fault.name == "kill" || fault.name == "TERM" || (k != "wait4" && k != "close"))
            kinds.push_back(k);
    if (fault.name == "TERM")
        kinds.erase(std::remove(kinds.begin(), kinds.end(), "wait4"), kinds.end());
    if (fault.name == "EIO")
        kinds.insert(kinds.end(), READING_CALLS.begin(), READING_CALLS.end());
    return kinds;
}

std::string join(const std::vector<std::string>& words, const char* sep)
{
    std::string s;
    for (const std::string& w : words)
        s += (s.empty() ? "" : sep) + w;
    return s;
}

// Calls - the calls of each kind in one process, and those of them that
// are no call of the program's own (not_ours): loading the tests' clock
// library (a fault there leaves the program running on the real clock,
// which only the test would notice) and a sanitizer's probes of memory
struct Calls {
    std::map<std::string, int> counts;
    std::set<std::pair<std::string, int>> not_ours;
};

// count_calls - the calls in one strace output file
Calls count_calls(const std::string& trace_file)
{
    Calls calls;
    std::ifstream in(trace_file);
    std::string line;
    bool loading_clock = false;
    std::string probe;   // "write(FD," of the pipe a sanitizer probes memory with
    static const std::regex pipe_made(R"re(^pipe2\(\[\d+, (\d+)\])re");
    while (std::getline(in, line)) {
        size_t paren = line.find('(');
        if (paren == std::string::npos || paren == 0)
            continue;
        std::string name = line.substr(0, paren);
        if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
            continue;
        int n = ++calls.counts[name];
        std::smatch m;
        if (std::regex_search(line, m, pipe_made))
            probe = "write(" + m[1].str() + ",";
        if (name == "openat" && line.find("fixed_clock") != std::string::npos)
            loading_clock = true;
        // The sanitizers' runtime tells whether memory can be read by
        // writing it into a pipe of its own: no call of the program's.
        if (loading_clock || (!probe.empty() && line.rfind(probe, 0) == 0))
            calls.not_ours.insert({name, n});
        if (name == "close")
            loading_clock = false;
    }
    return calls;
}

// install_net_wrapper - a `net` first on PATH in the office's fakebin that
// runs the real one, under strace for the run that the environment picks:
// SWEEP_NET_COUNT=1 traces every run into fakebin/trace.K; SWEEP_NET_CALL=K
// injects SWEEP_NET_INJECT into call SWEEP_NET_WHEN of kind SWEEP_NET_KIND
std::string install_net_wrapper(const std::string& dir, const std::vector<std::string>& kinds)
{
    std::string fakebin = dir + "/fakebin";
    mkdir(fakebin.c_str(), 0755);
    std::string real = testkit::bin("net"), strace = strace_path();
    std::string script = "#!/bin/sh\n"
                         "d=$(dirname \"$0\")\n"
                         "n=$(( $(cat \"$d/calls\" 2>/dev/null || echo 0) + 1 ))\n"
                         "echo \"$n\" > \"$d/calls\"\n"
                         "if [ -n \"$SWEEP_NET_COUNT\" ]; then\n"
                         "  ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" exec " + strace + " -o \"$d/trace.$n\" -e trace=" + join(kinds, ",") + " " + real +
                         " \"$@\"\n"
                         "fi\n"
                         "if [ \"$n\" = \"$SWEEP_NET_CALL\" ]; then\n"
                         "  ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" exec " + strace + " -o /dev/null -e trace=\"$SWEEP_NET_KIND\" "
                         "-e inject=\"$SWEEP_NET_KIND:$SWEEP_NET_INJECT:when=$SWEEP_NET_WHEN\" " + real + " \"$@\"\n"
                         "fi\n"
                         "exec " + real + " \"$@\"\n";
    testkit::write_file(fakebin + "/net", script);
    chmod((fakebin + "/net").c_str(), 0755);
    return fakebin;
}

// remove_net_wrapper - the office as the normal run finds it: no wrapper
void remove_net_wrapper(const std::string& dir)
{
    std::string fakebin = dir + "/fakebin";
    for (const std::string& name : testkit::list_dir(fakebin))
        unlink((fakebin + "/" + name).c_str());
    rmdir(fakebin.c_str());
}

// for_tracing - ENV for a program that runs under strace: the sanitizers' leak
// check can't run in a traced process, so it is left out there
std::vector<std::string> for_tracing(std::vector<std::string> env)
{
    for (std::string& e : env)
        if (e.rfind("ASAN_OPTIONS=", 0) == 0)
            e += ":detect_leaks=0";
    return env;
}

std::vector<std::string> with(std::vector<std::string> env, const std::vector<std::string>& more)
{
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// faulted_run - the gateway's run in DIR with the fault at P
Run faulted_run(const std::string& dir, Victim victim, const Fault& fault, const Point& p)
{
    Run r;
    if (victim == Victim::gateway) {
        std::vector<std::string> args = {"-o", "/dev/null", "-e", "trace=" + p.kind, "-e",
                                         "inject=" + p.kind + ":" + fault.inject + ":when=" + std::to_string(p.n),
                                         testkit::bin("postgate")};
        std::vector<std::string> gw = office_check::gateway_args();
        args.insert(args.end(), gw.begin(), gw.end());
        r = office_check::run_guarded(strace_path(), args, dir,
                                      for_tracing(office_check::office_env(dir, testkit::bin(""))));
    } else {
        std::string fakebin = install_net_wrapper(dir, {});
        r = office_check::run_guarded(testkit::bin("postgate"), office_check::gateway_args(), dir,
                         with(office_check::office_env(dir, fakebin),
                              {"SWEEP_NET_CALL=" + std::to_string(p.call), "SWEEP_NET_KIND=" + p.kind,
                               "SWEEP_NET_INJECT=" + fault.inject, "SWEEP_NET_WHEN=" + std::to_string(p.n)}));
    }
    if (victim == Victim::net)
        remove_net_wrapper(dir);
    return r;
}

// all_points - every point of a clean run of the office in TEMPLATE
std::vector<Point> all_points(const std::string& templ, Victim victim, const std::vector<std::string>& kinds)
{
    // close is traced in every sweep: it ends the loading of the clock
    // library; pipe2 too: it begins a sanitizer's probe of memory
    std::vector<std::string> traced = kinds;
    for (const char* also : {"close", "pipe2"})
        if (std::find(traced.begin(), traced.end(), also) == traced.end())
            traced.push_back(also);
    testkit::Scratch s;
    std::string dir = s.path("office");
    office_check::copy_tree(templ, dir);
    std::vector<std::pair<int, Calls>> runs;
    if (victim == Victim::gateway) {
        std::string trace = s.path("trace");
        std::vector<std::string> args = {"-o", trace, "-e", "trace=" + join(traced, ","), testkit::bin("postgate")};
        std::vector<std::string> gw = office_check::gateway_args();
        args.insert(args.end(), gw.begin(), gw.end());
        Run r = testkit::run(strace_path(), args, dir, for_tracing(office_check::office_env(dir, testkit::bin(""))));
        if (r.status != 0)
            throw std::runtime_error("the clean run under strace ended with " + std::to_string(r.status) + ": " + r.err);
        runs.push_back({0, count_calls(trace)});
    } else {
        std::string fakebin = install_net_wrapper(dir, traced);
        Run r = testkit::run(testkit::bin("postgate"), office_check::gateway_args(), dir,
                             with(office_check::office_env(dir, fakebin), {"SWEEP_NET_COUNT=1"}));
        if (r.status != 0)
            throw std::runtime_error("the clean run with traced net runs ended with " + std::to_string(r.status) +
                                     ": " + r.err);
        for (int k = 1; testkit::exists(fakebin + "/trace." + std::to_string(k)); ++k)
            runs.push_back({k, count_calls(fakebin + "/trace." + std::to_string(k))});
    }
    office_check::reap_orphans();
    std::vector<Point> points;
    for (const auto& [call, calls] : runs)
        for (const std::string& kind : kinds) {
            auto it = calls.counts.find(kind);
            for (int n = 1; it != calls.counts.end() && n <= it->second; ++n)
                if (calls.not_ours.count({kind, n}) == 0)
                    points.push_back({call, kind, n});
        }
    return points;
}

size_t budget(const Fault& fault)
{
    const char* b = std::getenv("PG_SWEEP_POINTS");
    if (b && std::string(b) == "all")
        return SIZE_MAX;
    if (b && *b)
        return static_cast<size_t>(std::strtoul(b, nullptr, 10));
    return fault.budget ? std::min(fault.budget, DEFAULT_BUDGET) : DEFAULT_BUDGET;
}

// sample - POINTS when they fit BUDGET; otherwise, for each kind of call,
// a share of the budget in proportion to its points (at least one), taken
// evenly spread from its first to its last point
std::vector<Point> sample(const std::vector<Point>& points, size_t budget)
{
    if (points.size() <= budget)
        return points;
    std::map<std::string, std::vector<Point>> by_kind;
    for (const Point& p : points)
        by_kind[p.kind].push_back(p);
    std::vector<Point> picked;
    for (const auto& [kind, list] : by_kind) {
        size_t c = list.size();
        size_t m = std::min(c, std::max<size_t>(1, c * budget / points.size()));
        for (size_t i = 0; i < m; ++i)
            picked.push_back(list[m == 1 ? c / 2 : i * (c - 1) / (m - 1)]);
    }
    return picked;
}

// only_point - the point that PG_SWEEP_ONLY names, if any
bool only_point(Victim victim, Point& p)
{
    const char* only = std::getenv("PG_SWEEP_ONLY");
    if (!only || !*only)
        return false;
    std::vector<std::string> parts;
    std::stringstream ss(only);
    for (std::string part; std::getline(ss, part, ':');)
        parts.push_back(part);
    if (victim != Victim::net && parts.size() == 2)
        p = {0, parts[0], std::atoi(parts[1].c_str())};
    else if (victim == Victim::net && parts.size() == 3)
        p = {std::atoi(parts[0].c_str()), parts[1], std::atoi(parts[2].c_str())};
    else
        throw std::runtime_error("PG_SWEEP_ONLY: want KIND:N for postgate or leave, K:KIND:N for net run K");
    return true;
}

void keep(const std::string& dir, const std::string& what)
{
    const char* to = std::getenv("PG_SWEEP_KEEP");
    if (!to || !*to)
        return;
    mkdir(to, 0755);
    std::string target = std::string(to) + "/" + what;
    std::system(("rm -rf '" + target + "'").c_str());
    office_check::copy_tree(dir, target);
}

void log_fault(const std::string& text)
{
    const char* log = std::getenv("PG_SWEEP_LOG");
    if (!log || !*log)
        return;
    std::ofstream out(log, std::ios::app);
    out << text;
}

void keep(const std::string& dir, const std::string& what);

// Reference - the template office and its state after a clean run
struct Reference {
    testkit::Scratch scratch;
    std::string templ;
    State after;
};

void make_reference(Reference& ref)
{
    ref.templ = ref.scratch.path("template");
    mkdir(ref.templ.c_str(), 0700);
    office_check::make_office(ref.templ);
    keep(ref.templ, "template");
    std::string dir = ref.scratch.path("clean");
    office_check::copy_tree(ref.templ, dir);
    Run r = office_check::run_gateway(dir);
    if (r.status != 0)
        throw std::runtime_error("the clean run ended with " + std::to_string(r.status) + ": " + r.err);
    ref.after = office_check::read_state(dir);
}

// report_lines - the report's lines that say something, each without its
// digits: a count or a number that differs from a clean run's is no news
std::vector<std::string> report_lines(const std::string& report)
{
    std::vector<std::string> lines;
    std::stringstream ss(report);
    for (std::string line; std::getline(ss, line);) {
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }),
                   line.end());
        if (line.find_first_not_of("\r\t ") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// tells_in_report - the run's report has a line that the clean run's lacks,
// numbers aside: a line of its own about what went wrong
bool tells_in_report(const State& s, const State& want)
{
    std::vector<std::string> clean = report_lines(want.report_texts.at(0));
    for (const std::string& report : s.report_texts)
        for (const std::string& line : report_lines(report))
            if (std::find(clean.begin(), clean.end(), line) == clean.end())
                return true;
    return false;
}

// undone - what a run that ended with 0 left otherwise than a clean run
// does: it must have done all its work and mailed its report, or else say
// in that report what went wrong
Verdict undone(const State& s, const State& want)
{
    Verdict v = office_check::compare(s, want, 1, 1);
    v.temp_left = 0;
    v.notes.erase(std::remove_if(v.notes.begin(), v.notes.end(),
                                 [](const std::string& n) { return n.rfind("temporary file", 0) == 0; }),
                  v.notes.end());
    return v;
}

// Outcome - what came of one point
struct Outcome {
    Run faulted, normal;    // the faulted run, the normal run after it
    Verdict left;           // what the faulted run left undone
    Verdict after;          // the checker after the normal run
    bool silent = false;    // the faulted run ended with 0 but left work undone, telling nobody
    bool unsummed = false;  // it ended with 75 without one summary line on standard error
    bool hung = false, crashed = false;
    long seconds = 0;       // how long the faulted run took, told with a crash: a run the
                            // guard stopped took RUN_LIMIT, one killed by another hand did not
    bool bad_end = false;   // a run sent SIGTERM did not end by it, or left temporary files
    std::vector<std::string> temp_files;   // those files
    bool faulty() const { return !after.clean() || silent || unsummed || crashed || bad_end || normal.status != 0; }
};

// judge_faulted_run - what the faulted run itself must show: a run that
// ended with 0 did all its work or said in its report what went wrong; one
// that ended with 75 said so in one line on standard error (only in the
// gateway's own sweeps: there net's messages are not on it too). A killed
// gateway shows nothing, of course.
void judge_faulted_run(const State& mid, const State& want, Victim victim, const Fault& fault, Outcome& o)
{
    if (victim == Victim::gateway && fault.name == "TERM") {
        o.temp_files = mid.temp_files;
        o.bad_end = o.faulted.status != 128 + SIGTERM || !o.temp_files.empty();
        return;
    }
    if (victim == Victim::gateway && fault.name == "kill")
        return;
    o.left = undone(mid, want);
    o.silent = o.faulted.status == 0 && !o.left.clean() && !tells_in_report(mid, want);
    o.unsummed = victim == Victim::gateway && o.faulted.status == 75 &&
                 std::count(o.faulted.err.begin(), o.faulted.err.end(), '\n') != 1;
    // The guard ends a hung run with HUNG, or with SIGKILL when SIGTERM did
    // not end it: then the run took the guard's whole limit.
    o.hung = o.faulted.status == office_check::HUNG ||
             (o.faulted.status == 128 + SIGKILL && o.seconds >= office_check::RUN_LIMIT);
    o.crashed = o.hung || o.faulted.status >= 128;
}

std::string fault_text(const Fault& fault, const Point& p, const Outcome& o)
{
    std::string text = "  " + fault.name + " at " + point_name(p) + ": faulted run ended with " +
                       std::to_string(o.faulted.status) + ", the normal run after it with " +
                       std::to_string(o.normal.status) + "\n";
    if (o.silent)
        text += "    silent: the faulted run ended with 0 and said nothing in its report, but left this undone:\n" +
                office_check::describe(o.left, 4);
    if (o.unsummed)
        text += "    silent: it ended with 75 without one summary line on standard error: " +
                o.faulted.err.substr(0, 200) + "\n";
    if (o.bad_end)
        text += "    SIGTERM: the run ended with " + std::to_string(o.faulted.status) + ", want " +
                std::to_string(128 + SIGTERM) + "; temporary files left: " + std::to_string(o.temp_files.size()) + "\n";
    if (o.hung)
        text += "    hung: stopped after " + std::to_string(office_check::RUN_LIMIT) + " seconds\n";
    else if (o.crashed)
        text += "    crashed after " + std::to_string(o.seconds) + " s: " + o.faulted.err.substr(0, 200) + "\n";
    if (o.normal.status != 0)
        text += "    the normal run said: " + o.normal.err.substr(0, 300) + "\n";
    return text + office_check::describe(o.after);
}

void count(const Point& p, const Outcome& o, Result& res)
{
    ++res.tried;
    ++res.kinds[p.kind];
    res.lost += o.after.lost > 0;
    res.doubled += o.after.doubled > 0;
    res.wrong += o.after.wrong > 0;
    res.broken += o.after.broken > 0;
    res.temp_left += o.after.temp_left > 0;
    res.silent += o.silent || o.unsummed;
    res.crashed += o.crashed;
    res.bad_end += o.bad_end;
    res.rerun_failed += o.normal.status != 0;
}

// killed_from_outside - whether the faulted run of O died of a SIGKILL
// that neither the fault nor the guard sent: an error is injected (no
// program of the office sends SIGKILL, and an error returned to one can't
// make one) and the run ended before the guard's limit. Only the kernel is
// left, as when it runs out of memory on a loaded machine.
bool killed_from_outside(const Fault& fault, const Outcome& o)
{
    return fault.inject.rfind("error=", 0) == 0 && o.faulted.status == 128 + SIGKILL && !o.hung;
}

// point_outcome - the faulted run at P in a fresh copy of the office, the
// normal run after it, and what each left
Outcome point_outcome(const Reference& ref, Victim victim, const Fault& fault, const Point& p)
{
    testkit::Scratch s;
    std::string dir = s.path("office");
    office_check::copy_tree(ref.templ, dir);
    Outcome o;
    auto started = std::chrono::steady_clock::now();
    o.faulted = faulted_run(dir, victim, fault, p);
    o.seconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
    keep(dir, "faulted");
    judge_faulted_run(office_check::read_state(dir), ref.after, victim, fault, o);
    o.normal = office_check::run_gateway(dir);
    keep(dir, "after");
    o.after = office_check::compare(office_check::read_state(dir), ref.after, 0, 2);
    return o;
}

// try_point - one point: the faulted run, the normal run, the checker. A
// faulted run killed from outside says nothing about the fault, so the
// point is tried once more; a second such kill is reported as a crash.
void try_point(const Reference& ref, Victim victim, const Fault& fault, const Point& p, Result& res)
{
    Outcome o = point_outcome(ref, victim, fault, p);
    if (killed_from_outside(fault, o)) {
        log_fault("  " + fault.name + " at " + point_name(p) + ": the faulted run was killed from outside after " +
                  std::to_string(o.seconds) + " s; tried again\n");
        o = point_outcome(ref, victim, fault, p);
    }
    count(p, o, res);
    if (!o.faulty())
        return;
    res.faults.push_back(fault_text(fault, p, o));
    log_fault(res.faults.back());
}

// The leave of the leave sweep: Robin Hill writes to Kim Lane.
const std::vector<std::string> LEAVE_ARGS = {"leave", "Robin Hill", "Kim Lane", "Left under a fault"};
const char LEAVE_TEXT[] = "A message left while a system call fails.\n";

// run_leave - the leave in office DIR under strace with STRACE_ARGS
Run run_leave(const std::string& dir, std::vector<std::string> strace_args)
{
    strace_args.push_back(testkit::bin("hostmail"));
    strace_args.insert(strace_args.end(), LEAVE_ARGS.begin(), LEAVE_ARGS.end());
    return office_check::run_guarded(strace_path(), strace_args, dir,
                                     for_tracing(office_check::office_env(dir, testkit::bin(""))), LEAVE_TEXT);
}

// LeaveReference - the office before the leave, its store's bytes, and
// its state after a clean leave
struct LeaveReference {
    testkit::Scratch scratch;
    std::string templ, hdr, msg;
    State before, after;
};

void make_leave_reference(LeaveReference& ref)
{
    ref.templ = ref.scratch.path("template");
    mkdir(ref.templ.c_str(), 0700);
    office_check::make_office(ref.templ);
    keep(ref.templ, "template");
    ref.before = office_check::read_state(ref.templ);
    ref.hdr = testkit::read_file(ref.templ + "/pcplus.hdr");
    ref.msg = testkit::read_file(ref.templ + "/pcplus.msg");
    std::string dir = ref.scratch.path("clean");
    office_check::copy_tree(ref.templ, dir);
    Run r = run_leave(dir, {"-o", "/dev/null"});
    if (r.status != 0)
        throw std::runtime_error("the clean leave ended with " + std::to_string(r.status) + ": " + r.err);
    ref.after = office_check::read_state(dir);
}

std::vector<Point> leave_points(const std::string& templ, const std::vector<std::string>& kinds)
{
    std::vector<std::string> traced = kinds;
    if (std::find(traced.begin(), traced.end(), "close") == traced.end())
        traced.push_back("close");
    testkit::Scratch s;
    std::string dir = s.path("office"), trace = s.path("trace");
    office_check::copy_tree(templ, dir);
    Run r = run_leave(dir, {"-o", trace, "-e", "trace=" + join(traced, ",")});
    if (r.status != 0)
        throw std::runtime_error("the clean leave under strace ended with " + std::to_string(r.status));
    Calls calls = count_calls(trace);
    std::vector<Point> points;
    for (const std::string& kind : kinds)
        for (int n = 1; n <= calls.counts[kind]; ++n)
            if (calls.not_ours.count({kind, n}) == 0)
                points.push_back({0, kind, n});
    return points;
}

// judge_leave - a leave that ended with 0 stored its message once; one
// that failed left both store files byte for byte as they were; a killed
// one left the store as before or as after the leave
Verdict judge_leave(const LeaveReference& ref, const std::string& dir, const Fault& fault, const Run& r)
{
    State got = office_check::read_state(dir);
    if (r.status == 0)
        return office_check::compare(got, ref.after, 0, 0);
    Verdict v = office_check::compare(got, ref.before, 0, 0);
    if (fault.name == "kill") {
        Verdict stored = office_check::compare(got, ref.after, 0, 0);
        return stored.clean() ? stored : v;
    }
    if (testkit::read_file(dir + "/pcplus.hdr") != ref.hdr || testkit::read_file(dir + "/pcplus.msg") != ref.msg) {
        ++v.broken;
        v.notes.push_back("broken: the leave failed, but the store's files changed");
    }
    return v;
}

void try_leave_point(const LeaveReference& ref, const Fault& fault, const Point& p, Result& res)
{
    testkit::Scratch s;
    std::string dir = s.path("office");
    office_check::copy_tree(ref.templ, dir);
    Outcome o;
    o.faulted = run_leave(dir, {"-o", "/dev/null", "-e", "trace=" + p.kind, "-e",
                                "inject=" + p.kind + ":" + fault.inject + ":when=" + std::to_string(p.n)});
    keep(dir, "faulted");
    o.after = judge_leave(ref, dir, fault, o.faulted);
    o.hung = o.faulted.status == office_check::HUNG;
    o.crashed = o.hung || (fault.name != "kill" && o.faulted.status >= 128);
    o.normal.status = 0;
    count(p, o, res);
    if (!o.faulty())
        return;
    std::string text = "  " + fault.name + " at " + p.kind + " #" + std::to_string(p.n) +
                       " of hostmail leave: it ended with " + std::to_string(o.faulted.status) + ": " +
                       o.faulted.err.substr(0, 200) + "\n" + office_check::describe(o.after);
    res.faults.push_back(text);
    log_fault(text);
}

Result sweep_leave(const Fault& fault)
{
    LeaveReference ref;
    make_leave_reference(ref);
    Result res;
    res.title = fault.name + " in hostmail leave";
    std::vector<std::string> kinds = kinds_for(fault);
    kinds.erase(std::remove(kinds.begin(), kinds.end(), "wait4"), kinds.end());
    std::vector<Point> points = leave_points(ref.templ, kinds);
    res.points = static_cast<int>(points.size());
    Point one;
    if (only_point(Victim::leave, one))
        points = {one};
    else
        points = sample(points, budget(fault));
    for (const Point& p : points)
        try_leave_point(ref, fault, p, res);
    log_fault(res.summary() + "\n");
    return res;
}

#ifdef PG_SANITIZED
constexpr size_t FIRST_KILLS = 4, SECOND_KILLS = 4;
#else
constexpr size_t FIRST_KILLS = 16, SECOND_KILLS = 8;
#endif

// try_second_kill - the office as the first killed run left it in
// AFTER_FIRST, the recovering run killed at P2, a normal run, the checker
void try_second_kill(const Reference& ref, const std::string& after_first, const Point& p1, const Point& p2,
                     Result& res)
{
    testkit::Scratch s;
    std::string dir = s.path("office");
    office_check::copy_tree(after_first, dir);
    Outcome o;
    o.faulted = faulted_run(dir, Victim::gateway, kill(), p2);
    o.normal = office_check::run_gateway(dir);
    o.after = office_check::compare(office_check::read_state(dir), ref.after, 0, 3);
    count(p2, o, res);
    if (!o.faulty())
        return;
    res.faults.push_back("  kill at " + point_name(p1) + ", then at " + point_name(p2) +
                         " of the run after it: the normal run then ended with " + std::to_string(o.normal.status) +
                         "\n" + office_check::describe(o.after));
    log_fault(res.faults.back());
}

}  // namespace

Fault kill() { return {"kill", "signal=KILL"}; }

// A sample is enough for SIGTERM: the kill sweep tries every point already,
// and this one only adds that the run's own temporary files are gone.
Fault term() { return {"TERM", "signal=TERM", 60}; }

Fault error(const std::string& errno_name) { return {errno_name, "error=" + errno_name}; }

std::string strace_path()
{
    for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

std::string Result::summary() const
{
    std::string kinds_text;
    for (const auto& [kind, n] : kinds)
        kinds_text += (kinds_text.empty() ? "" : ", ") + kind + " " + std::to_string(n);
    return title + ": " + std::to_string(tried) + " of " + std::to_string(points) + " points tried (" + kinds_text +
           "); " + std::to_string(lost) + " lost, " + std::to_string(doubled) + " doubled, " + std::to_string(wrong) +
           " wrong, " + std::to_string(silent) + " silent, " + std::to_string(broken) + " broken, " +
           std::to_string(temp_left) + " with temporary files left, " + std::to_string(crashed) + " crashed, " +
           (bad_end ? std::to_string(bad_end) + " not ended by SIGTERM or with temporary files left, " : "") +
           std::to_string(rerun_failed) + " normal runs failed";
}

bool Result::clean() const
{
    return tried > 0 && lost + doubled + wrong + broken + temp_left + silent + crashed + bad_end + rerun_failed == 0;
}

Result sweep(Victim victim, const Fault& fault)
{
    if (strace_path().empty())
        throw std::runtime_error("strace is not installed (Debian package strace; scripts/run-tests installs it)");
    office_check::become_subreaper();
    if (victim == Victim::leave)
        return sweep_leave(fault);
    Reference ref;
    make_reference(ref);
    Result res;
    res.title = fault.name + (victim == Victim::gateway ? " postgate" : " in net");
    std::vector<Point> points = all_points(ref.templ, victim, kinds_for(fault));
    res.points = static_cast<int>(points.size());
    Point one;
    if (only_point(victim, one))
        points = {one};
    else
        points = sample(points, budget(fault));
    for (const Point& p : points)
        try_point(ref, victim, fault, p, res);
    log_fault(res.summary() + "\n");
    return res;
}

Result sweep_recovery()
{
    if (strace_path().empty())
        throw std::runtime_error("strace is not installed (Debian package strace; scripts/run-tests installs it)");
    office_check::become_subreaper();
    Reference ref;
    make_reference(ref);
    Result res;
    res.title = "kill postgate, then the run after it";
    std::vector<std::string> kinds = kinds_for(kill());
    for (const Point& p1 : sample(all_points(ref.templ, Victim::gateway, kinds), FIRST_KILLS)) {
        testkit::Scratch s;
        std::string after_first = s.path("office");
        office_check::copy_tree(ref.templ, after_first);
        faulted_run(after_first, Victim::gateway, kill(), p1);
        std::vector<Point> seconds = all_points(after_first, Victim::gateway, kinds);
        res.points += static_cast<int>(seconds.size());
        for (const Point& p2 : sample(seconds, SECOND_KILLS))
            try_second_kill(ref, after_first, p1, p2, res);
    }
    log_fault(res.summary() + "\n");
    return res;
}

}  // namespace fault_sweep
