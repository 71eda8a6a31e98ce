// Cross-checks against outside software: a missing peer skips the test, or fails it in CI.
#include "support/peers.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace testsupport {

// Looks through PATH in order and stops at the first regular file of that name; empty entries are
// skipped, and an unset PATH finds nothing.
bool have_command(const std::string& command) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / command;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return true;
    }
    return false;
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    // Only the exact text counts: "1" or "TRUE" is taken as outside CI.
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

int run_shell(const std::string& command_line) {
    int status = std::system(command_line.c_str());
    if (status == -1) return -1;
    // system() returns a wait status, so exit code 3 arrives as 768 and is unpacked here; a shell
    // ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
