// Signals that end a run of the four converters and tvnpack: each one removes the
// temporary file and ends with its own status while the output is being written; one
// that arrives while the output is put in place lets the run finish with status 0; and
// at random moments the destination is always either the old file or the whole new one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "converter_runs.h"
#include "support/run_program.h"
#include "support/stop_mid_write.h"

namespace fs = std::filesystem;
using destinations::converter;
using destinations::entries_of;
using testsupport::read_file;
using testsupport::write_file;

namespace {

using destinations::old_bytes;

// Every signal whose default action ends a process, as another process sends it (the
// first and last real-time ones too).
const std::vector<int>& ending_signals() {
    static const std::vector<int> all = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,  SIGBUS,  SIGFPE,
                                         SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,  SIGXCPU, SIGXFSZ,
                                         SIGVTALRM, SIGPROF, SIGIO, SIGSYS,    SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
    return all;
}

// A run folder holding the program's inputs and an earlier destination "out" + ext.
struct run_folder {
    testsupport::temp_dir root;
    fs::path dir;
    std::set<std::string> names;  // its entries before the run
    std::string dest;
    explicit run_folder(const converter& c) : dir(root.path) {
        for (const auto& [name, bytes] : c.inputs) write_file(dir / name, bytes);
        dest = "out" + c.ext;
        write_file(dir / dest, old_bytes);
        names = entries_of(dir);
    }
    // A run of `c` that converts its input into the destination, its messages into
    // `messages` (outside the folder) when given.
    destinations::run_setup setup_for(const converter& c, const fs::path& messages = {}) const {
        destinations::run_setup setup;
        setup.dir = dir;
        setup.args = c.args(dest);
        setup.messages = messages;
        return setup;
    }
};

std::string asan_options() {
    const char* now = std::getenv("ASAN_OPTIONS");
    std::string options = now != nullptr ? std::string(now) + ":" : std::string();
    return options + "verify_asan_link_order=0";
}

// For its lifetime, a sanitized program leaves the fault signals another process sends
// to the actions it would have without the sanitizer (whose own report would end it with
// the sanitizer's status): the programs are started with this environment.
struct sanitizer_leaves_faults_alone {
    std::string previous;
    bool had = false;
    sanitizer_leaves_faults_alone() {
        if (const char* now = std::getenv("ASAN_OPTIONS")) {
            previous = now;
            had = true;
        }
        const std::string options = had ? previous + ":" : std::string();
        setenv("ASAN_OPTIONS", (options + "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0").c_str(), 1);
    }
    ~sanitizer_leaves_faults_alone() {
        if (had) {
            setenv("ASAN_OPTIONS", previous.c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
    }
    sanitizer_leaves_faults_alone(const sanitizer_leaves_faults_alone&) = delete;
    sanitizer_leaves_faults_alone& operator=(const sanitizer_leaves_faults_alone&) = delete;
};

// How long a whole run of `c` takes here and now, in microseconds (the longest of three).
long run_length(const converter& c) {
    long longest = 0;
    for (int i = 0; i < 3; ++i) {
        run_folder f(c);
        testsupport::temp_dir other;
        const destinations::run_setup setup = f.setup_for(c, other.path / "messages");
        const auto start = std::chrono::steady_clock::now();
        destinations::wait_converter(destinations::start_converter(c.program, setup));
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        longest = std::max(longest, static_cast<long>(took.count()));
    }
    return longest;
}

}  // namespace

TEST(EndingSignals, EachRemovesTheTemporaryFileMidWrite) {
    if (!stopping::supported) GTEST_SKIP() << "the write is found through x86-64 registers";
    sanitizer_leaves_faults_alone faults;
    for (const converter& c : destinations::converters()) {
        for (int sig : ending_signals()) {
            SCOPED_TRACE(c.program + " with " + strsignal(sig));
            run_folder f(c);
            std::set<std::string> kept = f.names;
            const stopping::interrupted_run r =
                stopping::interrupt_mid_write(c.program, c.args(f.dest), f.dir, kept, f.dest, 1, sig);
            ASSERT_TRUE(r.stopped) << "the run ended with " << r.status << " before writing";
            EXPECT_EQ(r.held.size(), 1u) << "one temporary file while it was held";
            EXPECT_EQ(r.status, 128 + sig);
            EXPECT_EQ(read_file(f.dir / f.dest), old_bytes);
            EXPECT_EQ(r.entries, f.names);
        }
    }
}

TEST(EndingSignals, OneArrivingWhileTheOutputIsPutInPlaceEndsTheRunWithZero) {
    // Held at the rename over the destination, or, in a folder that takes no new file
    // (as an ordinary user), at the end of rewriting it.
    for (bool locked : {false, true}) {
        if (locked && geteuid() != 0) {
            std::cout << "the rewrite in place is held only when the tests run as root\n";
            continue;
        }
        for (const converter& c : destinations::converters()) {
            for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGUSR1, SIGALRM, SIGQUIT}) {
                SCOPED_TRACE(c.program + " with " + strsignal(sig) + (locked ? ", rewritten in place" : ", renamed"));
                run_folder f(c);
                testsupport::temp_dir hold;
                fs::permissions(hold.path, fs::perms(0777));
                // The preloaded hold is copied beside its files: an ordinary user may not
                // be able to enter the build folder (a clone in a private temporary folder).
                const fs::path preload = hold.path / "commit_hold.so";
                fs::copy_file(COMMIT_HOLD_LIB, preload);
                fs::permissions(preload, fs::perms(0755));
                destinations::run_setup setup = f.setup_for(c);
                setup.env = {{"LD_PRELOAD", preload.string()},
                             {"COMMIT_HOLD_DIR", hold.path.string()},
                             {"ASAN_OPTIONS", asan_options()},
                             {"TMPDIR", hold.path.string()}};
                if (locked) {
                    fs::permissions(f.root.path, fs::perms(0755));
                    fs::permissions(f.dir / f.dest, fs::perms(0666));
                    fs::permissions(f.dir, fs::perms(0555));
                    setup.as_user = true;
                }
                const pid_t pid = destinations::start_converter(c.program, setup);
                for (int i = 0; i < 20000 && !fs::exists(hold.path / "at-commit"); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_TRUE(fs::exists(hold.path / "at-commit"));
                kill(pid, sig);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                write_file(hold.path / "go", "");
                EXPECT_EQ(destinations::wait_converter(pid), 0);
                EXPECT_TRUE(read_file(f.dir / f.dest) == destinations::reference_output(c));
                EXPECT_EQ(entries_of(f.dir), f.names);
                fs::permissions(f.dir, fs::perms(0755));
            }
        }
    }
}

TEST(EndingSignals, AtRandomMomentsTheDestinationIsTheOldOrTheWholeNewFile) {
    std::mt19937 random(20270102);
    const auto& programs = destinations::converters();
    std::uniform_int_distribution<std::size_t> pick_signal(0, ending_signals().size() - 1);
    sanitizer_leaves_faults_alone faults;
    // Moments from the start to a little after the end of a run of each program.
    std::vector<std::uniform_int_distribution<long>> pick_delay;
    for (const converter& c : programs) pick_delay.emplace_back(0, run_length(c) * 3 / 2);
    int ended = 0, finished = 0;
    for (int n = 0; n < 300; ++n) {
        const std::size_t which = static_cast<std::size_t>(n) % programs.size();
        const converter& c = programs[which];
        const int sig = ending_signals()[pick_signal(random)];
        const long delay = pick_delay[which](random);
        SCOPED_TRACE(c.program + " with " + strsignal(sig) + " after " + std::to_string(delay) + " us");
        run_folder f(c);
        testsupport::temp_dir other;
        const destinations::run_setup setup = f.setup_for(c, other.path / "messages");
        const pid_t pid = destinations::start_converter(c.program, setup);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        kill(pid, sig);
        const int status = destinations::wait_converter(pid);
        const std::string after = read_file(f.dir / f.dest);
        if (status == 0) {
            ++finished;
            EXPECT_TRUE(after == destinations::reference_output(c)) << "exit 0 without the whole new file";
        } else {
            ++ended;
            EXPECT_EQ(status, 128 + sig);
            EXPECT_EQ(after, old_bytes) << "ended by the signal, yet the destination changed";
        }
        EXPECT_EQ(entries_of(f.dir), f.names);
    }
    std::cout << "ended by the signal: " << ended << ", finished first: " << finished << "\n";
}

TEST(EndingSignals, AGoneReaderOfTheMessagesLeavesTheOldOrTheWholeNewFile) {
    // `prog in out | true`: the messages meet a pipe without a reader. A run ended by
    // SIGPIPE leaves the old file and no temporary one; a run that put its output in
    // place first ends 0.
    for (const converter& c : destinations::converters()) {
        SCOPED_TRACE(c.program);
        run_folder f(c);
        destinations::run_setup setup = f.setup_for(c);
        setup.stdout_to_closed_pipe = true;
        const int status = destinations::wait_converter(destinations::start_converter(c.program, setup));
        const std::string after = read_file(f.dir / f.dest);
        if (status == 0) {
            EXPECT_TRUE(after == destinations::reference_output(c));
        } else {
            EXPECT_EQ(status, 128 + SIGPIPE);
            EXPECT_EQ(after, old_bytes);
        }
        EXPECT_EQ(entries_of(f.dir), f.names);
        std::cout << c.program << ": " << status << "\n";
    }
}
