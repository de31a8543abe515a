// make_random_office - make random office SEED in folder DIR (made when
// missing, else empty) with the programs of this build, as the tests make
// it (with "mail" after DIR, an office of the mail system), and print
// what a run there is given:
//   kind: KIND
//   options: OPTION...
//   net: on PATH | missing from PATH
//   note: what was made on purpose
// A run in the office is given LANTASTIC_ROOT=DIR/lan, a PATH of the
// programs' folder (or DIR/nonet alone when net is missing from it) and
// the frozen clock of the tests; in a mail-system office, the settings of
// office_check::mail_system_env. Exit status 0, 1 when the office could
// not be made, 2 after a usage error. scripts/compare-builds uses it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "random_office.h"

int main(int argc, char** argv)
{
    const bool mail = argc == 4 && std::string(argv[3]) == "mail";
    if (argc != 3 && !mail) {
        (void)std::fputs("usage: make_random_office SEED DIR [mail]\n", stderr);
        return 2;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long seed = std::strtoul(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0' || errno != 0 || seed > 0xFFFFFFFFUL) {
        (void)std::fprintf(stderr, "make_random_office: not a seed: %s\n", argv[1]);
        return 2;
    }
    if (mkdir(argv[2], 0755) != 0 && errno != EEXIST) {
        (void)std::fprintf(stderr, "make_random_office: can't make %s\n", argv[2]);
        return 1;
    }
    // The office's programs run in DIR itself: its paths must not depend
    // on the folder this program was started in.
    char* dir = realpath(argv[2], nullptr);
    if (dir == nullptr) {
        (void)std::fprintf(stderr, "make_random_office: can't find %s\n", argv[2]);
        return 1;
    }
    std::string office_dir = dir;
    std::free(dir);
    try {
        random_office::RandomOffice o = mail ? random_office::make_random_mail_office(static_cast<unsigned>(seed), office_dir)
                                             : random_office::make_random_office(static_cast<unsigned>(seed), office_dir);
        std::string options;
        for (const std::string& opt : o.options)
            options += (options.empty() ? "" : " ") + opt;
        std::printf("kind: %s\noptions: %s\nnet: %s\nnote: %s\n", random_office::kind_name(o.kind).c_str(),
                    options.c_str(), o.net_on_path ? "on PATH" : "missing from PATH", o.note.c_str());
    } catch (const std::exception& e) {
        (void)std::fprintf(stderr, "make_random_office: %s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
