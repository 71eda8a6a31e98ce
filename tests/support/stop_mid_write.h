// Stops a built program in the middle of writing its output, so that a test can look
// at the folder while the run is held and then end it with a signal. The program is
// traced from its start; at its n-th write to a file in the run folder that is none
// of the files named as kept, it is let go with SIGSTOP, which holds it right after
// that write. `end_stopped_run` then sends the ending signal and SIGCONT and waits.
//
// The system calls are read from the registers of x86-64; elsewhere `supported` is
// false and the caller skips.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"

#if defined(__x86_64__)
#include <sys/syscall.h>
#endif

namespace stopping {

#if defined(__x86_64__)
constexpr bool supported = true;
#else
constexpr bool supported = false;
#endif

struct stopped_run {
    pid_t pid = -1;
    bool stopped = false;  // held by SIGSTOP after the chosen write
    int status = -1;       // the exit status when the run ended before that write
};

// The file that descriptor fd of process pid is open on, or "".
inline std::string fd_target(pid_t pid, long fd) {
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = readlink(link.c_str(), buf.data(), PATH_MAX);
    return n <= 0 ? std::string() : std::string(buf.data(), static_cast<std::size_t>(n));
}

inline int status_of(int wstatus) {
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Runs `program` with `args` in `dir` (standard input and output /dev/null) and holds
// it after its `nth` write to a new file in `dir`: one whose name is not in `kept`.
inline stopped_run run_until_write(const std::string& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& dir, const std::set<std::string>& kept, int nth) {
    stopped_run run;
#if defined(__x86_64__)
    const std::string path = testsupport::program_path(program);
    std::vector<std::string> store = {path};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string folder = std::filesystem::canonical(dir).string();

    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) _exit(126);
        // Every signal as a shell gives it to a job, whatever the test process set.
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
        }
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    run.pid = pid;
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid || !WIFSTOPPED(wstatus)) {  // held at the exec
        run.status = status_of(wstatus);
        return run;
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(long{PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL}));
    int writes = 0;
    bool in_call = false;
    int pass_signal = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(long{pass_signal})) != 0) break;
        pass_signal = 0;
        if (waitpid(pid, &wstatus, 0) != pid) break;
        if (WIFEXITED(wstatus) || WIFSIGNALED(wstatus)) {
            run.status = status_of(wstatus);
            run.pid = -1;
            return run;
        }
        if (!WIFSTOPPED(wstatus)) continue;
        if (WSTOPSIG(wstatus) != (SIGTRAP | 0x80)) {
            pass_signal = WSTOPSIG(wstatus);
            continue;
        }
        in_call = !in_call;
        if (!in_call) continue;  // the stop after a call
        user_regs_struct regs{};
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) break;
        const auto call = static_cast<long>(regs.orig_rax);
        if (call != SYS_write && call != SYS_writev && call != SYS_pwrite64 && call != SYS_pwritev) continue;
        const std::filesystem::path target = fd_target(pid, static_cast<long>(regs.rdi));
        if (target.parent_path() != folder || kept.count(target.filename().string()) != 0) continue;
        if (++writes < nth) continue;
        // Let go with SIGSTOP pending: the write completes, then the program stops.
        kill(pid, SIGSTOP);
        if (ptrace(PTRACE_DETACH, pid, nullptr, nullptr) != 0) break;
        if (waitpid(pid, &wstatus, WUNTRACED) == pid && WIFSTOPPED(wstatus)) run.stopped = true;
        return run;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    run.pid = -1;
#else
    (void)program, (void)args, (void)dir, (void)kept, (void)nth;
#endif
    return run;
}

// Sends `sig` and SIGCONT to a held run and returns its exit status (128 + the
// signal's number when the signal ended it).
inline int end_stopped_run(stopped_run& run, int sig) {
    if (run.pid < 0) return run.status;
    kill(run.pid, sig);
    kill(run.pid, SIGCONT);
    int wstatus = 0;
    while (waitpid(run.pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    run.pid = -1;
    run.status = status_of(wstatus);
    return run.status;
}

// Every entry of `dir` (files, links, folders; hidden ones too), by name.
inline std::set<std::string> entries_of(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// What a run held after its n-th write to a new file and then ended by a signal left.
struct interrupted_run {
    bool stopped = false;             // it was held (else it ended with `status` first)
    std::vector<std::string> held;    // the new files while it was held, their bytes
    std::string destination_held;     // the destination's bytes while it was held
    int status = -1;                  // its exit status
    std::set<std::string> entries;    // the folder's entries after it ended
};

// Runs `program` in `dir`, holds it after its `nth` write to a file other than those
// in `kept`, looks at the folder, and ends it with `sig`. `destination` is one of `kept`.
inline interrupted_run interrupt_mid_write(const std::string& program, const std::vector<std::string>& args,
                                           const std::filesystem::path& dir, const std::set<std::string>& kept,
                                           const std::string& destination, int nth, int sig) {
    interrupted_run result;
    stopped_run run = run_until_write(program, args, dir, kept, nth);
    result.stopped = run.stopped;
    if (run.stopped) {
        for (const std::string& name : entries_of(dir))
            if (kept.count(name) == 0) result.held.push_back(testsupport::read_file(dir / name));
        result.destination_held = testsupport::read_file(dir / destination);
        result.status = end_stopped_run(run, sig);
    } else {
        result.status = run.status;
    }
    result.entries = entries_of(dir);
    return result;
}

}  // namespace stopping
