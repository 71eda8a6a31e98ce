// Runs a built program under resource limits and reports what it used: the limits are
// set in the child before the program starts (address space, file size), and the
// child's peak resident size comes from the system's accounting when it ends. Standard
// output is kept; standard input is empty.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace robustness {

// ASan and its shadow memory need far more address space than any program here, so an
// address-space limit is only set in builds without the sanitizers.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

struct limits {
    uint64_t address_space = 0;  // bytes; 0 for none (and none in sanitizer builds)
    uint64_t file_size = 0;      // bytes; 0 for none. A write past it fails (SIGXFSZ ignored).
};

struct bounded_result {
    int status = -1;        // exit code, or 128 + signal
    long peak_rss_kib = 0;  // the child's largest resident set
    std::string out;        // standard output
};

// Runs `program` (a name in the build's bin/ folder) with args in folder dir.
inline bounded_result bounded_run(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& dir, const limits& limit) {
    bounded_result result;
    const std::string path = testsupport::program_path(program);
    const std::string out_path = dir + "/.stdout";
    std::vector<std::string> store = {path};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
        if (limit.address_space != 0 && !sanitized) {
            const rlimit as{limit.address_space, limit.address_space};
            if (setrlimit(RLIMIT_AS, &as) != 0) _exit(126);
        }
        if (limit.file_size != 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit fs{limit.file_size, limit.file_size};
            if (setrlimit(RLIMIT_FSIZE, &fs) != 0) _exit(126);
        }
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peak_rss_kib = usage.ru_maxrss;
    result.out = testsupport::read_file(out_path);
    unlink(out_path.c_str());
    return result;
}

}  // namespace robustness
