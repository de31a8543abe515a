// run_net - run `net` found in PATH's absolute directories, without a
// shell, and wait. Reads PATH; starts one process.
#include "run_net.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

// runnable - whether PATH is a regular file this process may execute
static bool runnable(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string find_net(const char* path_value)
{
    if (!path_value)
        return "";
    std::string dirs = path_value;
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only an absolute entry names a directory: an empty or relative
        // one would run whatever `net` lies in the current directory.
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + (dir.back() == '/' ? "" : "/") + "net";
            if (runnable(candidate))
                return candidate;
        }
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

int run_net(const std::string& command_text)
{
    // What the gateway printed so far must come before net's own output.
    (void)std::fflush(stdout);
    std::string program = find_net(std::getenv("PATH"));
    if (program.empty())
        return -1;
    std::string arg0 = "net";
    std::string arg1 = command_text;
    char* argv[] = {&arg0[0], &arg1[0], nullptr};
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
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
