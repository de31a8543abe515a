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

#include "fatal.h"
#include "journal.h"
#include "lan.h"
#include "mail_store.h"
#include "net_services.h"
#include "run_counts.h"
#include "server_path.h"
#include "settings.h"
#include "status_report.h"
#include "store.h"
#include "temp_files.h"
#include "text_rules.h"
#include "version.h"

// set_text - copy an option's value into a text setting, cut to fit
static void set_text(char* setting, size_t size, const char* value)
{
    (void)std::snprintf(setting, size, "%s", value);
}

// A text option: its letter and the setting its value goes into.
struct TextOption {
    char letter;
    char* setting;
    size_t size;
};

// The options whose value is a file or server name.
static const TextOption text_options[] = {
    {'a', alias_file, sizeof alias_file},
    {'h', hdrname, sizeof hdrname},
    {'m', msgname, sizeof msgname},
    {'s', server_name, sizeof server_name},
};

// take_text_option - LETTER's value into its text setting; false when
// LETTER is no text option
static bool take_text_option(char letter, const char* value)
{
    for (const TextOption& option : text_options) {
        if (option.letter == letter) {
            set_text(option.setting, option.size, value);
            return true;
        }
    }
    return false;
}

// require_login - the first login's server becomes the mail server; no
// login ends the run before any argument is looked at
static void require_login()
{
    if (get_server(server_name) == 0)
        return;
    (void)std::fputs("You must be logged into a network server\n", stdout);
    (void)std::fputs("to run this program.  No server logins found\n", stdout);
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

// take_option - one command-line argument; arguments without a leading
// "-" are passed over
static void take_option(const char* arg)
{
    if (arg[0] != '-')
        return;
    const char* value = arg + 2;
    if (take_text_option(arg[1], value))
        return;
    switch (arg[1]) {
    case 'n':
        outbound_flag = 1;
        if (std::strlen(arg) > 2 && arg[2] != ' ')
            set_text(userfile_name, sizeof userfile_name, value);
        break;
    case 'q':
        scrn_on = 0;
        break;
    case 'r':
        ret_rec = 1;
        break;
    case 'u':
        read_number(value, options);
        break;
    case '?':
        instructions();
    default:
        // A lone "-" prints its terminating NUL as the letter.
        std::printf("Unknown option letter %c\n", arg[1]);
        break;
    }
}

// test_alias_file - the alias file must open for reading and update
static void test_alias_file()
{
    DosFile alias;
    if (!alias.open(alias_file, "r+b"))
        fatal("\nPOSTGATE: Can't get name alias file: %s\n", alias_file);
    alias.close();
}

// open_store - the header file for update and the message file for reading
static void open_store()
{
    if (!hdrs.open(hdrname, "r+b"))
        fatal("\nPOSTGATE: Can't open procomm message header file: %s\n", hdrname);
    if (!msgs.open(msgname, "rb"))
        fatal("\nPOSTGATE: Can't open procomm message file: %s\n", msgname);
}

// take_store_lock - the store's exclusive lock on hdrs, held until
// close-down, so no other run and no host-mode program that takes it
// writes the store meanwhile; waits $POSTGATE_LOCK_WAIT seconds (60)
static void take_store_lock()
{
    int wait = 60;
    if (!lock_wait_setting(wait)) {
        (void)std::fputs("\nPOSTGATE: POSTGATE_LOCK_WAIT must be a whole number of seconds\n", stdout);
        std::exit(EXIT_FAILURE);
    }
    int err = run_lock().acquire_on(hdrs, hdrname, "r+b", LockMode::exclusive, wait);
    if (err == EWOULDBLOCK) {
        (void)std::fprintf(stderr, "POSTGATE: The store %s is in use by another program; gave up after %d seconds\n",
                     hdrname, wait);
        std::exit(EXIT_INCOMPLETE);
    }
    if (err != 0)
        fatal("\nPOSTGATE: Can't lock procomm message header file: %s\n", hdrname);
}

// shown_name - NAME as a start-up line shows it, in double quotes, each
// control byte in caret form so that it is seen and never obeyed
static std::string shown_name(const std::string& name) { return "\"" + shown(name) + "\""; }

// server_option_given - whether an "-s" option among ARGV named the server
static bool server_option_given(int argc, char** argv)
{
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || (argv[i][0] == '-' && argv[i][1] == 's');
    return given;
}

std::string name_refusal(int argc, char** argv)
{
    std::string where = server_option_given(argc, argv) ? "-s" : logins_file();
    std::string why = server_fault(server_name);
    if (!why.empty())
        return "Mail server name " + shown_name(server_name) + " from " + where + " can't be used: " + why;
    Login login;
    if (!find_login(server_name, login))
        return "";
    why = name_fault(login.user, NameUse::login);
    if (!why.empty())
        return "Login name " + shown_name(login.user) + " on \\\\" + server_name + " in " + logins_file() +
               " can't be used: " + why;
    return "";
}

// test_names - the mail server name and this machine's login name there
// must each pass to net as one word
static void test_names(int argc, char** argv)
{
    std::string refusal = name_refusal(argc, argv);
    if (refusal.empty())
        return;
    fatal("\nPOSTGATE: %s\n", refusal.c_str());
}

// open_journal - the journal beside the header file, read
static void open_journal()
{
    std::string path, why;
    resolve_name(hdrname, path);
    if (!the_journal().open(path, why)) {
        std::printf("\nPOSTGATE: Can't open journal file %s: %s\n", the_journal().path().c_str(), why.c_str());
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

void take_options(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        take_option(argv[i]);
}

void check_args(int argc, char** argv)
{
    answer_long_option(argc, argv);
    install_signal_handlers();
    require_login();
    take_options(argc, argv);
    test_alias_file();
    open_store();
    if (server_name[0] == '\0') {
        (void)std::fputs("\nPOSTGATE: Mail server name is required\n", stdout);
        std::exit(EXIT_FAILURE);
    }
    test_names(argc, argv);
    take_store_lock();
    remove_stale_temp_files();
    open_journal();
    create_status_report();
}

void show_logo()
{
    if (!scrn_on)
        return;
    (void)std::fputs("\n\nPOSTGATE Ver. 1.5c - LAN/host mail gateway", stdout);
    (void)std::fputs("\nCopyright (c) 2026 the postgate project. All rights reserved.", stdout);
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
