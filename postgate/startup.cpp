// startup - the gateway's start-up, strictly in this order: the signals
// (SIGPIPE ignored; SIGINT, SIGTERM, SIGHUP remove the run's temporary
// files), the network login test (which gives the default mail server),
// the command-line options, the alias file test, opening the store's
// header and message files as the run-long streams, the server name test
// (there is one, and it and this machine's login name there can each be
// given to net as one word), the store's lock, the removal of temporary
// files a killed run left, the journal, and the status report. Every failure here is fatal: its message
// goes to standard output and the process ends with status 1 before any
// file has been written; a lock that stays taken by another program for
// the whole wait ends it with status 75 and one line on standard error.
#include "startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exit_status.h"
#include "fatal.h"
#include "lifetime.h"
#include "file_lock.h"
#include "report_lines.h"
#include "run_context.h"
#include "server_path.h"
#include "status_report.h"
#include "temp_files.h"
#include "text_rules.h"
#include "version.h"

// A text option: its letter and the setting its value goes into.
struct TextOption {
    char letter;
    std::string Settings::*setting;
};

// The options whose value is a file or server name.
const TextOption text_options[] = {
    {'a', &Settings::alias_file},
    {'h', &Settings::hdrname},
    {'m', &Settings::msgname},
    {'s', &Settings::server_name},
};

// take_text_option - LETTER's value into its text setting of SET; false
// when LETTER is no text option
static bool take_text_option(Settings& set, char letter, const char* value)
{
    for (const TextOption& option : text_options) {
        if (option.letter == letter) {
            set.*option.setting = setting_text(value);
            return true;
        }
    }
    return false;
}

// require_login - the network's default server becomes the mail server;
// none ends the run before any argument is looked at
static void require_login(RunContext& run)
{
    if (run.net->default_server(run.set.server_name))
        return;
    (void)std::fputs(start_line::NO_LOGIN_1, stdout);
    (void)std::fputs(start_line::NO_LOGIN_2, stdout);
    std::exit(EXIT_FAILURE);
}

// read_number - a signed decimal number as "-u" takes it: white space
// skipped, optional sign, digits up to the first non-digit; false when
// there are no digits. The value wraps to the 16 bits of the options word.
static bool read_number(const char* s, int16_t& value)
{
    while (is_white_space(*s))
        ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    if (!is_digit(*s))
        return false;
    uint32_t n = 0;
    for (; is_digit(*s); ++s)
        n = n * 10u + static_cast<uint32_t>(*s - '0');
    if (negative)
        n = 0u - n;
    value = static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFFu));
    return true;
}

// take_option - one command-line argument into SET; arguments without a
// leading "-" are passed over
static void take_option(Settings& set, const char* arg)
{
    if (arg[0] != '-')
        return;
    const char* value = arg + 2;
    if (take_text_option(set, arg[1], value))
        return;
    switch (arg[1]) {
    case 'n':
        set.outbound = true;
        if (std::strlen(arg) > 2 && arg[2] != ' ')
            set.userfile_name = setting_text(value);
        break;
    case 'q':
        set.scrn_on = false;
        break;
    case 'r':
        set.ret_rec = true;
        break;
    case 'u':
        read_number(value, set.options);
        break;
    case '?':
        instructions();
    default:
        // A lone "-" prints its terminating NUL as the letter.
        std::printf(start_line::UNKNOWN_OPTION, arg[1]);
        break;
    }
}

// test_alias_file - the alias file must open for reading and update
static void test_alias_file(const Settings& set)
{
    DosFile alias;
    if (!alias.open(set.alias_file.c_str(), "r+b"))
        fatal(start_line::NO_ALIAS_FILE, set.alias_file.c_str());
    alias.close();
}

// open_store - the header file for update and the message file for reading
static void open_store(RunContext& run)
{
    if (!run.disk.hdrs.open(run.set.hdrname.c_str(), "r+b"))
        fatal(start_line::NO_HEADER_FILE, run.set.hdrname.c_str());
    if (!run.disk.msgs.open(run.set.msgname.c_str(), "rb"))
        fatal(start_line::NO_MESSAGE_FILE, run.set.msgname.c_str());
}

// take_store_lock - the store's exclusive lock on the header file, held
// until close-down, so no other run and no host-mode program that takes
// it writes the store meanwhile; waits $POSTGATE_LOCK_WAIT seconds (60),
// which every later lock of the run waits too
static void take_store_lock(RunContext& run)
{
    if (!lock_wait_setting(run.set.lock_wait)) {
        (void)std::fputs(start_line::BAD_LOCK_WAIT, stdout);
        std::exit(EXIT_FAILURE);
    }
    const Settings& set = run.set;
    int err = run.disk.lock.acquire_on(run.disk.hdrs, set.hdrname, "r+b", LockMode::exclusive, set.lock_wait);
    if (err == EWOULDBLOCK) {
        run.counts.first_cause = "store in use";
        (void)std::fprintf(stderr, start_line::STORE_IN_USE, set.hdrname.c_str(), set.lock_wait);
        std::exit(EXIT_INCOMPLETE);
    }
    if (err != 0)
        fatal(start_line::NO_LOCK, set.hdrname.c_str());
}

// server_option_given - whether an "-s" option among ARGV named the server
static bool server_option_given(int argc, char** argv)
{
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || (argv[i][0] == '-' && argv[i][1] == 's');
    return given;
}

std::string name_refusal(const RunContext& run, int argc, char** argv)
{
    return run.net->start_up_fault(run.set, server_option_given(argc, argv));
}

// test_names - the mail server name and this machine's login name there
// must each pass to the network as one word
static void test_names(const RunContext& run, int argc, char** argv)
{
    std::string refusal = name_refusal(run, argc, argv);
    if (refusal.empty())
        return;
    fatal(start_line::NAME_REFUSED, refusal.c_str());
}

// take_lifetime - $POSTGATE_LIFETIME, the days an item may wait
static void take_lifetime(RunContext& run)
{
    if (lifetime_setting(run.set.lifetime))
        return;
    (void)std::fputs(start_line::BAD_LIFETIME, stdout);
    std::exit(EXIT_FAILURE);
}

// open_retry_file - the retry file beside the header file, read, with
// the run's clock
static void open_retry_file(RunContext& run)
{
    std::string path, why;
    resolve_name(run.set.hdrname.c_str(), path);
    if (!run.retries.open(path, clock_now(), why)) {
        std::printf(start_line::NO_RETRY_FILE, run.retries.path().c_str(), why.c_str());
        std::exit(EXIT_FAILURE);
    }
}

// open_journal - the journal beside the header file, read
static void open_journal(RunContext& run)
{
    std::string path, why;
    resolve_name(run.set.hdrname.c_str(), path);
    if (!run.journal.open(path, why)) {
        std::printf(start_line::NO_JOURNAL, run.journal.path().c_str(), why.c_str());
        std::exit(EXIT_FAILURE);
    }
}

// answer_long_option - "--help" prints the usage text and "--version" the
// version, and either ends the process with status 0 before anything else
static void answer_long_option(int argc, char** argv)
{
    const char* option = long_option(argc, argv);
    if (!option)
        return;
    if (std::strcmp(option, "--help") == 0)
        print_usage_text();
    else
        std::printf("postgate %s\n", project_version());
    std::exit(std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
}

void take_options(int argc, char** argv, Settings& set)
{
    for (int i = 1; i < argc; ++i)
        take_option(set, argv[i]);
}

void check_args(int argc, char** argv, RunContext& run)
{
    answer_long_option(argc, argv);
    install_signal_handlers();
    require_login(run);
    take_options(argc, argv, run.set);
    test_alias_file(run.set);
    open_store(run);
    if (run.set.server_name.empty()) {
        (void)std::fputs(start_line::NO_SERVER, stdout);
        std::exit(EXIT_FAILURE);
    }
    test_names(run, argc, argv);
    take_lifetime(run);
    take_store_lock(run);
    remove_stale_temp_files();
    open_journal(run);
    open_retry_file(run);
    create_status_report(run);
}

void show_logo(const Settings& set)
{
    if (!set.scrn_on)
        return;
    (void)std::fputs(start_line::LOGO_1, stdout);
    (void)std::fputs(start_line::LOGO_2, stdout);
}

// The usage text, printed verbatim, one string after the other.
static const char* const usage_text[] = {
    "\n******************************************************************\n",
    "\n Postgate supports the following options....",
    "\n -a<filename>    sets the network name alias file",
    "\n                    default is alias.dat",
    "\n -s<servername>  set mail server name, don't include '\\\\'s",
    "\n                 default server is the one first logged in",
    "\n -q              run in quite mode (no screen status displays",
    "\n -r              enable generation of procomm return receipts",
    "\n -h<filename>    Set procomm mail header file name.",
    "\n                    default is pcplus.hdr",
    "\n -m<filename>    Set prcomm mail message file name",
    "\n                    default is pcplus.msg",
    "\n -n<filename>    Enable net to remote mail forwarding",
    "\n                    If the filename is provided use the",
    "\n                    specified file as the remote userid file.",
    "\n                    Otherwise use pcplus.usr.",
    "\n -u#             Set options word as described",
    "\n                   1 - no forwarding",
    "\n                   2 - unforward all procomm messages",
    "\n                   4 - suppress sysop status report mail ",
    "\n       NOTE: Options are additive",
    "\n\n Parameters with default values are not required",
    "\n******************************************************************\n",
};

void print_usage_text()
{
    for (const char* line : usage_text)
        (void)std::fputs(line, stdout);
}

void instructions()
{
    print_usage_text();
    std::exit(EXIT_FAILURE);
}
