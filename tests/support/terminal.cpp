// Runs a built program on a pseudo-terminal and hands back what it showed there.
#include "support/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/run_program.h"

namespace testsupport {

// Forks a child whose standard output and error are the slave side of a new pseudo-terminal, while
// the parent reads the master side until it ends and only then collects the exit status. That
// order matters: a child that fills the terminal's buffer would block for ever if the parent
// waited for it first. Setup failures throw in the parent; in the child they show as status 126,
// or 127 when the program can't be executed.
terminal_result run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    const std::string slave_name = ptsname(master);
    temp_dir dir;

    const std::string path = program_path(program);
    std::vector<std::string> argv_store{path};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into argv_store's strings, so they are taken only after the vector has
    // stopped growing.
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A new session has no controlling terminal, so on Linux opening the slave next makes it
        // the controlling one.
        setsid();
        const int slave = open(slave_name.c_str(), O_RDWR);
        const int null = open("/dev/null", O_RDONLY);
        if (slave < 0 || null < 0) _exit(126);
        // The bytes as written: no carriage return added before each line feed.
        termios modes {};
        if (tcgetattr(slave, &modes) == 0) {
            modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            tcsetattr(slave, TCSANOW, &modes);
        }
        dup2(null, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        // Descriptors 0 to 2 are already in place; the program inherits nothing above them, the
        // master included.
        close_range(3, ~0U, 0);
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        execv(path.c_str(), argv.data());
        _exit(127);
    }

    terminal_result result;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(master, chunk, sizeof chunk);
        if (got > 0) {
            result.shown.append(chunk, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // end of file, or EIO once the program's side of the terminal is closed
        }
    }
    close(master);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) result.status = 128 + WTERMSIG(wstatus);
    return result;
}

}  // namespace testsupport
