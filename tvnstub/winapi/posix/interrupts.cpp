// Holding back the signals that end a process and can be caught: they are blocked, asked
// after with sigpending, and delivered (with their default action) when unblocked.
#include "tvnstub/winapi/interrupts.h"

#include <signal.h>

#include <initializer_list>

namespace winapi {

namespace {

// The signals whose default action ends the process, other than those the system sends
// for a fault of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, which cannot wait),
// SIGABRT (abort lets it through whatever is held), SIGXFSZ (which the launcher ignores:
// a file-size limit is a write error) and SIGKILL, which nothing holds.
sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTRAP, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,
                       SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
                       SIGSTKFLT,
#endif
#ifdef SIGPWR
                       SIGPWR,
#endif
                       })
        sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
    return set;
}

// The mask before hold_interruptions, put back by release_interruptions: a signal the
// caller of the launcher had blocked stays blocked.
sigset_t mask_before;

// A signal the launcher was started ignoring (nohup) waits as a blocked one does, but
// ends nothing when it is let through.
bool ignored(int signal) {
    struct sigaction action {};
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

void hold_interruptions() {
    const sigset_t set = ending_signals();
    sigprocmask(SIG_BLOCK, &set, &mask_before);
}

int pending_interruption() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    const sigset_t set = ending_signals();
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&set, signal) == 1 && sigismember(&mask_before, signal) == 0 &&
            sigismember(&pending, signal) == 1 && !ignored(signal))
            return signal;
    return 0;
}

void release_interruptions() {
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

}  // namespace winapi
