// powerloss - the crash states of a recorded run under the two models, and
// the gateway run on each; see powerloss.h. The trace is read in
// powerloss_trace.cpp.
#include "powerloss.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <unordered_set>

#include "fault_sweep.h"
#include "office_check.h"
#include "testkit.h"

namespace powerloss {

namespace {

// An entry directly in the office folder gives an empty string, which stands for the office folder
// itself: "a/b" gives "a", and "a" gives "". Walks up the tree end on that value, and a sync of
// the office folder carries the same empty path.
std::string parent_of(const std::string& rel)
{
    size_t slash = rel.rfind('/');
    return slash == std::string::npos ? "" : rel.substr(0, slash);
}

// folder_there - whether folder REL stands in IMAGE, with every folder above it
bool folder_there(const Image& image, const std::string& rel)
{
    // A kept op can sit below a lost mkdir: if the mkdir of "a" is lost but "a/b" is kept, "a/b"
    // is in the set yet can't be reached. Walking up to the empty path finds such a gap at any
    // depth.
    for (std::string f = rel; !f.empty(); f = parent_of(f))
        if (image.folders.count(f) == 0)
            return false;
    return true;
}

// join_path - FOLDER/NAME
std::string join_path(const std::string& folder, const std::string& name)
{
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

// read_into - the files and folders under DIR/REL into IMAGE
void read_into(const std::string& dir, const std::string& rel, Image& image)
{
    std::string here = rel.empty() ? dir : join_path(dir, rel);
    for (const std::string& name : testkit::list_dir(here)) {
        std::string sub = rel.empty() ? name : join_path(rel, name);
        std::string path = join_path(dir, sub);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            throw std::runtime_error("read_image: can't stat " + sub);
        if (S_ISDIR(st.st_mode)) {
            image.folders.insert(sub);
            read_into(dir, sub, image);
        } else if (S_ISREG(st.st_mode)) {
            // Numbers are handed out in reading order from 0, one per name, so two hard links on
            // disk become two separate inodes here.
            int inode = static_cast<int>(image.data.size());
            image.names[sub] = inode;
            image.data[inode] = testkit::read_file(path);
            image.modes[inode] = st.st_mode & 0777;
        } else {
            // The image can hold nothing but files and folders, so anything else stops the reading
            // instead of dropping out of the comparison unnoticed.
            throw std::runtime_error("read_image: " + sub + " is neither a file nor a folder");
        }
    }
}

// fingerprint - one hash of everything a state's disk shows
size_t fingerprint(const Image& image)
{
    std::hash<std::string> h;
    size_t acc = 0;
    // The mixing depends on order, so equal disks hash alike because folders and names are walked
    // in the order of their containers, not in the order the ops made them.
    auto mix = [&acc](size_t v) { acc ^= v + 0x9e3779b97f4a7c15ULL + (acc << 6) + (acc >> 2); };
    for (const std::string& f : image.folders)
        if (folder_there(image, f))
            mix(h("D" + f));
    for (const auto& [name, inode] : image.names) {
        // A file whose folder is missing would not be written by write_image either, so two states
        // that differ in nothing but such files count as the same disk.
        if (!folder_there(image, parent_of(name)))
            continue;
        mix(h("F" + name));
        auto it = image.data.find(inode);
        // A name can lack data when the create was lost but a later rename or link of the inode
        // was kept. It hashes as an empty file, which is also what write_image makes of it.
        mix(h(it == image.data.end() ? std::string() : it->second));
    }
    return acc;
}

// one_line - BYTES with line ends and other control bytes shown as escapes
std::string one_line(const std::string& bytes)
{
    std::string v = testkit::visible(bytes);
    // An op must stay on one line of the fault text, so the line ends that testkit::visible leaves
    // in its result are dropped.
    v.erase(std::remove(v.begin(), v.end(), '\n'), v.end());
    return v;
}

// op_text - op I in a line: its number, who did it, what and with which call
std::string op_text(const std::vector<Op>& ops, size_t i)
{
    const Op& op = ops[i];
    // The number counts from 1, so it matches a crash point: the state at point 5 is the one right
    // after op "#5".
    std::string s = "#" + std::to_string(i + 1) + " " + op.who + " ";
    std::string call = " (" + op.call + ")";
    switch (op.kind) {
    case Op::write:
        // At most the first 24 bytes are quoted, and dots follow when there are more: a write of
        // 30 bytes shows 24 and "...".
        return s + "writes " + std::to_string(op.bytes.size()) + " bytes at " + std::to_string(op.at) + " of " +
               op.path + " \"" + one_line(op.bytes.substr(0, 24)) + (op.bytes.size() > 24 ? "...\"" : "\"") + call;
    case Op::truncate:
        return s + "cuts " + op.path + " to " + std::to_string(op.at) + call;
    case Op::create:
        return s + "makes " + op.path + call;
    case Op::mkdir:
        return s + "makes the folder " + op.path + call;
    case Op::rename:
        return s + "renames " + op.path + " to " + op.to + call;
    case Op::link:
        return s + "links " + op.path + " as " + op.to + call;
    case Op::unlink:
        return s + "removes " + op.path + call;
    case Op::rmdir:
        return s + "removes the folder " + op.path + call;
    case Op::sync:
        return s + "syncs " + (op.path.empty() ? "the office folder" : op.path) + call;
    case Op::sync_all:
        return s + "syncs everything" + call;
    }
    return s;
}

}  // namespace

bool is_folder_change(const Op& op)
{
    // These ops change entries in a folder, while write and truncate change the data of a file.
    // The difference decides which sync makes an op durable, so a new kind of op has to be sorted
    // here as well as in apply.
    return op.kind == Op::create || op.kind == Op::mkdir || op.kind == Op::rename || op.kind == Op::unlink ||
           op.kind == Op::rmdir || op.kind == Op::link;
}

void apply(Image& image, const Op& op)
{
    // Each case must work on its own, without the ops that came before it in the run, because a
    // crash state may have lost any of those. Nothing here may assume that a name, a folder or an
    // inode is already in the image.
    switch (op.kind) {
    case Op::create:
        image.names[op.path] = op.inode;
        // emplace leaves data that is already there alone, where an assignment would empty it.
        image.data.emplace(op.inode, "");
        image.modes[op.inode] = op.mode;
        break;
    case Op::mkdir:
        image.folders.insert(op.path);
        break;
    case Op::write: {
        // The data is found by inode, not by path, so a write still reaches a file that was
        // renamed before it. If the create was lost, the data exists without a name and does not
        // show on the disk.
        std::string& d = image.data[op.inode];
        size_t at = static_cast<size_t>(op.at);
        // A gap before the write is filled with zero bytes. If a write of 10 bytes at 0 is lost
        // and one of 5 bytes at 10 is kept, the file has 15 bytes, the first 10 of them zero.
        if (d.size() < at + op.bytes.size())
            d.resize(at + op.bytes.size(), '\0');
        d.replace(at, op.bytes.size(), op.bytes);
        break;
    }
    case Op::truncate:
        image.data[op.inode].resize(static_cast<size_t>(op.at), '\0');
        break;
    case Op::rename:
        image.names.erase(op.path);
        // The new name is set even when the old one is missing, so a kept rename whose create was
        // lost still gives the file under its new name. A name that was there before is replaced,
        // as rename does.
        image.names[op.to] = op.inode;
        break;
    case Op::link:
        image.names[op.to] = op.inode;
        break;
    case Op::unlink:
        // The name alone goes; data and mode stay under the inode, since another link or a later
        // rename in the image may still refer to them.
        image.names.erase(op.path);
        break;
    case Op::rmdir:
        image.folders.erase(op.path);
        break;
    case Op::sync:
    case Op::sync_all:
        // A sync changes no bytes. Its effect is worked out in durable_by, which settles what
        // earlier ops can still be lost.
        break;
    }
}

Image read_image(const std::string& dir)
{
    Image image;
    read_into(dir, "", image);
    return image;
}

void write_image(const Image& image, const std::string& dir)
{
    for (const std::string& f : image.folders)   // in name order: a folder before what it holds
        if (folder_there(image, f) && mkdir(join_path(dir, f).c_str(), 0755) != 0)
            throw std::runtime_error("write_image: can't make " + f);
    for (const auto& [name, inode] : image.names) {
        // Files in a folder that the crash lost are skipped, as they could not be reached on a
        // real disk; fingerprint leaves out the same ones.
        if (!folder_there(image, parent_of(name)))
            continue;
        std::string path = join_path(dir, name);
        auto data = image.data.find(inode);
        // Two names of one inode are written as two files with the same bytes, not as hard links.
        testkit::write_file(path, data == image.data.end() ? "" : data->second);
        auto mode = image.modes.find(inode);
        // The mode is set after writing, so it does not hang on the umask or on how write_file
        // makes the file. An inode whose create was lost has no recorded mode and gets 0600.
        if (chmod(path.c_str(), mode == image.modes.end() ? 0600 : mode->second) != 0)
            throw std::runtime_error("write_image: can't chmod " + name);
    }
}

std::string same_files(const Image& a, const Image& b)
{
    // Both directions are checked, and the first difference found is the answer; an empty string
    // means equal. Names, folders and bytes count, while inode numbers and modes do not.
    for (const std::string& f : a.folders)
        if (!b.folders.count(f))
            return "folder " + f + " is only in the first";
    for (const std::string& f : b.folders)
        if (!a.folders.count(f))
            return "folder " + f + " is only in the second";
    for (const auto& [name, inode] : a.names) {
        auto other = b.names.find(name);
        if (other == b.names.end())
            return name + " is only in the first";
        // at throws for an inode without data, so this suits images in which nothing was lost, as
        // the two compared in record are.
        if (a.data.at(inode) != b.data.at(other->second))
            return name + " differs: " + testkit::visible(a.data.at(inode).substr(0, 200)) + " against " +
                   testkit::visible(b.data.at(other->second).substr(0, 200));
    }
    for (const auto& [name, inode] : b.names)
        if (!a.names.count(name))
            return name + " is only in the second";
    return "";
}

std::string model_name(Model m) { return m == Model::ext4 ? "ext4" : "posix"; }

// covers - whether sync op S makes the earlier op O durable, for one
// folder of O (posix renames ask for each of their two folders)
static bool covers(const Op& s, const Op& o, Model model, const std::string& folder)
{
    if (s.kind == Op::sync_all)
        return true;
    if (s.kind != Op::sync)
        return false;
    // Changed data needs a sync of that very file. The test for s.inode >= 0 keeps a folder sync,
    // which has a negative inode, from counting as one.
    if (!is_folder_change(o))
        return s.inode >= 0 && s.inode == o.inode;
    // Under this model a sync of any one file or folder brings all earlier folder changes to disk
    // with it, so FOLDER plays no part.
    if (model == Model::ext4)
        return true;
    // Under posix a folder change needs a sync of the folder that holds the entry; a sync of the
    // file itself is not enough.
    return s.inode < 0 && s.path == folder;
}

// first_cover - the index of the first op after I that makes it durable
// as far as FOLDER goes
static size_t first_cover(const std::vector<Op>& ops, size_t i, Model model, const std::string& folder)
{
    for (size_t j = i + 1; j < ops.size(); ++j)
        if (covers(ops[j], ops[i], model, folder))
            return j;
    // The number of ops stands for "never in this run". No crash point is greater than it, so the
    // test by < point in crash_states keeps such an op volatile at all points.
    return ops.size();
}

std::vector<size_t> durable_by(const std::vector<Op>& ops, Model model)
{
    std::vector<size_t> by(ops.size(), ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        const Op& o = ops[i];
        // A sync counts as durable at once, so it never appears among the ops that a state can
        // lose.
        if (o.kind == Op::sync || o.kind == Op::sync_all) {
            by[i] = i;
            continue;
        }
        by[i] = first_cover(ops, i, model, parent_of(o.path));
        // A posix rename touches two folders and is safe on disk when the later of the two syncs
        // is done: with the old folder synced at op 6 and the new one at op 9, the result is 9.
        if ((o.kind == Op::rename || o.kind == Op::link) && model == Model::posix)
            by[i] = std::max(by[i], first_cover(ops, i, model, parent_of(o.to)));
    }
    return by;
}

Image rebuild(const Image& snapshot, const std::vector<Op>& ops, const CrashState& state)
{
    Image image = snapshot;
    size_t next_lost = 0;
    for (size_t i = 0; i < state.point; ++i) {
        // A single pass is enough because the lost indexes are in rising order, as lost_sets makes
        // them. An unsorted list would leave later entries unmatched, and those ops would be
        // applied.
        if (next_lost < state.lost.size() && state.lost[next_lost] == i) {
            ++next_lost;
            continue;
        }
        apply(image, ops[i]);
    }
    return image;
}

// The volatile ops of one point, and the states made of them: none kept,
// each prefix in program order, each one alone lost.
static std::vector<std::vector<size_t>> lost_sets(const std::vector<size_t>& volatile_ops)
{
    std::vector<std::vector<size_t>> sets;
    // For volatile ops 3, 5 and 7 this gives the lost sets {3,5,7}, {5,7}, {7} and {}; the loop
    // below adds {3} and {5}. With no volatile op the result is the one empty set, so a point
    // still yields a state.
    for (size_t k = 0; k <= volatile_ops.size(); ++k)   // keep the first k
        sets.emplace_back(volatile_ops.begin() + static_cast<long>(k), volatile_ops.end());
    for (size_t i = 0; i + 1 < volatile_ops.size(); ++i)   // lose only the i-th (the last: a prefix)
        sets.push_back({volatile_ops[i]});
    return sets;
}

std::vector<CrashState> crash_states(const Image& snapshot, const std::vector<Op>& ops, Model model)
{
    std::vector<size_t> by = durable_by(ops, model);
    std::vector<CrashState> states;
    std::unordered_set<size_t> seen;
    Image durable = snapshot;   // the ops before the point that a sync before it made durable
    // The point counts the ops that ran before the cut, so it goes from 0, the untouched snapshot,
    // to the number of ops, a cut after the last one.
    for (size_t point = 0; point <= ops.size(); ++point) {
        durable = snapshot;
        std::vector<size_t> volatile_ops;
        for (size_t i = 0; i < point; ++i) {
            // The covering sync must itself have run before the cut: with by 6, the op is volatile
            // up to point 6 and durable from point 7 on.
            if (by[i] < point)
                apply(durable, ops[i]);
            else
                volatile_ops.push_back(i);
        }
        for (const std::vector<size_t>& lost : lost_sets(volatile_ops)) {
            // Durable ops and volatile ones touch different files or
            // folders, or the durable ones come first: the durable image
            // with the kept volatile ops on top is the state.
            Image image = durable;
            size_t next_lost = 0;
            for (size_t i : volatile_ops) {
                if (next_lost < lost.size() && lost[next_lost] == i) {
                    ++next_lost;
                    continue;
                }
                apply(image, ops[i]);
            }
            // Many points give the same disk, and one gateway run on it is enough. The first point
            // and lost set that led to it are kept and name the state in a fault text.
            if (seen.insert(fingerprint(image)).second)
                states.push_back({point, lost});
        }
    }
    return states;
}

std::string Tally::summary() const
{
    return title + ": " + std::to_string(ops) + " operations, " + std::to_string(states) + " states, " +
           std::to_string(tried) + " tried; " + std::to_string(lost) + " lost, " + std::to_string(doubled) +
           " doubled, " + std::to_string(corrupt) + " corrupt, " + std::to_string(temp_left) +
           " with temporary files left, " + std::to_string(failed) + " with a last run not ending 0";
}

// A sweep that tried no state has shown nothing, so it does not pass as clean.
bool Tally::clean() const { return tried > 0 && lost + doubled + corrupt + temp_left + failed == 0; }

namespace {

#ifdef PG_SANITIZED
// Under the sanitizers each run is several times slower: a small sample.
constexpr size_t DEFAULT_STATES = 8;
#else
constexpr size_t DEFAULT_STATES = 30;
#endif

size_t budget()
{
    const char* b = std::getenv("PG_POWERLOSS_STATES");
    if (b && std::string(b) == "all")
        return SIZE_MAX;
    // Text that is not a number reads as 0. The sample is then empty, tried stays 0, and
    // Tally::clean is false.
    if (b && *b)
        return static_cast<size_t>(std::strtoul(b, nullptr, 10));
    return DEFAULT_STATES;
}

// sample - STATES when they fit BUDGET, else BUDGET of them evenly spread,
// the first and the last among them
std::vector<CrashState> sample(const std::vector<CrashState>& states, size_t budget)
{
    if (states.size() <= budget)
        return states;
    std::vector<CrashState> picked;
    // With 100 states and a budget of 4 the picks are 0, 33, 66 and 99. A budget of 1 takes the
    // first state, which also avoids a division by zero.
    for (size_t i = 0; i < budget; ++i)
        picked.push_back(states[budget == 1 ? 0 : i * (states.size() - 1) / (budget - 1)]);
    return picked;
}

std::string env_or_empty(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string args_text(const std::vector<std::string>& args)
{
    std::string s;
    for (const std::string& a : args)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

std::string args_label(const std::vector<std::string>& args, const OfficeKind& kind)
{
    // The label becomes part of a file or folder name, so spaces in the kind's name turn into
    // dashes, and each argument loses one leading dash.
    std::string s = kind.name.empty() ? "" : kind.name + "-";
    for (char& c : s)
        if (c == ' ')
            c = '-';
    for (const std::string& a : args)
        s += a.substr(a[0] == '-' ? 1 : 0);
    return s;
}

// Recording - the office before the run, the run's ops, and the state
// after clean runs with the same options
struct Recording {
    // Holds the template, the clean office, the recorded one and the trace. It must outlive the
    // sweeps, since try_state rebuilds its states in the same office folder.
    testkit::Scratch scratch;
    std::string office;   // the folder of the recorded run
    Image snapshot;
    std::vector<Op> ops;
    office_check::State after;
};

// tracing_env - the office's environment for a run under strace, whose
// tracee can't run the sanitizers' leak check
std::vector<std::string> tracing_env(const std::string& dir, const OfficeKind& kind)
{
    std::vector<std::string> env = kind.env(dir);
    for (std::string& e : env)
        if (e.rfind("ASAN_OPTIONS=", 0) == 0)
            e += ":detect_leaks=0";
    return env;
}

void record(const std::vector<std::string>& args, const OfficeKind& kind, Recording& rec)
{
    std::string templ = rec.scratch.path("template");
    if (mkdir(templ.c_str(), 0700) != 0)
        throw std::runtime_error("can't make " + templ);
    kind.make(templ);
    // The snapshot is read before any run, and both runs work on copies, so the clean run and the
    // recorded one start from the same files.
    rec.snapshot = read_image(templ);
    std::string clean = rec.scratch.path("clean");
    office_check::copy_tree(templ, clean);
    testkit::Run c = office_check::run_guarded(testkit::bin("postgate"), args, clean, kind.env(clean));
    if (c.status != 0)
        throw std::runtime_error("the clean run ended with " + std::to_string(c.status) + ": " + c.err);
    rec.after = kind.read(clean);

    rec.office = rec.scratch.path("office");
    std::string dir = rec.office, trace = rec.scratch.path("trace");
    office_check::copy_tree(templ, dir);
    testkit::Options opts;
    opts.env = tracing_env(dir, kind);
    opts.under(strace_words(trace));
    testkit::Run r = testkit::run(testkit::bin("postgate"), args, dir, opts);
    // testkit::run is used directly here because of the strace options, so children left behind
    // must be waited for by hand; otherwise they could still change the office while it is read
    // below.
    office_check::reap_orphans();
    if (r.status != 0)
        throw std::runtime_error("the recorded run ended with " + std::to_string(r.status) + ": " + r.err);
    std::string text = testkit::read_file(trace);
    std::string keep = env_or_empty("PG_POWERLOSS_KEEP");
    if (!keep.empty()) {
        // The result is ignored because the folder may be there from an earlier sweep; if it can't
        // be made, the write below has nowhere to go.
        mkdir(keep.c_str(), 0755);
        testkit::write_file(keep + "/trace-" + args_label(args, kind), text);
    }
    rec.ops = parse_trace(text, dir, rec.snapshot);
    // The replay of every op must come to the very files the run left.
    Image replayed = rebuild(rec.snapshot, rec.ops, {rec.ops.size(), {}});
    // This guards the whole method: if the trace missed or misread a change to the files, the
    // crash states built from it would mean nothing, so the sweep stops.
    std::string diff = same_files(replayed, read_image(dir));
    if (!diff.empty())
        throw std::runtime_error("the replay of the trace does not match the recorded run: " + diff);
}

// Outcome - the runs on one state and what the checker found
struct Outcome {
    std::vector<int> statuses;
    std::string err;
    office_check::Verdict verdict;
};

// keep_state - a faulty state as rebuilt (KEEP_AS) and as the runs left it
// (KEEP_AS-after), for looking into it
void keep_state(const Image& image, const std::string& dir, const std::string& keep_as)
{
    // The folder must not exist yet, and neither may its "-after" twin, because copy_tree needs a
    // new target.
    if (mkdir(keep_as.c_str(), 0755) != 0)
        throw std::runtime_error("can't make " + keep_as);
    write_image(image, keep_as);
    office_check::copy_tree(dir, keep_as + "-after");
}

Outcome try_state(const Recording& rec, const std::vector<std::string>& args, const OfficeKind& kind,
                  const Image& image, const std::string& keep_as)
{
    // The disk after a cut holds the office where it was: the journal may
    // name its folders.
    const std::string& dir = rec.office;
    testkit::remove_tree(dir);
    if (mkdir(dir.c_str(), 0700) != 0)
        throw std::runtime_error("can't make " + dir);
    write_image(image, dir);
    Outcome o;
    // A second run follows only when the first did not end with 0, so the gateway gets one more
    // chance to recover, and the last status is the one that counts.
    for (int run = 0; run < 2; ++run) {
        testkit::Run r = office_check::run_guarded(testkit::bin("postgate"), args, dir, kind.env(dir));
        o.statuses.push_back(r.status);
        o.err += r.err;
        if (r.status == 0)
            break;
    }
    // No report is required, and one more than the number of runs is allowed: up to 2 after one
    // run, up to 3 after two.
    o.verdict = office_check::compare(kind.read(dir), rec.after, 0,
                                      1 + static_cast<int>(o.statuses.size()));
    if (!keep_as.empty() && (!o.verdict.clean() || o.statuses.back() != 0))
        keep_state(image, dir, keep_as);
    return o;
}

std::string state_text(const std::vector<Op>& ops, const CrashState& st)
{
    std::string s = st.point == 0 ? "before the first operation" : "after " + op_text(ops, st.point - 1);
    if (st.lost.empty())
        return s + ", nothing lost\n";
    s += ", lost:\n";
    // Six lost ops are listed and the rest counted: with 9 lost, the last line says "(3 more)".
    for (size_t i = 0; i < st.lost.size() && i < 6; ++i)
        s += "      " + op_text(ops, st.lost[i]) + "\n";
    if (st.lost.size() > 6)
        s += "      (" + std::to_string(st.lost.size() - 6) + " more)\n";
    return s;
}

void log_fault(const std::string& text)
{
    std::string log = env_or_empty("PG_POWERLOSS_LOG");
    if (log.empty())
        return;
    // Opened for appending on each call, so the log gathers the faults and summaries of several
    // sweeps and keeps what was written if a later state throws.
    std::ofstream out(log, std::ios::app);
    out << text;
}

void count(const Outcome& o, Tally& t)
{
    ++t.tried;
    // The tally counts states, not mails: a state that lost three mails adds 1. One state can add
    // to several of these counters.
    t.lost += o.verdict.lost > 0;
    t.doubled += o.verdict.doubled > 0;
    t.corrupt += o.verdict.wrong + o.verdict.broken > 0;
    t.temp_left += o.verdict.temp_left > 0;
    t.failed += o.statuses.back() != 0;
}

Tally sweep_model(const Recording& rec, const std::vector<std::string>& args, const OfficeKind& kind, Model model)
{
    Tally t;
    t.title = (kind.name.empty() ? "" : kind.name + ", ") + args_text(args) + ", " + model_name(model);
    t.ops = rec.ops.size();
    std::vector<CrashState> states = crash_states(rec.snapshot, rec.ops, model);
    t.states = states.size();
    std::string keep = env_or_empty("PG_POWERLOSS_KEEP");
    for (const CrashState& st : sample(states, budget())) {
        std::string keep_as =
            keep.empty() ? "" : keep + "/" + args_label(args, kind) + "-" + model_name(model) + "-" + std::to_string(t.tried);
        Outcome o = try_state(rec, args, kind, rebuild(rec.snapshot, rec.ops, st), keep_as);
        count(o, t);
        if (o.verdict.clean() && o.statuses.back() == 0)
            continue;
        std::string runs;
        for (int s : o.statuses)
            runs += (runs.empty() ? "" : ", then ") + std::to_string(s);
        std::string text = "  " + t.title + " state " + std::to_string(t.tried - 1) + ": " + state_text(rec.ops, st) +
                           "    runs ended with " + runs + (o.statuses.back() != 0 ? ": " + o.err.substr(0, 300) : "") +
                           "\n" + office_check::describe(o.verdict);
        t.faults.push_back(text);
        log_fault(text);
    }
    // The summary is logged for a clean sweep too, so the log shows how many states were tried.
    log_fault(t.summary() + "\n");
    return t;
}

}  // namespace

// Reads, seeks, dups, forks and chdirs change no file but are needed to know where a write lands.
// A changing call missing from this list leaves no op, and record reports it when the replayed
// files differ.
const char TRACED_CALLS[] =
    "trace=openat,openat2,open,creat,close,read,readv,write,writev,pwrite64,pwritev,pwritev2,lseek,dup,dup2,"
    "dup3,fcntl,ftruncate,truncate,fsync,fdatasync,sync,syncfs,rename,renameat,renameat2,link,linkat,"
    "unlink,unlinkat,rmdir,mkdir,mkdirat,clone,clone3,fork,vfork,execve,chdir,fchdir,fallocate,"
    "copy_file_range,sendfile,splice,symlink,symlinkat";

std::vector<std::string> strace_words(const std::string& trace_file)
{
    // Every process, descriptors with their paths, every string in hex and
    // whole; the calls that change files, move offsets or descriptors.
    return {fault_sweep::strace_path(), "-f", "-qq", "-y", "-xx", "-s", "16777216", "-o", trace_file, "-e",
            "signal=none", "-e", TRACED_CALLS};
}

const OfficeKind LAN_OFFICE = {
    "", office_check::make_office, [](const std::string& dir) { return office_check::office_env(dir, testkit::bin("")); },
    office_check::read_state};

const OfficeKind MAIL_SYSTEM_OFFICE = {"mail system", office_check::make_mail_system_office,
                                       office_check::mail_system_env, office_check::read_mail_system_state};

std::vector<Tally> sweep(const std::vector<std::string>& args, const OfficeKind& kind)
{
    if (fault_sweep::strace_path().empty())
        throw std::runtime_error("strace is not installed (Debian package strace; scripts/run-tests installs it)");
    // Must come before the first run: orphans are handed to this process from then on, and
    // reap_orphans can wait for them.
    office_check::become_subreaper();
    Recording rec;
    record(args, kind, rec);
    // Both models share one recording and one office folder, so they must run one after the other;
    // a braced list is evaluated from left to right.
    return {sweep_model(rec, args, kind, Model::ext4), sweep_model(rec, args, kind, Model::posix)};
}

}  // namespace powerloss
