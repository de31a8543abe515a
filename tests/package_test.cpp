// Tests of installing and packaging: `cmake --install` puts the programs
// in bin, the stand-ins net and hostmail in libexec/postgate, the pages
// and the systemd units in their places, with the units naming the
// installed programs (and passing systemd-analyze verify when it is
// there); `cpack -G DEB` builds a package holding all of it, which is
// unpacked with dpkg-deb and whose programs move mail from there.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::exists;
using testkit::read_file;
using testkit::Scratch;
using testkit::write_file;

namespace {

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// build_dir - the build tree of the programs under test
std::string build_dir() { return folder_of(folder_of(testkit::bin("postgate"))); }

// on_path - whether PROGRAM is found in the usual folders
bool on_path(const std::string& program)
{
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

testkit::Run sh(const std::string& command, const std::string& cwd, const std::vector<std::string>& env = {})
{
    return testkit::run("/bin/sh", {"-c", command}, cwd, env);
}

// check_tree - the installed files below PREFIX (a host folder)
void check_tree(const std::string& prefix, const std::string& unit_prefix)
{
    const std::vector<std::string> present = {
        "bin/postgate", "bin/rollcall", "bin/gatectl", "libexec/postgate/net", "libexec/postgate/hostmail",
        "share/man/man1/postgate.1", "share/man/man1/rollcall.1", "share/man/man1/net.1",
        "share/man/man1/hostmail.1", "share/man/man1/gatectl.1", "lib/systemd/system/postgate.service",
        "lib/systemd/system/postgate.timer", "lib/systemd/system/postgate.path",
    };
    for (const std::string& f : present)
        EXPECT_TRUE(exists(prefix + "/" + f)) << "missing " << f;
    for (const char* f : {"bin/net", "bin/hostmail"})
        EXPECT_FALSE(exists(prefix + "/" + f)) << f << " would shadow the office's own program";

    std::string service = read_file(prefix + "/lib/systemd/system/postgate.service");
    const std::vector<std::string> service_lines = {
        "WorkingDirectory=/srv/office\n",
        "Environment=LANTASTIC_ROOT=/srv/lan\n",
        "Environment=PATH=" + unit_prefix + "/libexec/postgate:" + unit_prefix + "/bin:/usr/bin:/bin\n",
        "ExecStart=" + unit_prefix + "/bin/postgate -q -r -n\n",
    };
    for (const std::string& line : service_lines)
        EXPECT_NE(service.find("\n" + line), std::string::npos) << "want " << line << "in\n" << service;
    EXPECT_NE(read_file(prefix + "/lib/systemd/system/postgate.timer").find("\nOnCalendar=*:0/5\n"),
              std::string::npos);
    EXPECT_NE(read_file(prefix + "/lib/systemd/system/postgate.path").find("\nPathChanged=/srv/office/pcplus.hdr\n"),
              std::string::npos);
}

// journey - an office run with the programs below PREFIX only: login,
// accounts, rollcall's alias file, a remote message forwarded by postgate
void journey(const std::string& prefix, const Scratch& s)
{
    std::string office = s.path("office");
    mkdir(office.c_str(), 0755);
    mkdir(s.path("lan").c_str(), 0755);
    std::vector<std::string> env = {"LANTASTIC_ROOT=" + s.path("lan"),
                                    "PATH=" + prefix + "/libexec/postgate:" + prefix + "/bin:/usr/bin:/bin"};
    testkit::Run r = sh("net login '\\\\MAILSRV' SYSOP && for n in sysop kim deadletter; do "
                        "net account '\\\\MAILSRV' $n || exit 1; done && "
                        "rollcall alias.dat '\\\\MAILSRV\\LANTASTI.NET\\SYSTEM.NET\\ACCOUNTS' >/dev/null && "
                        "sed -i -e 's/^sysop /sysop SYSOP/' -e 's/^kim /kim Kim Lane/' alias.dat && "
                        "touch pcplus.hdr pcplus.msg && "
                        "echo 'Lunch on Friday?' | hostmail leave 'Pat Field' 'Kim Lane' Lunch && "
                        "gatectl check && postgate -q -r && net queue '\\\\MAILSRV'",
                        office, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("gatectl: no problems found\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tSYSOP\tkim\tTo Procomm User: Kim Lane\t"), std::string::npos) << r.out;
}

}  // namespace

// One test, so that the install and the package never run at once in the
// one build tree (both write its install manifest).
TEST(Package, InstallAndDebianPackageHoldEverythingAndRun)
{
    Scratch s;
    std::string prefix = s.path("prefix");
    testkit::Run r = testkit::run("/usr/bin/env", {"cmake", "--install", build_dir(), "--prefix", prefix}, s.dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    check_tree(prefix, prefix);

    if (on_path("systemd-analyze")) {
        std::string units = prefix + "/lib/systemd/system/postgate.";
        r = testkit::run("/usr/bin/env",
                         {"systemd-analyze", "verify", "--man=no", units + "service", units + "timer", units + "path"},
                         s.dir);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }

    if (!on_path("dpkg-deb"))
        GTEST_SKIP() << "dpkg-deb is not installed (scripts/run-tests installs it)";
    r = testkit::run("/usr/bin/env",
                     {"cpack", "-G", "DEB", "--config", build_dir() + "/CPackConfig.cmake", "-B", s.path("pkg")},
                     s.dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = sh("ls pkg/*.deb && dpkg-deb -x pkg/*.deb unpacked && dpkg-deb -f pkg/*.deb Package Version Depends", s.dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    testkit::Run version = testkit::run(s.path("unpacked/usr/bin/postgate"), {"--version"}, s.dir);
    EXPECT_NE(r.out.find("Package: postgate\nVersion: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nVersion: " + version.out.substr(std::string("postgate ").size())), std::string::npos)
        << r.out << version.out;
    size_t depends = r.out.find("\nDepends: ");
    ASSERT_NE(depends, std::string::npos) << r.out;
    EXPECT_NE(r.out.substr(depends, r.out.find('\n', depends + 1) - depends).find("libc6"), std::string::npos)
        << r.out;
    check_tree(s.path("unpacked/usr"), "/usr");
    journey(s.path("unpacked/usr"), s);
}
