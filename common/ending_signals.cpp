// The handler that removes a run's temporary output file when a signal ends the run.
#include "common/ending_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace common {

namespace {

// What the handler reads lives in static storage and is touched only with async-signal-
// safe calls: the name of the temporary file, whether there is one, and whether the
// output is in place.
std::array<char, PATH_MAX + 1> pending_temp{};
volatile sig_atomic_t temp_pending = 0;
volatile sig_atomic_t committed = 0;

// Faults that the processor raises again when the faulting instruction is retried: on
// return from the handler they end the run under their default action by themselves.
bool refaults(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE; }

// The signals whose default action ends the process (the real-time ones too).
template <typename F>
void for_each_ending_signal(F f) {
    static constexpr int fixed[] = {
        SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
        SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
    };
    for (int sig : fixed) f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

sigset_t ending_set() {
    sigset_t set;
    sigemptyset(&set);
    for_each_ending_signal([&](int sig) { sigaddset(&set, sig); });
    return set;
}

extern "C" void on_ending_signal(int sig, siginfo_t* info, void*) {
    const int saved = errno;
    // A fault of the running code itself, as opposed to a signal another process (or a
    // write to a closed pipe, or past the file-size limit, or abort) sent.
    const bool from_processor = refaults(sig) && info != nullptr && info->si_code > 0;
    if (committed != 0 && !from_processor) {
        errno = saved;
        return;
    }
    if (temp_pending != 0) unlink(pending_temp.data());
    temp_pending = 0;
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) _exit(128 + sig);
    // Ended as it would have been without this handler: the default action is put back;
    // a fault happens again on return, any other signal is raised again and delivered
    // under that action when this handler returns.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    if (!from_processor) raise(sig);
    errno = saved;
}

}  // namespace

void ending_signals_install() {
    committed = 0;
    static bool installed = false;
    if (installed) return;
    installed = true;
    const sigset_t held = ending_set();
    for_each_ending_signal([&](int sig) {
        struct sigaction current {};
        if (sig <= 0 || sig >= NSIG || sigaction(sig, nullptr, &current) != 0) return;
        // Only a signal at its default action: one the parent set to be ignored stays
        // ignored (as with nohup), and one that a sanitizer or profiler handles stays its.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
        struct sigaction action {};
        action.sa_sigaction = on_ending_signal;
        action.sa_mask = held;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigaction(sig, &action, nullptr);
    });
}

void ending_signals_set_pending(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= pending_temp.size()) return;
    temp_pending = 0;
    std::memcpy(pending_temp.data(), path, length + 1);
    temp_pending = 1;
}

void ending_signals_clear_pending() { temp_pending = 0; }

void ending_signals_mark_committed() { committed = 1; }

ending_signals_held::ending_signals_held() {
    const sigset_t held = ending_set();
    pthread_sigmask(SIG_BLOCK, &held, &previous);
}

ending_signals_held::~ending_signals_held() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

}  // namespace common
