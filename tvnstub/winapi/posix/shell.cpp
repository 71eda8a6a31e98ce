// SHELL's ShellExecute: the program file is started directly with execv (no command
// interpreter ever sees the parameters), as a grandchild so that nobody waits for it and
// it leaves no unreaped process behind; a pipe closed on exec tells whether it started.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/whole_io.h"
#include "formats/ascii_case.h"
#include "tvnstub/winapi/posix/host_path.h"
#include "tvnstub/winapi/shell.h"

namespace winapi {

using formats::ascii_upper;
using common::write_whole;

namespace {

constexpr HINSTANCE error_file_not_found = 2;
constexpr HINSTANCE error_path_not_found = 3;
constexpr HINSTANCE error_access_denied = 5;
constexpr HINSTANCE error_out_of_memory = 8;
constexpr HINSTANCE error_bad_format = 11;
constexpr HINSTANCE error_no_association = 31;
constexpr HINSTANCE started = 33;

// What the grandchild reports through the pipe when it could not start the program.
struct start_failure {
    int32_t stage;  // 0 entering the working folder, 1 starting the program
    int32_t error;
};

HINSTANCE start_error(int system_error) {
    switch (system_error) {
        case ENOENT: return error_file_not_found;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return error_path_not_found;
        case ENOMEM:
        case E2BIG:
        case EAGAIN: return error_out_of_memory;
        case ENOEXEC:
        case ELIBBAD:
        case EINVAL: return error_bad_format;
        default: return error_access_denied;
    }
}

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_verb(LPCSTR verb, const char* expected) {
    for (std::size_t i = 0;; ++i) {
        if (ascii_upper(verb[i]) != ascii_upper(expected[i])) return false;
        if (verb[i] == '\0') return true;
    }
}

HINSTANCE start(const std::string& program, const std::string& folder, LPCSTR parameters) {
    // Everything the children need is made before fork: after it they only call the
    // system.
    std::vector<char*> argv;
    std::string program_copy = program;
    std::string parameter_copy = parameters != nullptr ? parameters : "";
    argv.push_back(program_copy.data());
    if (!parameter_copy.empty()) argv.push_back(parameter_copy.data());
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return error_out_of_memory;
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return error_out_of_memory;
    }
    if (child == 0) {
        close(report[0]);
        pid_t grandchild = fork();
        if (grandchild != 0) {
            if (grandchild < 0) {
                start_failure failure{1, EAGAIN};
                write_whole(report[1], &failure, sizeof failure);
            }
            _exit(0);
        }
        // The program starts with the file-size signal's default action, which a caller
        // (the launcher) may have set aside for itself.
        signal(SIGXFSZ, SIG_DFL);
        if (chdir(folder.c_str()) != 0) {
            start_failure failure{0, errno};
            write_whole(report[1], &failure, sizeof failure);
            _exit(127);
        }
        execv(program_copy.c_str(), argv.data());
        start_failure failure{1, errno};
        write_whole(report[1], &failure, sizeof failure);
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    start_failure failure{};
    std::size_t got = 0;
    while (got < sizeof failure) {
        ssize_t n = read(report[0], reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(report[0]);
    if (got == 0) return started;
    if (got < sizeof failure) return error_access_denied;
    if (failure.stage == 0) return error_path_not_found;
    return start_error(failure.error);
}

}  // namespace

HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int16_t show) {
    (void)owner;
    (void)show;
    if (verb != nullptr && verb[0] != '\0' && !same_verb(verb, "open")) return error_no_association;
    if (file == nullptr || file[0] == '\0') return error_file_not_found;
    try {
        std::string program = host_path(file);
        if (program[0] != '/') {
            char* here = getcwd(nullptr, 0);
            if (here == nullptr) return error_path_not_found;
            program = std::string(here) + "/" + program;
            std::free(here);
        }
        struct stat st;
        if (stat(program.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                return is_folder(host_folder(program)) ? error_file_not_found : error_path_not_found;
            }
            return start_error(errno);
        }
        if (S_ISDIR(st.st_mode)) return error_access_denied;
        std::string folder = host_folder(program);
        if (directory != nullptr && directory[0] != '\0') {
            std::string wanted = host_path(directory);
            if (is_folder(wanted)) folder = wanted;
        }
        return start(program, folder, parameters);
    } catch (const std::bad_alloc&) {
        return error_out_of_memory;
    }
}

}  // namespace winapi
