// Runs a built program under resource limits and reports what it used: the limits are
// set in the child before the program starts (address space, file size), and the
// program's peak resident size (VmHWM) is read while it is held at its exit, so that it
// counts the program alone (the accounting of wait4 would also count the test process
// the child was forked from). Standard output is kept; standard input is empty.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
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
    long peak_rss_kib = 0;  // the program's largest resident set (VmHWM)
    std::string out;        // standard output
};

// The VmHWM line of /proc/<pid>/status, in KiB; 0 when it cannot be read.
inline long peak_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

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
        // A traced program cannot have its threads stopped for the leak check.
        if (sanitized) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // Held after exec, then at the exit (when its memory is still there to be read).
    int status = 0;
    bool options_set = false;
    for (;;) {
        if (waitpid(pid, &status, 0) != pid) return result;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        int pass_signal = 0;
        if (!options_set) {
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(long{PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL}));
            options_set = true;
        } else if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
            result.peak_rss_kib = peak_of(pid);
        } else if (WIFSTOPPED(status)) {
            pass_signal = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long{pass_signal}));
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = testsupport::read_file(out_path);
    unlink(out_path.c_str());
    return result;
}

}  // namespace robustness
