// Ways to make a program under test fail part way through a run.
#include "support/faults.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/run_program.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

using clock = std::chrono::steady_clock;
// One deadline of this length covers both waits of a run: for the program to open the FIFO and for
// its hidden file to grow.
constexpr auto patience = std::chrono::seconds(20);

// Whether the process has ended (it stays a zombie until run_program reaps it).
bool has_ended(pid_t pid) {
    // The line starts with the pid, the name in parentheses and a state letter; a file that cannot
    // be read means the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state)) return true;
    return state == "Z" || state == "X";
}

bool hidden_file_holds(const fs::path& dir, std::size_t expected) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] != '.' || !entry.is_regular_file(ec)) continue;
        // The file may be renamed or removed after it was listed. file_size then returns the
        // largest value of its type, which would pass the comparison, so the error has to be
        // checked too.
        if (fs::file_size(entry.path(), ec) >= expected && !ec) return true;
    }
    return false;
}

}  // namespace

std::map<std::string, std::string> read_fault_env(long call) {
    // run_program replaces a variable that is already set, so the caller's own options are carried
    // over in front of the added one.
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    // A sanitized program accepts a library loaded ahead of its run-time library.
    if (!asan.empty()) asan += ':';
    asan += "verify_asan_link_order=0";
    return {{"LD_PRELOAD", READ_FAULT_LIB}, {"READ_FAILS_AT", std::to_string(call)}, {"ASAN_OPTIONS", asan}};
}

run_result run_mid_write(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& files,
                         const std::function<void(pid_t, const fs::path&)>& then, bool& reached) {
    reached = false;
    auto feed = [&](pid_t pid, const fs::path& dir) {
        const std::string bytes(100, 'a');
        const auto deadline = clock::now() + patience;
        int fd = -1;
        // A FIFO opens for writing without waiting only once it has a reader.
        while (fd < 0 && clock::now() < deadline && !has_ended(pid)) {
            // Without a reader this open fails at once, so the loop can notice a program that has
            // ended; a blocking open would hang here.
            fd = open((dir / "in.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // So short a write to an empty FIFO goes in whole or fails, so there is no remainder to
        // send.
        if (fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
            while (!reached && clock::now() < deadline && !has_ended(pid)) {
                // The descriptor stays open during this wait and during `then`: the program sees
                // no end of input and cannot finish normally by reaching it.
                reached = hidden_file_holds(dir, bytes.size());
                if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (reached) {
            then(pid, dir);
        } else {
            // run_program has not reaped the child yet, so the pid still belongs to it even if it
            // has already ended.
            kill(pid, SIGKILL);
        }
        if (fd >= 0) close(fd);
    };
    return run_program(program, {.args = args,
                                 .files = files,
                                 .prepare = [](const fs::path& d) { mkfifo((d / "in.fifo").c_str(), 0600); },
                                 .while_running = feed});
}

bool temp_folder_folds_case() {
    temp_dir dir;
    write_file(dir.path / "case-probe", "");
    std::error_code ec;
    return fs::exists(dir.path / "CASE-PROBE", ec);
}

}  // namespace testsupport
