// End-to-end runs of the built programs, each in a fresh temporary folder.
#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

std::string program_path(const std::string& name) {
    // The child changes to the run folder before it opens the program, so a relative path with a
    // slash is looked up from there, not from the caller's folder.
    if (name.find('/') != std::string::npos) return name;
    return std::string(TEST_BIN_DIR) + "/" + name;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
    // Lets a key such as "shut/c.txt" in a request's files create its own folder.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

temp_dir::temp_dir() {
    // mkdtemp writes the chosen name over the X's, so it needs a modifiable buffer, which
    // afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

namespace {

// Removes a folder and everything in it, giving back first the write and search
// rights a test may have taken away.
void remove_tree(const fs::path& path) {
    std::error_code ec;
    // Give back write and search rights a test may have taken away, so removal works.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a folder only when it is next advanced, so rights added here are in
        // force by then. Links are left out because the change would reach their target, possibly
        // outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

// Reads every regular file below `dir`, keyed by its path relative to `dir`.
std::map<std::string, std::string> collect_files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A link's target is not reported under the link's name, and a FIFO is never opened, since
        // that would wait for a writer.
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) continue;
        files[fs::relative(it->path(), dir).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

temp_dir::~temp_dir() { remove_tree(path); }

// Prepares the folder, starts the child, calls the `while_running` hook, then moves data through
// the three pipes until both outputs close. Only after the child is reaped are its files collected
// and the folder removed.
run_result run_program(const std::string& program, const run_request& request) {
    run_result result;
    std::string pattern = (fs::temp_directory_path() / "e2e-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    result.dir = pattern;

    for (const auto& [name, bytes] : request.files) write_file(result.dir / name, bytes);
    if (request.prepare) request.prepare(result.dir);

    const std::string path = program_path(program);
    std::vector<std::string> argv_store;
    argv_store.push_back(path);
    argv_store.insert(argv_store.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of argv_store, which must not change from here until
    // the exec.
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The original pipe ends are closed just below. If the child kept the write end of its own
        // standard input, it would never see the end of that input.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Only the three standard descriptors reach the program, so that the files it opens
        // get the same numbers in every run (and it cannot write to one of the caller's).
        close_range(3, ~0U, 0);
        // Exit status 126 means that the set-up failed and 127 that the exec did. _exit leaves
        // alone the output buffers copied from the test process, which would otherwise be written
        // twice.
        if (chdir(result.dir.c_str()) != 0) _exit(126);
        // Removal comes first, so a name given in both lists ends up set.
        for (const auto& name : request.unset_env) unsetenv(name.c_str());
        for (const auto& [name, value] : request.env) setenv(name.c_str(), value.c_str(), 1);
        if (request.drop_root && geteuid() == 0) {
            // Opened while still privileged: the user may not be let into the folders
            // above the program, only into the run folder.
            const int image = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // The user id must go last: once it is given up, the process may no longer change its
            // groups.
            if (image < 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(126);
            fexecve(image, argv.data(), environ);
            _exit(127);
        }
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops the child's ends; while it held a write end of an output pipe, reading that
    // pipe would never report the end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A blocking write of a large input could stall the parent while the child waits for its own
    // full output pipe to be drained.
    set_nonblocking(in_pipe[1]);
    set_nonblocking(out_pipe[0]);
    set_nonblocking(err_pipe[0]);
    // The time spent in this call is not counted in timeout_seconds, as the deadline is set only
    // afterwards. Standard input is still open meanwhile, even when there is nothing to feed.
    if (request.while_running) request.while_running(pid, result.dir);

    // Feed standard input and drain both outputs at once, so that no pipe fills up.
    signal(SIGPIPE, SIG_IGN);
    size_t fed = 0;
    // From here on, -1 in any of the three descriptors means closed, and keeps it out of the poll
    // set.
    int in_fd = in_pipe[1];
    if (request.stdin_bytes.empty()) { close(in_fd); in_fd = -1; }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeout_seconds);
    char chunk[65536];
    // The loop ends when both outputs are closed, not when the program exits: a process it started
    // that still holds one keeps the loop going until the deadline.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // The kill shows in the result as status 137 (128 + 9) beside timed_out, with the
            // output read so far kept.
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_fd) {
                // The pipe may take only part: if 65536 of 100000 bytes go in, the next round
                // offers the other 34464.
                ssize_t w = write(in_fd, request.stdin_bytes.data() + fed, request.stdin_bytes.size() - fed);
                if (w > 0) fed += static_cast<size_t>(w);
                // A program that stopped reading gives EPIPE, as SIGPIPE is ignored. Counting the
                // input as fed closes the pipe; otherwise poll would report it again and again.
                if (w < 0 && errno != EAGAIN) fed = request.stdin_bytes.size();
                if (fed == request.stdin_bytes.size()) { close(in_fd); in_fd = -1; }
                continue;
            }
            ssize_t r = read(fds[i].fd, chunk, sizeof chunk);
            if (r > 0) {
                (fds[i].fd == out_fd ? result.out : result.err).append(chunk, static_cast<size_t>(r));
            } else if (r == 0 || errno != EAGAIN) {
                // End of file or a real error retires this output, while EAGAIN leaves it open for
                // the next round.
                if (fds[i].fd == out_fd) { close(out_fd); out_fd = -1; }
                else { close(err_fd); err_fd = -1; }
            }
        }
    }
    // Descriptors are still open here after a timeout, or when the program closed both outputs
    // before taking all its input.
    for (int fd : {in_fd, out_fd, err_fd}) if (fd >= 0) close(fd);

    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) result.status = 128 + WTERMSIG(wstatus);

    // Read after the wait, so the program itself can no longer change the files, and before the
    // folder goes; result.dir keeps its path either way.
    result.files = collect_files(result.dir);
    if (!request.keep_dir) remove_tree(result.dir);
    return result;
}

}  // namespace testsupport
