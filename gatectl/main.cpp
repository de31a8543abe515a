// gatectl - command line of the gateway's administration program: one
// command and its words, then the gateway's own options, which name the
// files and the server exactly as they do for postgate. Exit status: what
// the command returns (0 when all is well), 2 (EXIT_TROUBLE) after a usage
// error or when standard output can't be written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exit_status.h"
#include "file_lock.h"
#include "gatectl.h"
#include "lifetime.h"
#include "startup.h"
#include "version.h"

namespace {

const char usage_text[] =
    "usage: gatectl check [postgate options]\n"
    "       gatectl lookup NAME [postgate options]\n"
    "       gatectl queue [postgate options]\n"
    "       gatectl dry-run [postgate options]\n"
    "       gatectl --help | --version\n"
    "\n"
    "  check     look the office over: login, net on PATH (or sendmail, address and\n"
    "            Maildir), alias file, user list, store\n"
    "  lookup    which alias line wins for a remote NAME, and what a run does with it\n"
    "  queue     what waits in both directions, with dates\n"
    "  dry-run   what a postgate run with these options would do, changing nothing\n"
    "\n"
    "The postgate options (-aFILE -sSERVER -hFILE -mFILE -n[FILE] -q -r -u#) name\n"
    "the files and the server as they do for postgate; each is one argument.\n"
    "POSTGATE_TRANSPORT=sendmail (with POSTGATE_SENDMAIL, POSTGATE_ADDRESS and\n"
    "POSTGATE_MAILDIR) picks the office's mail system as the network, as for postgate.\n";

int usage_error(const std::string& what)
{
    (void)std::fprintf(stderr, "gatectl: %s\n%s", what.c_str(), usage_text);
    return EXIT_TROUBLE;
}

// gateway_options - FIRST and the words after it as a postgate command line
std::vector<char*> gateway_options(int argc, char** argv, int first)
{
    static char program[] = "postgate";
    std::vector<char*> args{program};
    for (int i = first; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return args;
}

// take_settings - the network's settings, the first login's server (on
// the LAN), then the options over it, the lock wait and the lifetime
// (their defaults when a variable is wrong: check says so); a network the
// gateway doesn't have is left to the command to tell
Settings take_settings(std::vector<char*>& args)
{
    Settings set;
    std::string why;
    (void)take_transport_settings(set, why);
    if (set.transport != "sendmail")
        gatectl::take_server(set);
    take_options(static_cast<int>(args.size()) - 1, args.data(), set);
    if (!lock_wait_setting(set.lock_wait))
        set.lock_wait = LOCK_WAIT_DEFAULT;
    (void)lifetime_setting(set.lifetime);   // the default when wrong: check says so
    return set;
}

// transport_refusal - why POSTGATE_TRANSPORT names no network the gateway has; "" when it does
std::string transport_refusal()
{
    Settings set;
    std::string why;
    return take_transport_settings(set, why) ? "" : why;
}

int run_command(const std::string& name, int argc, char** argv)
{
    // A run refuses to start then: so do the commands, with its line (the
    // dry run tells it as the run's stop).
    const std::string refusal = transport_refusal();
    if (!refusal.empty() && (name == "lookup" || name == "check" || name == "queue")) {
        std::printf("gatectl: %s\n", refusal.c_str());
        return EXIT_FAILURE;
    }
    if (name == "lookup") {
        if (argc < 3)
            return usage_error("lookup needs a remote NAME");
        std::vector<char*> args = gateway_options(argc, argv, 3);
        return gatectl::lookup_command(take_settings(args), argv[2]);
    }
    std::vector<char*> args = gateway_options(argc, argv, 2);
    if (name == "dry-run")
        return gatectl::dry_run_command(static_cast<int>(args.size()) - 1, args.data());
    if (name == "check")
        return gatectl::check_command(take_settings(args), static_cast<int>(args.size()) - 1, args.data());
    if (name == "queue")
        return gatectl::queue_command(take_settings(args));
    return usage_error("unknown command \"" + name + "\"");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage_error("no command given");
    if (std::strcmp(argv[1], "--help") == 0) {
        (void)std::fputs(usage_text, stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("gatectl %s\n", project_version());
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    int status = run_command(argv[1], argc, argv);
    return std::fflush(stdout) == 0 ? status : EXIT_TROUBLE;
}
