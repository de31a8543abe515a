// Tests of installing and packaging: `cmake --install` puts the programs
// in bin, the stand-ins net and hostmail in libexec/postgate, the
// compressed pages, the package's documents and the systemd units in their
// places, with the units naming the installed programs and passing
// systemd-analyze verify; `cpack -G DEB` builds a package holding all of
// it, which lintian finds no error in, whose programs are stripped and
// hardened (stack protector, checked calls, read-only relocations bound at
// start), and which is unpacked with dpkg-deb and moves mail from there.
// The Debian tools are required: scripts/run-tests installs them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::build_dir;
using testkit::exists;
using testkit::read_file;
using testkit::Scratch;
using testkit::write_file;

namespace {


// on_path - whether PROGRAM is found in the usual folders
bool on_path(const std::string& program)
{
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// lines_starting - the lines of TEXT that begin with PREFIX
std::string lines_starting(const std::string& text, const std::string& prefix)
{
    std::string found;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, prefix.size(), prefix) == 0)
            found += text.substr(at, end - at);
        at = end;
    }
    return found;
}

// fortified_build - whether the build tree's programs were built with the
// C library's checked calls: every optimised build without the sanitizers
bool fortified_build()
{
    std::string cache = read_file(build_dir() + "/CMakeCache.txt");
    return cache.find("\nCMAKE_BUILD_TYPE:STRING=Debug\n") == std::string::npos &&
           cache.find("\nPG_SANITIZE:BOOL=ON\n") == std::string::npos &&
           cache.find("\nPG_FUZZ:BOOL=ON\n") == std::string::npos;
}

// made_by_gzip_n - whether BYTES are a gzip stream with neither a file
// name nor a time stamp in its header (gzip -n), at the best compression
bool made_by_gzip_n(const std::string& bytes)
{
    const unsigned char flags_name = 0x08, best = 2;
    return bytes.size() > 10 && bytes.compare(0, 3, "\x1f\x8b\x08") == 0 && (bytes[3] & flags_name) == 0 &&
           bytes.compare(4, 4, std::string(4, '\0')) == 0 && static_cast<unsigned char>(bytes[8]) == best;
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
        "share/man/man1/postgate.1.gz", "share/man/man1/rollcall.1.gz", "share/man/man1/net.1.gz",
        "share/man/man1/hostmail.1.gz", "share/man/man1/gatectl.1.gz", "share/doc/postgate/copyright",
        "share/doc/postgate/changelog.gz", "lib/systemd/system/postgate.service",
        "lib/systemd/system/postgate.timer", "lib/systemd/system/postgate.path",
    };
    for (const std::string& f : present)
        EXPECT_TRUE(exists(prefix + "/" + f)) << "missing " << f;
    for (const char* f : {"bin/net", "bin/hostmail"})
        EXPECT_FALSE(exists(prefix + "/" + f)) << f << " would shadow the office's own program";
    for (const std::string& f : present) {
        if (f.size() > 3 && f.compare(f.size() - 3, 3, ".gz") == 0 && exists(prefix + "/" + f)) {
            EXPECT_TRUE(made_by_gzip_n(read_file(prefix + "/" + f))) << f << " is not compressed by gzip -9n";
        }
    }

    std::string service = read_file(prefix + "/lib/systemd/system/postgate.service");
    const std::vector<std::string> service_lines = {
        "WorkingDirectory=/srv/office\n",
        "Environment=LANTASTIC_ROOT=/srv/lan\n",
        "Environment=PATH=" + unit_prefix + "/libexec/postgate:" + unit_prefix + "/bin:/usr/bin:/bin\n",
        "ExecStart=" + unit_prefix + "/bin/postgate -q -r -n\n",
        "User=postgate\n",
        "ReadWritePaths=/srv/office /srv/lan\n",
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

// check_binaries - every program below PREFIX is stripped (its symbols
// are in the debug package) and hardened: relocations bound at start and
// then read-only, the stack protector, and (optimised builds) the C
// library's checked calls
void check_binaries(const std::string& prefix, const Scratch& s)
{
    for (const char* program :
         {"bin/postgate", "bin/rollcall", "bin/gatectl", "libexec/postgate/net", "libexec/postgate/hostmail"}) {
        std::string file = "'" + prefix + "/" + program + "'";
        testkit::Run sections = sh("readelf -SW " + file, s.dir);
        testkit::Run dynamic = sh("readelf -dW " + file, s.dir);
        testkit::Run segments = sh("readelf -lW " + file, s.dir);
        testkit::Run symbols = sh("readelf --dyn-syms -W " + file, s.dir);
        ASSERT_EQ(sections.status + dynamic.status + segments.status + symbols.status, 0)
            << program << sections.err << dynamic.err << segments.err << symbols.err;
        EXPECT_EQ(sections.out.find(" .symtab "), std::string::npos) << program << " is not stripped";
        EXPECT_EQ(sections.out.find(" .debug_"), std::string::npos) << program << " holds debugging sections";
        EXPECT_NE(dynamic.out.find("BIND_NOW"), std::string::npos) << program << dynamic.out;
        EXPECT_NE(segments.out.find("GNU_RELRO"), std::string::npos) << program << segments.out;
        EXPECT_NE(symbols.out.find(" __stack_chk_fail"), std::string::npos) << program << " has no stack protector";
        if (fortified_build()) {
            EXPECT_NE(symbols.out.find("printf_chk"), std::string::npos) << program << " has no checked calls";
        }
    }
}

// check_documents - the package's copyright file in the machine-readable
// format and its changelog, whose latest entry is VERSION's
void check_documents(const std::string& prefix, const std::string& version, const Scratch& s)
{
    std::string copyright = read_file(prefix + "/share/doc/postgate/copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
        << copyright;
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: "), std::string::npos) << copyright;
    testkit::Run changelog = sh("gzip -dc '" + prefix + "/share/doc/postgate/changelog.gz'", s.dir);
    ASSERT_EQ(changelog.status, 0) << changelog.err;
    EXPECT_EQ(changelog.out.rfind("postgate (" + version + ") ", 0), 0u) << changelog.out;
}

}  // namespace

// One test, so that the install and the package never run at once in the
// one build tree (both write its install manifest).
TEST(Package, InstallAndDebianPackageHoldEverythingAndRun)
{
    for (const char* tool : {"systemd-analyze", "dpkg-deb", "lintian", "readelf", "gzip"})
        ASSERT_TRUE(on_path(tool)) << tool << " is not installed (scripts/run-tests installs it)";
    Scratch s;
    std::string prefix = s.path("prefix");
    testkit::Run r = testkit::run("/usr/bin/env", {"cmake", "--install", build_dir(), "--prefix", prefix}, s.dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    check_tree(prefix, prefix);

    std::string units = prefix + "/lib/systemd/system/postgate.";
    r = testkit::run("/usr/bin/env",
                     {"systemd-analyze", "verify", "--man=no", units + "service", units + "timer", units + "path"},
                     s.dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    r = testkit::run("/usr/bin/env",
                     {"cpack", "-G", "DEB", "--config", build_dir() + "/CPackConfig.cmake", "-B", s.path("pkg")},
                     s.dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = sh("ls pkg/*.deb pkg/postgate-dbgsym_*.ddeb && dpkg-deb -x pkg/*.deb unpacked && "
           "dpkg-deb -f pkg/*.deb Package Version Depends Section Priority Maintainer Description",
           s.dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    testkit::Run version = testkit::run(s.path("unpacked/usr/bin/postgate"), {"--version"}, s.dir);
    std::string number = version.out.substr(std::string("postgate ").size());
    number = number.substr(0, number.find('\n'));
    EXPECT_NE(r.out.find("Package: postgate\nVersion: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nVersion: " + number + "\n"), std::string::npos) << r.out << version.out;
    EXPECT_NE(r.out.find("\nSection: mail\nPriority: optional\n"), std::string::npos) << r.out;
    size_t depends = r.out.find("\nDepends: ");
    ASSERT_NE(depends, std::string::npos) << r.out;
    EXPECT_NE(r.out.substr(depends, r.out.find('\n', depends + 1) - depends).find("libc6"), std::string::npos)
        << r.out;
    check_tree(s.path("unpacked/usr"), "/usr");
    check_binaries(s.path("unpacked/usr"), s);
    check_documents(s.path("unpacked/usr"), number, s);

    // lintian's errors are what Debian's archive refuses a package for;
    // its warnings and notes are shown here, not judged.
    r = sh("lintian --no-tag-display-limit pkg/*.deb", s.dir);
    EXPECT_EQ(lines_starting(r.out, "E: "), "") << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    journey(s.path("unpacked/usr"), s);
}
