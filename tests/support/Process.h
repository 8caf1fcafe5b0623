/* A program run as a child process, without a shell: its exit status, standard output and
 * standard error. */
#ifndef PLOVIK_SUPPORT_PROCESS_H
#define PLOVIK_SUPPORT_PROCESS_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Files.h"

namespace support {

struct RunResult {
    int status = -1; /* exit status, or -1 when the program did not exit normally */
    std::string out;
    std::string err;
};

/* runs a program by its path with the given arguments, its standard output and error caught in
   files */
inline RunResult RunProgram(const char* program, const std::vector<std::string>& args)
{
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        execv(program, argv.data());
        _exit(127);
    }
    RunResult r;
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
}

/* whether this build runs under a sanitizer, whose allocator reserves address space beyond
   any limit of the process's */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UNDER_A_SANITIZER = true;
#else
constexpr bool UNDER_A_SANITIZER = false;
#endif

/* limits the address space of this (death-test) process to what it has and the bytes given */
inline void LimitAddressSpace(size_t more)
{
    size_t pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const rlim_t limit = (rlim_t)(pages * 4096 + more);
    const struct rlimit r = {limit, limit};
    setrlimit(RLIMIT_AS, &r);
}

} // namespace support

#endif
