// Tests of the service unit's sandbox, on the units as an install writes
// them: systemd-analyze's offline security rating of the service is 3.0
// or better, and the settings the gateway's safety rests on are there
// (its own user, the only folders it may write, no privileges, no network
// family but local sockets, a system-call filter, a start timeout); the
// package test verifies the units with the programs they name. Only the
// units are installed, so this never meets the package test's install in
// the build tree. systemd-analyze is required: scripts/run-tests installs
// it.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::read_file;
using testkit::Scratch;

namespace {

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// build_dir - the build tree of the programs under test
std::string build_dir() { return folder_of(folder_of(testkit::bin("postgate"))); }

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
