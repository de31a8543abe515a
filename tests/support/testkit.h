// testkit - what the end-to-end tests share: scratch folders, running the
// built programs with a chosen environment, clock and file size limit,
// reading and writing files, a network root with a login, a fake `net`
// that records its calls, and the store's header records built and read
// byte by byte from their layout (never through the programs' own codec).
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <utility>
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

// remove_tree - PATH and everything in it gone (nothing when it isn't there)
void remove_tree(const std::string& path);

struct Run {
    int status = -1;   // exit status, or 128 + signal
    std::string out;   // standard output
    std::string err;   // standard error
};

// Options - how a program is run. ENV entries "NAME=value" set a variable,
// "NAME" alone removes it; the rest of the test's environment passes on.
struct Options {
    std::vector<std::string> env = {};
    std::string input = {};             // given on standard input
    std::string frozen_at = {};         // "2026-12-21 14:07:09" (UTC): the clock stands there; "": it runs
    long long file_size_limit = -1;     // bytes any file may grow to (RLIMIT_FSIZE, SIGXFSZ ignored, so a
                                        // write past it fails as on a full disk); -1: no limit
    bool keep_xfsz = false;             // with a limit: SIGXFSZ left as it is, so a write past it ends the run
    std::vector<std::string> wrapper = {};   // words put before the program: strace and its options

    // The same, chained: Options().at(WHEN).files_up_to(1024)
    Options& at(const std::string& when) { frozen_at = when; return *this; }
    Options& files_up_to(long long bytes) { file_size_limit = bytes; return *this; }
    Options& under(const std::vector<std::string>& words) { wrapper = words; return *this; }
    Options& plus_env(const std::vector<std::string>& more)
    {
        env.insert(env.end(), more.begin(), more.end());
        return *this;
    }
};

// run - run EXE with ARGS in CWD as OPTS say; the one way the tests start
// a program
Run run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd, const Options& opts);

// run - the same with only an environment and an input
Run run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
        const std::vector<std::string>& env = {}, const std::string& input = "");

// limit_file_size - this process (and what it starts) may grow files to
// BYTES at most; a write past it fails with EFBIG, as on a full disk, for
// SIGXFSZ is ignored unless KEEP_XFSZ. False when the limit can't be set.
bool limit_file_size(long long bytes, bool keep_xfsz = false);

// FullDisk - while it lives, no file of this process may grow (SIGXFSZ
// ignored), so a write fails as on a full disk
struct FullDisk {
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    rlimit saved{};
};

// UmaskFor - the umask of this process (and what it starts) is MASK while
// this lives
struct UmaskFor {
    explicit UmaskFor(mode_t mask) : saved(umask(mask)) {}
    ~UmaskFor() { umask(saved); }
    UmaskFor(const UmaskFor&) = delete;
    UmaskFor& operator=(const UmaskFor&) = delete;
    mode_t saved;
};

// InFolder - while it lives, this process works in folder DIR with the
// environment entries ENV ("NAME=value" sets, "NAME" alone removes), for a
// run of the gateway made in process; the folder and every variable come
// back afterwards
struct InFolder {
    InFolder(const std::string& dir, const std::vector<std::string>& env);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    std::string saved_dir;
    std::vector<std::pair<std::string, std::string>> saved;   // name, value ("\0" when unset)
};

// LogSocket - a datagram socket bound at PATH, standing in for /dev/log
// (a run's POSTGATE_LOG_SOCKET)
struct LogSocket {
    int fd = -1;
    std::string path;
    explicit LogSocket(const std::string& where);
    ~LogSocket();
    LogSocket(const LogSocket&) = delete;
    LogSocket& operator=(const LogSocket&) = delete;
    // lines - every datagram that arrived so far
    std::vector<std::string> lines() const;
};

// lines_of - TEXT's lines, without their line feeds
std::vector<std::string> lines_of(const std::string& text);

// frozen_clock_env - environment entries that stop the clock of a run at
// WHEN ("2026-12-21 14:07:09", UTC), for run() or a wrapper such as prlimit
std::vector<std::string> frozen_clock_env(const std::string& when);

// run_at - run() under a frozen clock, WHEN as "2026-12-21 14:07:09"
Run run_at(const std::string& when, const std::string& exe, const std::vector<std::string>& args,
           const std::string& cwd, const std::vector<std::string>& env = {}, const std::string& input = "");

std::string read_file(const std::string& path);          // whole file; fails the test when missing
bool exists(const std::string& path);
void write_file(const std::string& path, const std::string& data);
std::vector<std::string> list_dir(const std::string& dir);   // names, sorted, no "." or ".."
// mode_of - the permission bits of PATH itself (a link is not followed),
// or a value no file has when there is none
unsigned mode_of(const std::string& path);
// folder_of - PATH without its last part
std::string folder_of(const std::string& path);
// build_dir - the build tree of the programs under test
std::string build_dir();
// read_if_any - the whole file, or "" when there is none
std::string read_if_any(const std::string& path);
// copy_tree - folder FROM with everything in it copied to TO (made when
// missing); throws on anything that is neither a file nor a folder
void copy_tree(const std::string& from, const std::string& to);
// temp_files - the names in DIR of the gateway's temporary files, PG*.TMP
std::vector<std::string> temp_files(const std::string& dir);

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
    // postgate - the built gateway with ARGS in the office folder, with the
    // office's environment followed by OPTS.env
    Run postgate(const std::vector<std::string>& args, const Options& opts = {}) const;
    // install_fake_net - a net that, at each call N (from 1):
    //   appends its one argument as a line to fakebin/net.log;
    //   appends to fakebin/tmp.log how many PG*.TMP files stand in its
    //   working folder;
    //   with $FAKE_NET_NEW_ALIASES set, first writes it over alias.dat in
    //   its working folder, as an operator editing the file during a run;
    //   copies the file it names to fakebin/net-file.N;
    //   exits with 3 when the addressee is one of the words of
    //   $FAKE_NET_FAIL, else with $FAKE_REPORT_STATUS (default 0) when the
    //   comment is "POSTGATE Status", else with $FAKE_NET_STATUS (default 0)
    void install_fake_net();
    std::string net_log() const;                 // fakebin/net.log, "" when none
    std::vector<std::string> net_calls() const;  // its lines, in order
    std::string net_file(int n) const;           // the copy made by call N
    std::vector<std::string> temp_counts() const;   // fakebin/tmp.log's lines, in order
};

// HeaderRecord - the fields of one 128-byte record of the store's header
// file: numbers little-endian, text fields NUL-filled to their width
struct HeaderRecord {
    int num = 0;              // bytes 0-1, signed
    unsigned offset = 0;      // 2-3, where the text starts in the message file
    unsigned len = 0;         // 6-7, the text's length
    unsigned status = 0;      // 8
    std::string recip = {};   // 9, 31 bytes
    std::string sender = {};  // 40, 31 bytes
    std::string subj = {};    // 71, 31 bytes
    std::string date = {};    // 108, 9 bytes, "MM/DD/YY"
    std::string time = {};    // 117, 9 bytes, "HH:MM:SS"
    // Bytes no program interprets, as read; built from "", all NUL.
    std::string at4 = {};     // 4, 2 bytes
    std::string at102 = {};   // 102, 6 bytes
    std::string at126 = {};   // 126, 2 bytes
};
constexpr size_t HEADER_RECORD_BYTES = 128;

// header_record - the 128 bytes of R; a text longer than its field is cut
std::string header_record(const HeaderRecord& r);
// read_header_record - the fields of the 128 bytes at AT in BYTES, text
// fields up to their first NUL
HeaderRecord read_header_record(const std::string& bytes, size_t at = 0);
// header_records - every whole record of a header file's bytes
std::vector<HeaderRecord> header_records(const std::string& hdr);

// crlf - TEXT with each "\n" as CR LF, as a file written in text mode holds it
std::string crlf(std::string text);

// journal_hex - TEXT as the journal writes a text field: lower-case
// hexadecimal digits, "-" when TEXT is empty. The tests' own, kept apart
// from the gateway's code on purpose.
std::string journal_hex(const std::string& text);

// hexdump-free comparison helper: shows control bytes as \r, \n, \xNN
std::string visible(const std::string& bytes);

}  // namespace testkit
