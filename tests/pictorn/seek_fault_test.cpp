// pictorn with one positioning or position query of its output made to fail, each in
// turn: the run ends with "Error writing" and status 1 and leaves the destination as it
// was, or, where the failing call only asked whether the output can be positioned (the
// shared output's own question), it writes the bitmap another way and finishes. The
// program is traced and the chosen lseek on a file of the run folder fails with EIO.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gif_fixture.h"
#include "support/run_program.h"
#include "support/stop_mid_write.h"

namespace {

namespace fs = std::filesystem;

struct faulted_run {
    int status = -1;
    int seeks = 0;          // lseek calls on the output seen
    bool failed_one = false;
};

// Runs pictorn in `dir` with its standard output in "console.txt" and makes its `nth`
// lseek on a file of `dir` not named in `kept` fail with EIO.
faulted_run run_with_failing_seek(const fs::path& dir, const std::set<std::string>& kept, int nth) {
    faulted_run run;
#if defined(__x86_64__)
    const std::string path = testsupport::program_path("pictorn");
    std::string a0 = path, a1 = "in.gif", a2 = "out.bmp";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    const std::string folder = fs::canonical(dir).string();
    // A sanitized program's leak check stops its threads with ptrace, which a traced
    // program cannot: it is left out.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = std::string(asan != nullptr ? asan : "") + (asan != nullptr ? ":" : "") + "detect_leaks=0";
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (console < 0 || dup2(console, 1) < 0) _exit(126);
        if (setenv("ASAN_OPTIONS", asan_options.c_str(), 1) != 0) _exit(126);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
        execv(path.c_str(), argv);
        _exit(127);
    }
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid || !WIFSTOPPED(wstatus)) return run;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(long{PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL}));
    bool in_call = false, failing = false;
    int pass_signal = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(long{pass_signal})) != 0) break;
        pass_signal = 0;
        if (waitpid(pid, &wstatus, 0) != pid) break;
        if (WIFEXITED(wstatus) || WIFSIGNALED(wstatus)) {
            run.status = stopping::status_of(wstatus);
            return run;
        }
        if (!WIFSTOPPED(wstatus)) continue;
        if (WSTOPSIG(wstatus) != (SIGTRAP | 0x80)) {
            pass_signal = WSTOPSIG(wstatus);
            continue;
        }
        in_call = !in_call;
        user_regs_struct regs{};
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) break;
        if (!in_call) {
            if (failing) {  // the skipped call returns EIO
                regs.rax = static_cast<unsigned long long>(-EIO);
                ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
                failing = false;
            }
            continue;
        }
        if (static_cast<long>(regs.orig_rax) != SYS_lseek) continue;
        const fs::path target = stopping::fd_target(pid, static_cast<long>(regs.rdi));
        if (target.parent_path() != folder || kept.count(target.filename().string()) != 0) continue;
        if (++run.seeks != nth) continue;
        regs.orig_rax = static_cast<unsigned long long>(-1);  // no call is made
        ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
        failing = run.failed_one = true;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
#else
    (void)dir, (void)kept, (void)nth;
#endif
    return run;
}

TEST(PictornSeekFaults, EveryPositioningOfTheOutputIsChecked) {
    if (!stopping::supported) GTEST_SKIP() << "system calls are failed on x86-64 only";
    // Three rows, the last cut short: every positioning of the writer, the padding included.
    std::string gif = fixture::simple_gif(5, 3, 2, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2});
    gif.resize(gif.size() - 4);
    const std::string older = "an older bitmap";
    const auto reference = testsupport::run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = {{"in.gif", gif}}});
    ASSERT_EQ(reference.status, 2);
    int refused = 0;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("lseek " + std::to_string(nth) + " fails");
        const testsupport::temp_dir dir;
        testsupport::write_file(dir.path / "in.gif", gif);
        testsupport::write_file(dir.path / "out.bmp", older);
        const faulted_run run = run_with_failing_seek(dir.path, {"in.gif", "out.bmp", "console.txt"}, nth);
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path)) left.insert(entry.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"console.txt", "in.gif", "out.bmp"}));
        const std::string console = testsupport::read_file(dir.path / "console.txt");
        if (!run.failed_one) {  // past the last one: the run as it always is
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(console, reference.out);
            EXPECT_EQ(testsupport::read_file(dir.path / "out.bmp"), reference.files.at("out.bmp"));
            break;
        }
        if (run.status == 1) {
            ++refused;
            EXPECT_NE(console.find("Error writing out.bmp\n"), std::string::npos) << console;
            EXPECT_EQ(console.find("Finished."), std::string::npos) << console;
            EXPECT_EQ(testsupport::read_file(dir.path / "out.bmp"), older);
        } else {
            // Only the shared output's question whether the file can be positioned: the
            // bitmap is made another way, the same bytes.
            EXPECT_EQ(run.status, 2) << console;
            // (A failed query taken for a position once made a 4 GiB file here.)
            ASSERT_EQ(fs::file_size(dir.path / "out.bmp"), reference.files.at("out.bmp").size());
            EXPECT_EQ(testsupport::read_file(dir.path / "out.bmp"), reference.files.at("out.bmp"));
        }
    }
    // The writer's own at least: the query at the start, the pre-fill's query and
    // positioning, and the padding's positioning (stdio answers the later queries from
    // the position it keeps).
    EXPECT_GE(refused, 4);
}

}  // namespace
