// powerloss_trace - the file system operations of a run, read from the
// output of strace -f -y -xx: each process's descriptors are followed
// (offsets, O_APPEND, dup, fork, exec) so that every write becomes bytes
// at an offset of a known file, and the office's names are kept in step
// so that every create, rename and unlink names the file it touched.
// Calls on files outside the office are passed over; a call on the office
// that can't be modelled (a link to a folder, mmap-free copies) throws.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "powerloss.h"

namespace powerloss {

namespace {

// Description - an open file description: shared by dup'ed and inherited
// descriptors, so they share one offset
struct Description {
    bool office = false;   // a file or folder of the office
    bool folder = false;
    std::string path;      // office-relative name at open
    int inode = -1;
    long long offset = 0;
    bool append = false;
    bool sync = false;     // O_SYNC or O_DSYNC: each write is durable when it returns
};

struct Fd {
    std::shared_ptr<Description> d;
    bool cloexec = false;
};

using FdTable = std::map<int, Fd>;

// Process - one traced process: its descriptors (shared with threads), its
// working folder and what it is called in the report
struct Process {
    std::shared_ptr<FdTable> fds = std::make_shared<FdTable>();
    std::string cwd;
    std::string who;
};

// Call - one completed system call, split into its parts
struct Call {
    int pid = 0;
    std::string name;
    std::vector<std::string> args;
    std::string ret;   // the text after " = "
};

// Replay - the state of the parse: the processes, the office's names and
// files as the run left them so far, and the ops found
struct Replay {
    std::string office;
    std::map<int, Process> procs;
    std::map<int, std::string> pending;   // unfinished calls by pid
    int root = 0;
    int net_runs = 0;
    int next_inode = 0;
    Image now;
    std::vector<Op> ops;
};

// unhex - the bytes of a strace string of \xHH escapes, quotes included
std::string unhex(const std::string& s)
{
    if (s.size() < 2 || s[0] != '"')
        throw std::runtime_error("trace: not a string: " + s.substr(0, 60));
    size_t end = s.rfind('"');
    if (end + 1 < s.size() && s.compare(end + 1, 3, "...") == 0)
        throw std::runtime_error("trace: strace cut a string short");
    std::string out;
    for (size_t i = 1; i < end;) {
        if (s[i] == '\\' && i + 3 < s.size() + 1 && s[i + 1] == 'x') {
            out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 4;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// split_args - the top-level arguments of a call's parenthesised text
std::vector<std::string> split_args(const std::string& text)
{
    std::vector<std::string> args;
    int depth = 0;
    bool quoted = false;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            cur += c;
            if (c == '\\' && i + 1 < text.size())
                cur += text[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '(' || c == '[' || c == '{' || c == '<')
            ++depth;
        else if (c == ')' || c == ']' || c == '}' || c == '>')
            --depth;
        if (c == ',' && depth == 0) {
            args.push_back(cur);
            cur.clear();
            if (i + 1 < text.size() && text[i + 1] == ' ')
                ++i;
            continue;
        }
        cur += c;
    }
    if (!cur.empty())
        args.push_back(cur);
    return args;
}

// parse_call - NAME(ARGS) = RET of one whole line after its pid; false for
// a line that is no call, and a throw for a call it can't read
bool parse_call(const std::string& text, Call& call)
{
    size_t paren = text.find('(');
    if (paren == std::string::npos || paren == 0)
        return false;
    call.name = text.substr(0, paren);
    if (call.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
        return false;
    int depth = 0;
    bool quoted = false;
    size_t close = std::string::npos;
    for (size_t i = paren; i < text.size() && close == std::string::npos; ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '[' || c == '{' || c == '<') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}' || c == '>') {
            if (--depth == 0)
                close = i;
        }
    }
    // A resumed call's result is padded: ")    = 0".
    size_t eq = close == std::string::npos ? std::string::npos : text.find_first_not_of(' ', close + 1);
    if (eq == std::string::npos || text.compare(eq, 2, "= ") != 0)
        throw std::runtime_error("trace: can't read the line " + text.substr(0, 120));
    call.args = split_args(text.substr(paren + 1, close - paren - 1));
    call.ret = text.substr(eq + 2);
    return true;
}

long long number(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 0); }

bool failed(const Call& c) { return c.ret.empty() || c.ret[0] == '-' || c.ret[0] == '?'; }

// fd_path - the path strace shows for a descriptor, "5<\x2f...>"; "" when none
std::string fd_path(const std::string& arg)
{
    size_t lt = arg.find('<');
    if (lt == std::string::npos || arg.back() != '>')
        return "";
    std::string inner = arg.substr(lt + 1, arg.size() - lt - 2);
    std::string path;
    for (size_t i = 0; i < inner.size();) {
        if (inner.compare(i, 2, "\\x") == 0) {
            path += static_cast<char>(std::strtol(inner.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 4;
        } else {
            path += inner[i++];
        }
    }
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.erase(path.size() - deleted.size());
    return path;
}

// normalise - PATH with "." and ".." components and doubled slashes resolved
std::string normalise(const std::string& path)
{
    std::vector<std::string> parts;
    std::stringstream ss(path);
    for (std::string part; std::getline(ss, part, '/');) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// relative - PATH's name inside the office, or false when outside it
bool relative(const Replay& r, const std::string& path, std::string& rel)
{
    std::string p = normalise(path);
    if (p == r.office) {
        rel = "";
        return true;
    }
    if (p.compare(0, r.office.size() + 1, r.office + "/") != 0)
        return false;
    rel = p.substr(r.office.size() + 1);
    return true;
}

Process& process(Replay& r, int pid)
{
    auto it = r.procs.find(pid);
    if (it != r.procs.end())
        return it->second;
    Process p;
    if (r.root == 0) {
        r.root = pid;
        p.cwd = r.office;
        p.who = "postgate";
    } else {
        // A child can show up before its parent's clone returns: it is the
        // child of a process whose clone is still unfinished.
        int parent = r.root;
        for (const auto& [ppid, text] : r.pending)
            if (text.compare(0, 5, "clone") == 0 || text.compare(0, 4, "fork") == 0 || text.compare(0, 5, "vfork") == 0)
                parent = ppid;
        Process& pp = r.procs[parent];
        p.fds = std::make_shared<FdTable>(*pp.fds);
        p.cwd = pp.cwd;
        p.who = pp.who;
    }
    return r.procs[pid] = p;
}

// at_path - the absolute path that DIRFD_ARG and NAME_ARG name in PID
std::string at_path(Replay& r, int pid, const std::string& dirfd_arg, const std::string& name_arg)
{
    std::string name = unhex(name_arg);
    if (!name.empty() && name[0] == '/')
        return normalise(name);
    std::string base = dirfd_arg.empty() ? process(r, pid).cwd : fd_path(dirfd_arg);
    if (base.empty())
        throw std::runtime_error("trace: no folder known for " + dirfd_arg);
    return normalise(base + "/" + name);
}

void emit(Replay& r, const Call& c, Op op)
{
    op.who = process(r, c.pid).who;
    op.call = c.name;
    apply(r.now, op);
    r.ops.push_back(op);
}

Fd* find_fd(Replay& r, int pid, const std::string& arg)
{
    FdTable& t = *process(r, pid).fds;
    auto it = t.find(static_cast<int>(number(arg)));
    return it == t.end() ? nullptr : &it->second;
}

// office_file - the description of an office file that ARG names, or null
Description* office_file(Replay& r, int pid, const std::string& arg)
{
    Fd* fd = find_fd(r, pid, arg);
    if (!fd || !fd->d->office || fd->d->folder)
        return nullptr;
    return fd->d.get();
}

bool has_flag(const std::string& flags, const char* flag) { return flags.find(flag) != std::string::npos; }

// on_open - openat, open, creat: a new descriptor; a file made or cut
void on_open(Replay& r, const Call& c)
{
    if (failed(c))
        return;
    // openat2's flags and mode stand in its struct: "{flags=O_RDWR|O_CREAT, mode=0600, resolve=...}".
    std::string flags = c.name == "openat" || c.name == "openat2" ? c.args.at(2)
                        : c.name == "open"                        ? c.args.at(1)
                                                                  : "O_CREAT|O_TRUNC";
    auto d = std::make_shared<Description>();
    std::string rel;
    d->office = relative(r, fd_path(c.ret), rel);
    d->path = rel;
    d->append = has_flag(flags, "O_APPEND");
    d->sync = has_flag(flags, "O_SYNC") || has_flag(flags, "O_DSYNC");
    if (d->office) {
        d->folder = rel.empty() || r.now.folders.count(rel) || has_flag(flags, "O_DIRECTORY");
        if (!d->folder && r.now.names.count(rel)) {
            d->inode = r.now.names.at(rel);
            if (has_flag(flags, "O_TRUNC") && !has_flag(flags, "O_PATH") && !r.now.data[d->inode].empty())
                emit(r, c, {Op::truncate, rel, "", d->inode, 0, "", 0, "", ""});
        } else if (!d->folder) {
            if (!has_flag(flags, "O_CREAT"))
                throw std::runtime_error("trace: " + rel + " opened, but the replay has no such file");
            d->inode = r.next_inode++;
            std::string mode_arg = c.name == "openat"  ? (c.args.size() > 3 ? c.args[3] : "0600")
                                   : c.name == "openat2" ? flags.substr(std::min(flags.find("mode="), flags.size()))
                                                         : (c.args.size() > 2 ? c.args[2] : c.args.at(1));
            // No check reads permission bits: the usual umask of 022 is taken.
            if (mode_arg.compare(0, 5, "mode=") == 0)
                mode_arg.erase(0, 5);
            unsigned mode = static_cast<unsigned>(std::strtoul(mode_arg.c_str(), nullptr, 8)) & 0777 & ~022U;
            emit(r, c, {Op::create, rel, "", d->inode, 0, "", mode, "", ""});
        }
    }
    (*process(r, c.pid).fds)[static_cast<int>(number(c.ret))] = {d, has_flag(flags, "O_CLOEXEC")};
}

// iov_bytes - the bytes of a strace iovec array "[{iov_base=\"..\", iov_len=N}, ...]"
std::string iov_bytes(const std::string& arg)
{
    std::string out;
    for (size_t at = arg.find("iov_base="); at != std::string::npos; at = arg.find("iov_base=", at + 1)) {
        size_t start = at + 9;
        size_t end = arg.find("\", iov_len=", start);
        if (end == std::string::npos)
            throw std::runtime_error("trace: can't read an iovec: " + arg.substr(0, 80));
        out += unhex(arg.substr(start, end - start + 1));
    }
    return out;
}

// on_write - write, writev, pwrite64, pwritev: bytes at an offset
void on_write(Replay& r, const Call& c)
{
    if (failed(c))
        return;
    Description* d = office_file(r, c.pid, c.args.at(0));
    long long n = number(c.ret);
    bool positioned = c.name == "pwrite64" || c.name == "pwritev" || c.name == "pwritev2";
    if (!d) {
        Fd* fd = find_fd(r, c.pid, c.args.at(0));
        if (fd && !positioned)
            fd->d->offset += n;
        return;
    }
    std::string bytes = c.name == "write" || c.name == "pwrite64" ? unhex(c.args.at(1)) : iov_bytes(c.args.at(1));
    bytes.resize(static_cast<size_t>(n));
    long long at = positioned ? number(c.args.at(3)) : d->append ? static_cast<long long>(r.now.data[d->inode].size())
                                                                 : d->offset;
    emit(r, c, {Op::write, d->path, "", d->inode, at, bytes, 0, "", ""});
    if (d->sync)
        emit(r, c, {Op::sync, d->path, "", d->inode, 0, "", 0, "", ""});
    if (!positioned)
        d->offset = at + n;
}

void on_read(Replay& r, const Call& c)
{
    Fd* fd = find_fd(r, c.pid, c.args.at(0));
    if (fd && !failed(c))
        fd->d->offset += number(c.ret);
}

void on_lseek(Replay& r, const Call& c)
{
    Fd* fd = find_fd(r, c.pid, c.args.at(0));
    if (fd && !failed(c))
        fd->d->offset = number(c.ret);
}

void on_dup(Replay& r, const Call& c)
{
    if (failed(c))
        return;
    bool is_fcntl = c.name == "fcntl";
    if (is_fcntl && !has_flag(c.args.at(1), "F_DUPFD")) {
        if (has_flag(c.args.at(1), "F_SETFD")) {
            Fd* fd = find_fd(r, c.pid, c.args.at(0));
            if (fd)
                fd->cloexec = has_flag(c.args.at(2), "FD_CLOEXEC");
        }
        return;
    }
    Fd* from = find_fd(r, c.pid, c.args.at(0));
    FdTable& table = *process(r, c.pid).fds;
    int to = static_cast<int>(number(c.ret));
    if (!from) {
        // A copy of a descriptor from before the trace, or of a pipe: the
        // new number names nothing of the office any more.
        table.erase(to);
        return;
    }
    Fd copy = *from;
    copy.cloexec = has_flag(c.name == "dup3" ? c.args.at(2) : is_fcntl ? c.args.at(1) : "", "CLOEXEC");
    table[to] = copy;
}

void on_close(Replay& r, const Call& c) { process(r, c.pid).fds->erase(static_cast<int>(number(c.args.at(0)))); }

void on_truncate(Replay& r, const Call& c)
{
    if (failed(c))
        return;
    if (c.name == "ftruncate") {
        Description* d = office_file(r, c.pid, c.args.at(0));
        if (d)
            emit(r, c, {Op::truncate, d->path, "", d->inode, number(c.args.at(1)), "", 0, "", ""});
        return;
    }
    std::string rel;
    if (relative(r, at_path(r, c.pid, "", c.args.at(0)), rel))
        emit(r, c, {Op::truncate, rel, "", r.now.names.at(rel), number(c.args.at(1)), "", 0, "", ""});
}

void on_sync(Replay& r, const Call& c)
{
    if (failed(c))
        return;
    if (c.name == "sync" || c.name == "syncfs") {
        emit(r, c, {Op::sync_all, "", "", -1, 0, "", 0, "", ""});
        return;
    }
    Fd* fd = find_fd(r, c.pid, c.args.at(0));
    if (fd && fd->d->office)
        emit(r, c, {Op::sync, fd->d->path, "", fd->d->folder ? -1 : fd->d->inode, 0, "", 0, "", ""});
}

// names_of - the office names of a two-name call (rename, link), or false
bool names_of(Replay& r, const Call& c, std::string& from, std::string& to)
{
    bool at = c.name.size() > 2 && c.name.compare(c.name.size() - 2, 2, "at") == 0;
    bool at2 = c.name == "renameat2";
    std::string a = at || at2 ? at_path(r, c.pid, c.args.at(0), c.args.at(1)) : at_path(r, c.pid, "", c.args.at(0));
    std::string b = at || at2 ? at_path(r, c.pid, c.args.at(2), c.args.at(3)) : at_path(r, c.pid, "", c.args.at(1));
    bool in_a = relative(r, a, from), in_b = relative(r, b, to);
    if (in_a != in_b)
        throw std::runtime_error("trace: " + c.name + " across the office's edge");
    return in_a;
}

void on_rename(Replay& r, const Call& c)
{
    std::string from, to;
    if (failed(c) || !names_of(r, c, from, to))
        return;
    if (r.now.folders.count(from) || !r.now.names.count(from))
        throw std::runtime_error("trace: rename of " + from + ", which is not a file the replay knows");
    Op::Kind kind = c.name.compare(0, 4, "link") == 0 ? Op::link : Op::rename;
    emit(r, c, {kind, from, to, r.now.names.at(from), 0, "", 0, "", ""});
}

void on_unlink(Replay& r, const Call& c)
{
    if (failed(c))
        return;
    bool at = c.name == "unlinkat";
    std::string rel;
    if (!relative(r, at ? at_path(r, c.pid, c.args.at(0), c.args.at(1)) : at_path(r, c.pid, "", c.args.at(0)), rel))
        return;
    bool folder = c.name == "rmdir" || (at && has_flag(c.args.at(2), "AT_REMOVEDIR"));
    if (!folder && !r.now.names.count(rel))
        throw std::runtime_error("trace: unlink of " + rel + ", which the replay has no file of");
    emit(r, c, {folder ? Op::rmdir : Op::unlink, rel, "", folder ? -1 : r.now.names.at(rel), 0, "", 0, "", ""});
}

void on_mkdir(Replay& r, const Call& c)
{
    if (failed(c))
        return;
    bool at = c.name == "mkdirat";
    std::string rel;
    if (relative(r, at ? at_path(r, c.pid, c.args.at(0), c.args.at(1)) : at_path(r, c.pid, "", c.args.at(0)), rel))
        emit(r, c, {Op::mkdir, rel, "", -1, 0, "", 0, "", ""});
}

// on_clone - a new process with a copy of the descriptors (or the same
// table, for a thread), unless it showed up already
void on_clone(Replay& r, const Call& c)
{
    if (failed(c))
        return;
    int child = static_cast<int>(number(c.ret));
    Process& parent = process(r, c.pid);
    if (r.procs.count(child))
        return;
    Process p;
    bool shared = c.args.size() > 0 && has_flag(c.args[0], "CLONE_FILES");
    p.fds = shared ? parent.fds : std::make_shared<FdTable>(*parent.fds);
    p.cwd = parent.cwd;
    p.who = parent.who;
    r.procs[child] = p;
}

// on_execve - the close-on-exec descriptors go; a `net` gets its number
void on_execve(Replay& r, const Call& c)
{
    if (failed(c))
        return;
    Process& p = process(r, c.pid);
    std::string program = unhex(c.args.at(0));
    if (c.pid != r.root && program.size() >= 4 && program.compare(program.size() - 4, 4, "/net") == 0)
        p.who = "net run " + std::to_string(++r.net_runs);
    auto table = std::make_shared<FdTable>();
    for (const auto& [n, fd] : *p.fds)
        if (!fd.cloexec)
            (*table)[n] = fd;
    p.fds = table;
}

void on_chdir(Replay& r, const Call& c)
{
    if (failed(c))
        return;
    process(r, c.pid).cwd = c.name == "fchdir" ? fd_path(c.args.at(0)) : at_path(r, c.pid, "", c.args.at(0));
}

// refuse - a call that would change an office file in a way not modelled
void refuse(Replay& r, const Call& c)
{
    if (failed(c) || c.args.empty())
        return;
    if (office_file(r, c.pid, c.args[0]) || (c.args.size() > 2 && office_file(r, c.pid, c.args[2])))
        throw std::runtime_error("trace: " + c.name + " on a file of the office is not modelled");
}

void on_call(Replay& r, const Call& c)
{
    static const std::map<std::string, void (*)(Replay&, const Call&)> handlers = {
        {"openat", on_open},     {"openat2", on_open},      {"open", on_open},         {"creat", on_open},       {"write", on_write},
        {"writev", on_write},    {"pwrite64", on_write},    {"pwritev", on_write},    {"pwritev2", on_write},
        {"read", on_read},       {"readv", on_read},        {"lseek", on_lseek},      {"dup", on_dup},
        {"dup2", on_dup},        {"dup3", on_dup},          {"fcntl", on_dup},        {"close", on_close},
        {"ftruncate", on_truncate}, {"truncate", on_truncate}, {"fsync", on_sync},    {"fdatasync", on_sync},
        {"sync", on_sync},       {"syncfs", on_sync},       {"rename", on_rename},    {"renameat", on_rename},
        {"renameat2", on_rename}, {"link", on_rename},      {"linkat", on_rename},    {"unlink", on_unlink},
        {"unlinkat", on_unlink}, {"rmdir", on_unlink},      {"mkdir", on_mkdir},      {"mkdirat", on_mkdir},
        {"clone", on_clone},     {"clone3", on_clone},      {"fork", on_clone},       {"vfork", on_clone},
        {"execve", on_execve},   {"chdir", on_chdir},       {"fchdir", on_chdir},     {"fallocate", refuse},
        {"copy_file_range", refuse}, {"sendfile", refuse},  {"splice", refuse},       {"symlink", refuse},
        {"symlinkat", refuse}};
    process(r, c.pid);
    auto it = handlers.find(c.name);
    if (it != handlers.end())
        it->second(r, c);
}

// whole_line - LINE joined with its unfinished first half, or false while
// the call is unfinished
bool whole_line(Replay& r, int pid, std::string& text)
{
    const std::string unfinished = " <unfinished ...>";
    if (text.size() > unfinished.size() &&
        text.compare(text.size() - unfinished.size(), unfinished.size(), unfinished) == 0) {
        r.pending[pid] = text.substr(0, text.size() - unfinished.size());
        return false;
    }
    if (text.compare(0, 5, "<... ") == 0) {
        size_t end = text.find(" resumed>");
        if (end == std::string::npos)
            return false;
        std::string rest = text.substr(end + 9);
        text = r.pending[pid] + rest;
        r.pending.erase(pid);
    }
    return true;
}

}  // namespace

std::vector<Op> parse_trace(const std::string& trace_text, const std::string& office, const Image& snapshot)
{
    Replay r;
    r.office = normalise(office);
    r.now = snapshot;
    for (const auto& [inode, bytes] : snapshot.data)
        r.next_inode = std::max(r.next_inode, inode + 1);
    std::stringstream in(trace_text);
    for (std::string line; std::getline(in, line);) {
        size_t sp = line.find(' ');
        if (sp == std::string::npos)
            continue;
        int pid = std::atoi(line.substr(0, sp).c_str());
        std::string text = line.substr(line.find_first_not_of(' ', sp));
        if (!whole_line(r, pid, text))
            continue;
        Call c;
        c.pid = pid;
        if (parse_call(text, c))
            on_call(r, c);
    }
    return r.ops;
}

}  // namespace powerloss
