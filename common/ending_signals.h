// The signals that would end a run while a temporary output file exists: their handler
// removes that file first, and a run whose output is committed is no longer ended by them.
//
// Every signal whose default action ends the process is handled while it is still at
// that default: one the program's parent set to be ignored (as nohup does) stays ignored,
// and one a sanitizer or profiler handles stays theirs. SIGINT, SIGTERM and SIGHUP end
// the run with exit code 128 + the signal's number; every other one is raised again under
// its default action, so that it ends the process as it would have, SIGPIPE quietly. Once the output has been
// committed, a signal is honoured for what is left to do: nothing, so the run goes on to
// its normal end and status (a write to a closed pipe then fails with EPIPE). Only a
// fault of the running code itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE raised by the
// processor) and abort still end it.
#pragma once

#include <signal.h>

namespace common {

// Installs the handlers once per process (later calls do nothing), and marks the run as
// not committed.
void ending_signals_install();

// Records the temporary file the handler must remove (a path of at most PATH_MAX bytes),
// or none. Called with the ending signals held.
void ending_signals_set_pending(const char* path);
void ending_signals_clear_pending();

// From now on an ending signal leaves the run alone: its output is in place.
void ending_signals_mark_committed();

// Blocks the ending signals for its lifetime, so that creating, renaming or copying a
// file and the record of it never disagree; a signal that arrives meanwhile is handled
// when the block ends, and after a commit it no longer ends the run.
struct ending_signals_held {
    sigset_t previous{};
    ending_signals_held();
    ~ending_signals_held();
    ending_signals_held(const ending_signals_held&) = delete;
    ending_signals_held& operator=(const ending_signals_held&) = delete;
};

}  // namespace common
