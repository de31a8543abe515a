// testkit - helpers of the end-to-end tests; see testkit.h.
#include "testkit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace testkit {

std::string bin(const std::string& program) { return std::string(PG_BIN_DIR) + "/" + program; }

static void remove_tree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

Scratch::Scratch()
{
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/pgtest.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    dir = buf.data();
}

Scratch::~Scratch() { remove_tree(dir); }

static std::string read_fd(int fd)
{
    std::string data;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

static std::vector<std::string> child_environment(const std::vector<std::string>& env)
{
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) result.push_back(*e);
    for (const std::string& change : env) {
        std::string name = change.substr(0, change.find('='));
        result.erase(std::remove_if(result.begin(), result.end(),
                                    [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; }),
                     result.end());
        if (change.find('=') != std::string::npos) result.push_back(change);
    }
    return result;
}

Run run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
        const std::vector<std::string>& env, const std::string& input)
{
    Run result;
    char out_templ[] = "/tmp/pgout.XXXXXX";
    char err_templ[] = "/tmp/pgerr.XXXXXX";
    char in_templ[] = "/tmp/pgin.XXXXXX";
    int out_fd = mkstemp(out_templ);
    int err_fd = mkstemp(err_templ);
    int in_fd = mkstemp(in_templ);
    if (out_fd < 0 || err_fd < 0 || in_fd < 0) throw std::runtime_error("mkstemp failed");
    unlink(out_templ);
    unlink(err_templ);
    unlink(in_templ);
    if (::write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("write failed");
    lseek(in_fd, 0, SEEK_SET);

    std::vector<std::string> envs = child_environment(env);
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argv_s;
    argv_s.push_back(exe);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    lseek(out_fd, 0, SEEK_SET);
    lseek(err_fd, 0, SEEK_SET);
    result.out = read_fd(out_fd);
    result.err = read_fd(err_fd);
    close(out_fd);
    close(err_fd);
    close(in_fd);
    return result;
}

std::vector<std::string> frozen_clock_env(const std::string& when)
{
    std::tm tm{};
    if (strptime(when.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr)
        throw std::runtime_error("bad frozen time: " + when);
    // The clock library of the tests, preloaded: it keeps nothing outside
    // the process, so a killed run leaves nothing behind.
    return {"LD_PRELOAD=" FIXED_CLOCK_LIBRARY, "FIXED_CLOCK_EPOCH=" + std::to_string(static_cast<long long>(timegm(&tm))),
            // The preloaded library comes before the sanitizer runtime.
            "ASAN_OPTIONS=verify_asan_link_order=0", "TZ=UTC"};
}

Run run_at(const std::string& when, const std::string& exe, const std::vector<std::string>& args,
           const std::string& cwd, const std::vector<std::string>& env, const std::string& input)
{
    std::vector<std::string> all_env(env);
    for (const std::string& e : frozen_clock_env(when)) all_env.push_back(e);
    return run(exe, args, cwd, all_env, input);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return "";
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void write_file(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> list_dir(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

Office::Office(const std::string& server, const std::string& user)
{
    root = path("lan");
    fakebin = path("fakebin");
    mkdir(root.c_str(), 0755);
    mkdir(fakebin.c_str(), 0755);
    std::string upper = server;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    mkdir((root + "/" + upper).c_str(), 0755);
    write_file(root + "/LOGINS", server + "\t" + user + "\n");
}

std::vector<std::string> Office::env() const
{
    std::string first = fake ? fakebin : std::string(PG_BIN_DIR);
    return {"LANTASTIC_ROOT=" + root, "PATH=" + first + ":/usr/bin:/bin"};
}

void Office::install_fake_net()
{
    std::string script =
        "#!/bin/sh\n"
        "d=$(dirname \"$0\")\n"
        "printf '%s\\n' \"$1\" >> \"$d/net.log\"\n"
        "n=$(wc -l < \"$d/net.log\")\n"
        "set -f\n"
        "set -- $1\n"
        "cp \"$2\" \"$d/net-file.$((n))\" 2>/dev/null\n"
        "case \" $FAKE_NET_FAIL \" in *\" $4 \"*) exit 3;; esac\n"
        "exit ${FAKE_NET_STATUS:-0}\n";
    write_file(fakebin + "/net", script);
    chmod((fakebin + "/net").c_str(), 0755);
    fake = true;
}

std::string Office::net_log() const
{
    return exists(fakebin + "/net.log") ? read_file(fakebin + "/net.log") : "";
}

std::string Office::net_file(int n) const { return read_file(fakebin + "/net-file." + std::to_string(n)); }

std::string visible(const std::string& bytes)
{
    std::string s;
    char buf[8];
    for (unsigned char c : bytes) {
        if (c == '\r') s += "\\r";
        else if (c == '\n') s += "\\n\n";
        else if (c == '\t') s += "\\t";
        else if (c < 0x20 || c >= 0x7f) {
            snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        } else s += static_cast<char>(c);
    }
    return s;
}

}  // namespace testkit
