// Runs the launcher's tests in a PID namespace of their own, or with a process list of
// their own where the system allows no namespace.
#include "own_processes.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace launcher_fixture {

namespace fs = std::filesystem;

namespace {

// Set in the re-executed program, so that it does not try again.
constexpr const char* inside_marker = "TVNSTUB_TESTS_OWN_PIDS";
constexpr const char* list_variable = "TVNSTUB_PROCESS_DIR";

std::vector<char*> c_args(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (auto& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

// True when the command runs and ends with status 0 (its output discarded).
bool succeeds(std::vector<std::string> args) {
    std::vector<char*> argv = c_args(args);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The unshare command that starts a program as the first process of a new PID namespace
// with its own /proc; the program dies with unshare.
std::vector<std::string> unshare_command() {
    std::vector<std::string> command = {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
    if (geteuid() != 0) command.push_back("--map-current-user");
    return command;
}

fs::path list_entry(pid_t pid) {
    const char* list = std::getenv(list_variable);
    if (list == nullptr || list[0] == '\0') return {};
    return fs::path(list) / std::to_string(pid);
}

}  // namespace

own_processes::own_processes(char** argv) {
    if (std::getenv(inside_marker) != nullptr) return;
    const char* choice = std::getenv("TVNSTUB_TESTS_PROCESS_LIST");
    if (choice == nullptr || std::string(choice) != "1") {
        std::vector<std::string> probe = unshare_command();
        probe.push_back("true");
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (!ec && succeeds(probe)) {
            std::vector<std::string> args = unshare_command();
            args.push_back("--");
            args.push_back(self.string());
            for (char** a = argv + 1; *a != nullptr; ++a) args.push_back(*a);
            std::vector<char*> c = c_args(args);
            setenv(inside_marker, "1", 1);
            execvp(c[0], c.data());
            unsetenv(inside_marker);  // not started: the process list instead
        }
    }
    std::string pattern = (fs::temp_directory_path() / "tvnstub-processes-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("the tests' process list");
        std::exit(1);
    }
    list_ = pattern;
    setenv(list_variable, list_.c_str(), 1);
}

own_processes::~own_processes() {
    if (list_.empty()) return;
    std::error_code ec;
    fs::remove_all(list_, ec);
}

void list_process(pid_t pid) {
    const fs::path entry = list_entry(pid);
    if (entry.empty()) return;
    std::error_code ec;
    fs::create_directory_symlink("/proc/" + std::to_string(pid), entry, ec);
}

void unlist_process(pid_t pid) {
    const fs::path entry = list_entry(pid);
    if (entry.empty()) return;
    std::error_code ec;
    fs::remove(entry, ec);
}

}  // namespace launcher_fixture
