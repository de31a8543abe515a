// Tests of the service unit's sandbox, on the units as an install writes
// them: systemd-analyze's offline security rating of the service is 3.0
// or better, and the settings the gateway's safety rests on are there
// (its own user, the only folders it may write, no privileges, no network
// family but local sockets, a system-call filter, a start timeout), and
// the README's drop-in for the mail-system network undoes each setting
// that would keep a set-group-ID sendmail from its group; the
// package test verifies the units with the programs they name. Only the
// units are installed, so this never meets the package test's install in
// the build tree. systemd-analyze is required: scripts/run-tests installs
// it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::build_dir;
using testkit::read_file;
using testkit::Scratch;
using testkit::write_file;

namespace {


// install_units - the units installed below PREFIX, as `cmake --install`
// writes them; their folder
std::string install_units(const std::string& prefix, const Scratch& s)
{
    testkit::Run r = testkit::run("/usr/bin/env",
                                  {"cmake", "-DCMAKE_INSTALL_PREFIX=" + prefix, "-P",
                                   build_dir() + "/systemd/cmake_install.cmake"},
                                  s.dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return prefix + "/lib/systemd/system";
}

// exposure - the overall exposure systemd-analyze gives in OUTPUT, or -1
double exposure(const std::string& output)
{
    const std::string label = "Overall exposure level for postgate.service: ";
    size_t at = output.find(label);
    if (at == std::string::npos)
        return -1;
    return std::strtod(output.c_str() + at + label.size(), nullptr);
}

using Groups = std::map<std::string, std::vector<std::string>>;

// call_groups - systemd's groups of system calls, each with its members
// (calls and groups), as `systemd-analyze syscall-filter` lists them
Groups call_groups(const Scratch& s)
{
    testkit::Run r = testkit::run("/usr/bin/env", {"systemd-analyze", "syscall-filter"}, s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    Groups groups;
    std::string group;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == '#')
            continue;
        if (line[0] == '@')
            group = word;
        else if (!group.empty())
            groups[group].push_back(word);
    }
    return groups;
}

// expand - the system calls that WORD names: itself, or a group's members
void expand(const Groups& groups, const std::string& word, std::set<std::string>& calls, int depth = 0)
{
    auto group = groups.find(word);
    if (word[0] != '@' || group == groups.end() || depth > 8) {
        calls.insert(word);
        return;
    }
    for (const std::string& member : group->second)
        expand(groups, member, calls, depth + 1);
}

// filter_allows - the system calls that UNIT's SystemCallFilter= lines
// let through: the calls of its allow lists less those of its ~ lists
std::set<std::string> filter_allows(const std::string& unit, const Groups& groups)
{
    std::set<std::string> allowed, refused;
    std::istringstream in(unit);
    const std::string key = "SystemCallFilter=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        bool deny = !value.empty() && value[0] == '~';
        std::istringstream words(deny ? value.substr(1) : value);
        for (std::string word; words >> word;)
            expand(groups, word, deny ? refused : allowed);
    }
    for (const std::string& call : refused)
        allowed.erase(call);
    return allowed;
}

// traced_calls - the names of the system calls in strace's output TRACE
std::set<std::string> traced_calls(const std::string& trace)
{
    std::set<std::string> calls;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find_first_not_of("0123456789 ");
        size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_", at);
        if (at != std::string::npos && end != std::string::npos && end > at && line[end] == '(')
            calls.insert(line.substr(at, end - at));
    }
    return calls;
}

// busy_office - an office where a run forwards a remote message, answers
// it with a receipt, stores a network mail for a remote user and mails
// its report: every kind of step the service's runs take
void busy_office(const testkit::Office& o)
{
    testkit::Run r = testkit::run(
        "/bin/sh",
        {"-c", "for n in sysop kim deadletter; do net account '\\\\MAILSRV' $n || exit 1; done && "
               "hostmail user Pat Field && echo 'Lunch on Friday?' | hostmail leave 'Pat Field' 'Kim Lane' Lunch && "
               "printf '!remote!n!Pat Field!Re: Lunch!\\nYes.\\n' > note.txt && "
               "net mail note.txt '\\\\MAILSRV' sysop 'for Pat Field' && rm note.txt"},
        o.dir, o.env());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// owners_other_than - the files directly in DIR that UID does not own
std::string owners_other_than(const std::string& dir, uid_t uid)
{
    std::string others;
    for (const std::string& name : testkit::list_dir(dir)) {
        struct stat st {};
        if (lstat((dir + "/" + name).c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_uid != uid))
            others += name + " ";
    }
    return others;
}

}  // namespace

TEST(ServiceSandbox, RatedSafeWithTheSettingsTheRunRestsOn)
{
    ASSERT_EQ(access("/usr/bin/systemd-analyze", X_OK), 0)
        << "systemd-analyze is not installed (scripts/run-tests installs it)";
    Scratch s;
    std::string units = install_units(s.path("prefix"), s);
    std::string service = units + "/postgate.service";

    testkit::Run r = testkit::run("/usr/bin/env", {"systemd-analyze", "security", "--offline=true", service}, s.dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    double level = exposure(r.out);
    EXPECT_GE(level, 0.0) << r.out;
    EXPECT_LE(level, 3.0) << r.out;

    std::string text = read_file(service);
    const std::vector<std::string> settings = {
        "User=postgate",
        "Group=postgate",
        "UMask=0027",
        "NoNewPrivileges=yes",
        "CapabilityBoundingSet=",
        "AmbientCapabilities=",
        "ProtectSystem=strict",
        "ReadWritePaths=/srv/office /srv/lan",
        "ProtectHome=yes",
        "PrivateTmp=yes",
        "PrivateDevices=yes",
        "RestrictAddressFamilies=AF_UNIX",
        "SystemCallArchitectures=native",
        "SystemCallFilter=@system-service",
        "TimeoutStartSec=10min",
    };
    for (const std::string& line : settings)
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << "want " << line << " in\n" << text;
    EXPECT_EQ(text.find("\nDynamicUser="), std::string::npos) << "the office's files must keep one owner";
}

// The filter refuses a call with EPERM: a call the programs need and the
// filter lacks would fail in every service run, and nowhere else.
TEST(ServiceSandbox, FilterLetsThroughEveryCallOfARun)
{
    ASSERT_EQ(access("/usr/bin/systemd-analyze", X_OK), 0)
        << "systemd-analyze is not installed (scripts/run-tests installs it)";
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace is not installed (scripts/run-tests installs it)";
    Scratch s;
    std::set<std::string> allowed =
        filter_allows(read_file(install_units(s.path("prefix"), s) + "/postgate.service"), call_groups(s));
    ASSERT_GT(allowed.size(), 100u);

    testkit::Office o;
    write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim Kim Lane\r\n");
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
    busy_office(o);
    std::string trace = s.path("trace");
    // The leak checker of a sanitized build can't work under ptrace.
    testkit::Options traced = testkit::Options()
                                  .under({"/usr/bin/strace", "-f", "-qq", "-o", trace})
                                  .plus_env({"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    testkit::Run r = o.postgate({"-q", "-r", "-n"}, traced);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::set<std::string> calls = traced_calls(read_file(trace));
    for (const char* expected : {"execve", "flock", "fsync", "sendto"})
        EXPECT_EQ(calls.count(expected), 1u) << expected << " is not in the trace";
    std::string refused;
    for (const std::string& call : calls) {
        if (allowed.count(call) == 0)
            refused += call + " ";
    }
    EXPECT_EQ(refused, "") << "the unit's filter refuses calls the run makes";
}

// The service's user has no privilege and no password entry is needed for
// it here: the run is switched to a number of its own, as the unit's
// User= does, and keeps the unit's umask.
TEST(ServiceSandbox, RunsAsItsOwnUserInTheFoldersTheReadmeGivesIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the super-user can run the gateway as another user";
    ASSERT_EQ(access("/usr/bin/setfacl", X_OK), 0) << "setfacl is not installed (scripts/run-tests installs it)";
    const uid_t gateway = 64000;
    testkit::Office o;
    write_file(o.path("alias.dat"), "sysop SYSOP\r\nkim Kim Lane\r\n");
    write_file(o.path("pcplus.hdr"), "");
    write_file(o.path("pcplus.msg"), "");
    busy_office(o);

    // The office belongs to the gateway's user; the network root, made by
    // another user, is opened to it by an ACL with a default entry.
    const std::string id = std::to_string(gateway);
    testkit::Run r = testkit::run("/bin/sh",
                                  {"-c", "chown " + id + ":" + id + " . alias.dat pcplus.* && chmod 0750 . && "
                                         "setfacl -R -m u:" + id + ":rwX -m d:u:" + id + ":rwX lan"},
                                  o.dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    testkit::Options as_gateway = testkit::Options().under(
        {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--no-new-privs", "/bin/sh", "-c",
         "umask 0027 && exec \"$0\" \"$@\""});
    r = o.postgate({"-q", "-r", "-n"}, as_gateway);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    testkit::Run queue = testkit::run(testkit::bin("net"), {"queue", "\\\\MAILSRV"}, o.dir, o.env());
    EXPECT_NE(queue.out.find("\tSYSOP\tkim\tTo Procomm User: Kim Lane\t"), std::string::npos) << queue.out;
    EXPECT_NE(queue.out.find("\tSYSOP\tsysop\tPOSTGATE Status\t"), std::string::npos) << queue.out;
    EXPECT_EQ(queue.out.find("for Pat Field"), std::string::npos) << "the network mail was not taken\n" << queue.out;
    std::vector<testkit::HeaderRecord> stored = testkit::header_records(testkit::read_file(o.path("pcplus.hdr")));
    EXPECT_EQ(stored.size(), 3u) << "the remote message, its receipt and the network mail";
    EXPECT_EQ(owners_other_than(o.dir, gateway), "") << "the office's files must keep one owner";
}

// A set-group-ID sendmail (Postfix's postdrop) can't gain its group while
// NoNewPrivileges holds, and systemd turns it on for an ordinary user's
// service whenever one of these settings is given: the README's drop-in
// for the mail-system network must clear every one the unit sets, and
// let the run write the mail queue's drop folder.
TEST(ServiceSandbox, TheMailSystemDropInClearsEverySettingThatImpliesNoNewPrivileges)
{
    Scratch s;
    const std::string service = read_file(install_units(s.path("prefix"), s) + "/postgate.service");
    const std::string readme = read_file(testkit::folder_of(testkit::folder_of(__FILE__)) + "/README.md");
    const std::string start = "```\n[Service]\nEnvironment=POSTGATE_TRANSPORT=sendmail\n";
    size_t at = readme.find(start);
    ASSERT_NE(at, std::string::npos) << "the README has no drop-in for the mail-system network";
    at += 4;
    const std::string dropin = readme.substr(at, readme.find("```", at) - at);
    const std::vector<std::string> implying = {
        "DynamicUser", "LockPersonality", "MemoryDenyWriteExecute", "PrivateDevices", "ProtectClock",
        "ProtectHostname", "ProtectKernelLogs", "ProtectKernelModules", "ProtectKernelTunables",
        "RestrictAddressFamilies", "RestrictNamespaces", "RestrictRealtime", "RestrictSUIDSGID",
        "SystemCallArchitectures", "SystemCallFilter", "SystemCallLog"};
    for (const std::string& key : implying) {
        if (service.find("\n" + key + "=") == std::string::npos)
            continue;
        const bool cleared = dropin.find("\n" + key + "=\n") != std::string::npos ||
                             dropin.find("\n" + key + "=no\n") != std::string::npos;
        EXPECT_TRUE(cleared) << "the unit sets " << key << " and the drop-in doesn't clear it:\n" << dropin;
    }
    for (const char* line :
         {"NoNewPrivileges=no", "ReadWritePaths=", "ReadWritePaths=/srv/office /var/spool/postfix/maildrop"})
        EXPECT_NE(dropin.find(std::string("\n") + line + "\n"), std::string::npos)
            << "want " << line << " in\n" << dropin;
}
