// net's writes in the order a power cut needs: each `net` command is run
// under strace and a checker replays its calls. A name that is made,
// renamed or replaced survives a cut only once its folder is synced, and a
// file's bytes only once the file is synced; so when net writes a queue
// slot, and when it ends, every such name and file it made before must be
// on disk. (A name it removes may come back: an orphaned spool file is
// harmless, and that is how a removal is ordered.)
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using namespace testkit;

namespace {

std::string parent_of(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// DiskModel - what of a traced run may still be lost at a cut
struct DiskModel {
    std::set<std::string> existed;           // paths there before the run
    std::set<std::string> unsynced_names;    // made or renamed, folder not synced since
    std::set<std::string> unsynced_data;     // written, file not synced since
    std::vector<std::string> faults;

    void named(const std::string& path)
    {
        if (!existed.count(path))
            unsynced_names.insert(path);
    }
    void synced(const std::string& path)
    {
        unsynced_data.erase(path);
        for (auto it = unsynced_names.begin(); it != unsynced_names.end();)
            it = parent_of(*it) == path ? unsynced_names.erase(it) : std::next(it);
    }
    // check - nothing made or written before WHEN may be lost any more
    void check(const std::string& when, const std::string& except = "")
    {
        for (const std::string& p : unsynced_names)
            faults.push_back(when + ": the name " + p + " is not on disk");
        for (const std::string& p : unsynced_data)
            if (p != except)
                faults.push_back(when + ": the bytes of " + p + " are not on disk");
    }
};

// replay - the calls of an strace -y log, in order, through the model;
// only paths below ROOT count
void replay(const std::string& log, const std::string& root, DiskModel& m)
{
    static const std::regex open_re(R"re(^openat\(.*, O_[A-Z_|]*O_CREAT[A-Z_|]*.*\)\s+= \d+<([^>]*)>)re");
    static const std::regex mkdir_re(R"re(^mkdir\("([^"]*)", \d+\)\s+= 0)re");
    static const std::regex mkdirat_re(R"re(^mkdirat\(\d+<([^>]*)>, "([^"]*)", \d+\)\s+= 0)re");
    static const std::regex rename_re(
        R"re(^renameat2?\([A-Z_\d]+<([^>]*)>, "([^"]*)", [A-Z_\d]+<([^>]*)>, "([^"]*)".*\)\s+= 0)re");
    static const std::regex sync_re(R"re(^f(?:data)?sync\(\d+<([^>]*)>\)\s+= 0)re");
    static const std::regex write_re(R"re(^(?:write|pwrite64)\(\d+<([^>]*)>,)re");
    // at - NAME as a path, taken in folder DIR unless it is absolute
    auto at = [](const std::string& dir, const std::string& name) { return name[0] == '/' ? name : dir + "/" + name; };
    std::istringstream in(log);
    std::string line;
    std::smatch g;
    auto below = [&](const std::string& p) { return p.compare(0, root.size(), root) == 0; };
    while (std::getline(in, line)) {
        if (std::regex_search(line, g, open_re) && below(g[1]))
            m.named(g[1]);
        else if (std::regex_search(line, g, mkdir_re) && below(g[1]))
            m.named(g[1]);
        else if (std::regex_search(line, g, mkdirat_re) && below(g[1]))
            m.named(g[1].str() + "/" + g[2].str());
        else if (std::regex_search(line, g, rename_re) && below(at(g[3], g[4]))) {
            m.unsynced_names.erase(at(g[1], g[2]));   // the old name is gone
            m.named(at(g[3], g[4]));
        }
        else if (std::regex_search(line, g, sync_re))
            m.synced(g[1]);
        else if (std::regex_search(line, g, write_re) && below(g[1])) {
            std::string path = g[1];
            if (path.size() > 6 && path.compare(path.size() - 6, 6, "/QUEUE") == 0)
                m.check("at the slot write", path);
            m.unsynced_data.insert(path);
        } else if (line.rfind("exit_group(0)", 0) == 0)
            m.check("at the end");
    }
}

// existing - every path below DIR
void existing(const std::string& dir, std::set<std::string>& paths)
{
    for (const std::string& name : list_dir(dir)) {
        std::string p = dir + "/" + name;
        paths.insert(p);
        struct stat st;
        if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            existing(p, paths);
    }
}

// traced_net - net with ARGS in O, under strace; the faults the model finds
std::vector<std::string> traced_net(const Office& o, const std::string& root, const std::vector<std::string>& args,
                                    int& status)
{
    DiskModel m;
    existing(root, m.existed);
    std::string log = o.path("net.strace");
    std::vector<std::string> env = o.env();
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    Options opts;
    opts.env = env;
    opts.under({"/usr/bin/strace", "-y", "-o", log, "-e",
                "trace=openat,mkdir,mkdirat,renameat,renameat2,fsync,fdatasync,write,pwrite64,exit_group"});
    testkit::Run r = run(bin("net"), args, o.dir, opts);
    status = r.status;
    replay(read_file(log), root, m);
    if (!m.faults.empty())
        m.faults.push_back("the calls:\n" + read_file(log));
    ::unlink(log.c_str());
    return m.faults;
}

// real - PATH with every link resolved, as strace -y shows descriptors
std::string real(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string join(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

TEST(NetDurability, EveryNameAndFileNetMakesIsOnDiskBeforeASlotOrTheEndReliesOnIt)
{
    struct Row {
        const char* label;
        std::vector<std::vector<std::string>> before;   // net commands run first, untraced
        std::string logins;                              // written over LOGINS first, unless empty
        std::vector<std::string> traced;
    } rows[] = {
        {"first mail on a server that login made", {}, "", {"mail msg.txt \\\\MAILSRV KIM c"}},
        {"a later mail", {{"mail msg.txt \\\\MAILSRV KIM c"}}, "", {"mail msg.txt \\\\MAILSRV KIM c"}},
        {"first mail on a server whose folder is not there yet", {}, "MAILSRV\tSYSOP\nDOCS\tSYSOP\n",
         {"mail msg.txt \\\\DOCS KIM c"}},
        {"logging in to a new server", {}, "", {"login \\\\DOCS SYSOP"}},
        {"logging out", {{"login \\\\DOCS SYSOP"}}, "", {"logout \\\\MAILSRV"}},
        {"the first account", {}, "", {"account \\\\MAILSRV KIM"}},
        {"a later account", {{"account \\\\MAILSRV KIM"}}, "", {"account \\\\MAILSRV LEE"}},
        {"deleting an entry", {{"mail msg.txt \\\\MAILSRV SYSOP c"}}, "", {"delete \\\\MAILSRV 1"}},
    };
    for (const Row& r : rows) {
        Office o;
        write_file(o.path("msg.txt"), "hello\r\n");
        if (!r.logins.empty())
            write_file(o.root + "/LOGINS", r.logins);
        for (const auto& args : r.before)
            ASSERT_EQ(0, run(bin("net"), args, o.dir, o.env()).status) << r.label;
        int status = -1;
        std::vector<std::string> faults = traced_net(o, real(o.root), r.traced, status);
        EXPECT_EQ(status, 0) << r.label;
        EXPECT_EQ(join(faults), "") << r.label;
    }
}

TEST(NetDurability, TheNetworkRootMadeByTheFirstLoginIsOnDisk)
{
    Office o;
    std::string root = o.path("newroot");
    DiskModel m;
    existing(o.dir, m.existed);
    m.existed.insert(real(o.dir));
    std::string log = o.path("net.strace");
    Options opts;
    opts.env = {"LANTASTIC_ROOT=" + root, "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    opts.under({"/usr/bin/strace", "-y", "-o", log, "-e",
                "trace=openat,mkdir,mkdirat,renameat,renameat2,fsync,fdatasync,write,pwrite64,exit_group"});
    testkit::Run r = run(bin("net"), {"login \\\\MAILSRV SYSOP"}, o.dir, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    replay(read_file(log), real(o.dir), m);
    EXPECT_EQ(join(m.faults), "");
    EXPECT_TRUE(exists(root + "/LOGINS") && exists(root + "/MAILSRV"));
}

}  // namespace
