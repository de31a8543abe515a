// run_net - run `net` found through PATH, without a shell, and wait.
#include "run_net.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

int run_net(const std::string& command_text)
{
    // What the gateway printed so far must come before net's own output.
    (void)std::fflush(stdout);
    std::string arg0 = "net";
    std::string arg1 = command_text;
    char* argv[] = {&arg0[0], &arg1[0], nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "net", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 0x100 + WTERMSIG(status);
    return -1;
}
