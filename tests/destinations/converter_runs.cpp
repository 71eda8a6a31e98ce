// Runs of the converters and tvnpack for the tests of where their output goes.
#include "converter_runs.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "gif_fixture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace destinations {

namespace {

// About 9 KB of text: lines that end in a lone carriage return, with bytes of the upper
// half of code page 437 among plain letters.
std::string text_input() {
    std::string text;
    // The fixed seed makes each call return the same bytes, so outputs of separate runs can be
    // compared.
    uint32_t v = 7;
    for (int line = 0; line < 300; ++line) {
        text += "line " + std::to_string(line) + ": ";
        for (int i = 0; i < 20; ++i) {
            v = v * 1103515245u + 12345u;
            const auto byte = static_cast<uint8_t>(v >> 24);
            // Every fourth character, five in a line of twenty, gets its high bit set; the others
            // become letters. A byte of 27 gives 0x9B at i = 4 and 'b' at i = 5.
            text += static_cast<char>(i % 4 == 0 ? 0x80u | byte : 'a' + byte % 26);
        }
        text += '\r';
    }
    return text;
}

// A 64 x 64 Targa picture (24 bits, top row first) of gradients and noise; `rows` of
// its pixel rows are kept (fewer make a file cut short).
std::string targa_input(int rows) {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 64;
    // The height stays 64 whatever `rows` is: with 20 rows the string ends after 18 + 20 * 192 =
    // 3858 bytes, where the header calls for 12306.
    tga[14] = 64;
    tga[16] = 24;
    tga[17] = 0x20;
    uint32_t v = 11;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < 64; ++x) {
            v = v * 1103515245u + 12345u;
            // The mask wraps the sum: at x = 63 with noise 15, 252 + 15 = 267 becomes 11.
            tga += static_cast<char>((x * 4 + static_cast<int>(v >> 28)) & 0xFF);
            tga += static_cast<char>((y * 4) & 0xFF);
            tga += static_cast<char>((x * y) & 0xFF);
        }
    }
    return tga;
}

std::string gif_input() {
    std::vector<int> pixels;
    // Each row starts 193 further on, modulo 256, than the one above: pixel 64 is (448 + 1) % 256
    // = 193.
    for (int i = 0; i < 64 * 64; ++i) pixels.push_back((i * 7 + i / 64) % 256);
    return fixture::simple_gif(64, 64, 8, pixels);
}

// An SZDD header that promises 1000 bytes, and data for only eight of them.
std::string cut_szdd() {
    std::string szdd = "SZDD\x88\xf0\x27\x33";
    // Appended on its own because 'A' is a hex digit and would be read as part of the escape \x33
    // before it.
    szdd += 'A';
    szdd += 't';
    // The length is given because the string holds zero bytes; low byte first, 0x03E8 is 1000.
    szdd += std::string("\xe8\x03\x00\x00", 4);
    // A flag byte with all eight bits set announces eight literal bytes. The literal is split so
    // that the letters a to f do not join the hex escape.
    szdd += "\xff" "abcdefgh";
    return szdd;
}

using arguments = std::function<std::vector<std::string>(const std::string&)>;

}  // namespace

// Built at the first call and kept, so references into the table stay valid. Input names are
// relative and resolve in the run's folder. Statuses of 128 plus a signal number have the form
// wait_converter returns for a run ended by that signal.
const std::vector<converter>& converters() {
    static const std::vector<converter> table = [] {
        const std::string text = text_input();
        std::vector<converter> t;
        t.push_back({"tetrapal", ".gif", {{"pic.tga", targa_input(64)}, {"cut.tga", targa_input(20)}},
                     arguments([](const std::string& d) { return std::vector<std::string>{"pic.tga", d}; }),
                     arguments([](const std::string& d) { return std::vector<std::string>{"cut.tga", d}; }), 1,
                     "a Targa file cut short: Palette Error", 128 + SIGXFSZ});
        t.push_back({"pictorn", ".bmp", {{"pic.gif", gif_input()}},
                     arguments([](const std::string& d) { return std::vector<std::string>{"pic.gif", d}; }), nullptr, 0,
                     "", 128 + SIGXFSZ});
        t.push_back({"flatchar", ".txt", {{"in.txt", text}},
                     arguments([](const std::string& d) { return std::vector<std::string>{"in.txt", d}; }),
                     arguments([](const std::string& d) { return std::vector<std::string>{".", d}; }), 4,
                     "a folder as input", 4});
        t.push_back({"linemend", ".txt", {{"in.txt", text}},
                     arguments([](const std::string& d) { return std::vector<std::string>{"in.txt", d}; }),
                     arguments([](const std::string& d) { return std::vector<std::string>{".", d}; }), 1,
                     "a folder as input", 1});
        t.push_back({"tvnpack", ".sz", {{"in.txt", text}, {"cut.sz", cut_szdd()}},
                     arguments([](const std::string& d) { return std::vector<std::string>{"compress", "in.txt", d}; }),
                     arguments([](const std::string& d) { return std::vector<std::string>{"expand", "cut.sz", d}; }), 2,
                     "expanding data that end early", 128 + SIGXFSZ});
        return t;
    }();
    return table;
}

// Returns the child's pid at once; the caller must reap it, as wait_converter does. Failures after
// the fork show only as exit codes: 126 when the setup fails, 127 when the program cannot be
// executed.
pid_t start_converter(const std::string& program, const run_setup& setup) {
    const std::string path = testsupport::program_path(program);
    std::vector<std::string> store = {path};
    store.insert(store.end(), setup.args.begin(), setup.args.end());
    std::vector<char*> argv;
    // These pointers lead into `store`, which must not change from here on.
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Signals are held from the fork until the child has put every handler back to its
    // default: one sent at once then ends the child by its default action, never through
    // a handler the test process set (the sanitizer's among them).
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    const pid_t pid = fork();
    if (pid != 0) {
        // Restored before the throw too, so that a failed fork does not leave the test process
        // with its signals blocked.
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (pid < 0) throw std::runtime_error("fork failed");
        return pid;
    }

    // Every signal as a shell gives it to a job, whatever the test process set.
    for (int sig = 1; sig < NSIG; ++sig) {
        // Exec resets handlers but keeps ignored signals ignored, so an ignored SIGPIPE, say,
        // would otherwise reach the program.
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    // The mask survives exec and must be emptied here, but only after the handlers are reset, as
    // pending signals arrive at this point.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // Opened before the change of folder and user, so a relative path still resolves and the other
    // user needs no access to the folders leading to it.
    const int image = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int null = open("/dev/null", O_RDWR);
    // A file to append to must already exist, as there is no O_CREAT. Where stdout and stderr
    // share the messages file, O_APPEND keeps them from overwriting each other.
    const int out = !setup.stdout_append.empty() ? open(setup.stdout_append.c_str(), O_WRONLY | O_APPEND)
                    : setup.messages.empty()      ? dup(null)
                                                  : open(setup.messages.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (image < 0 || null < 0 || out < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    const int err = setup.messages.empty() ? null : open(setup.messages.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err < 0 || dup2(err, 2) < 0) _exit(126);
    if (setup.stdout_to_closed_pipe) {
        int ends[2];
        if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) _exit(126);
        // With the only read end gone, writing to stdout raises SIGPIPE. This replaces whichever
        // stdout was chosen above.
        close(ends[0]);
    }
    if (dup2(image, 3) < 0) _exit(126);
    // Drops everything inherited from the test process, such as pipe ends that would otherwise
    // stay open as long as the program runs.
    close_range(4, ~0U, 0);
    if (chdir(setup.dir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : setup.env) setenv(name.c_str(), value.c_str(), 1);
    // A negative value means no limit, while 0 is a real one. Setting the hard limit as well keeps
    // an unprivileged program from raising it.
    if (setup.file_size_limit >= 0) {
        const rlimit limit = {static_cast<rlim_t>(setup.file_size_limit), static_cast<rlim_t>(setup.file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // The user id goes last, since without root the groups could no longer be changed. When the
    // tests do not run as root, `as_user` changes nothing.
    if (setup.as_user && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(126);
    // dup2 does not carry the close-on-exec flag over, so it is set again to keep descriptor 3 out
    // of the program.
    fcntl(3, F_SETFD, FD_CLOEXEC);
    // Done after every open and dup, which could otherwise take the freed numbers again.
    for (int fd : setup.closed) close(fd);
    fexecve(3, argv.data(), environ);
    _exit(127);
}

// Without a FIFO this simply blocks until the child ends. With one it polls and empties the FIFO
// in between, so that a child writing more than the pipe holds is not stuck. `fifo` must be
// non-blocking, or the read would hang while a writer is open. Returns the exit code, 128 plus the
// signal (143 for SIGTERM), or -1 if waiting fails.
int wait_converter(pid_t pid, int fifo, std::string* fifo_bytes) {
    int wstatus = 0;
    char block[65536];
    auto drain = [&] {
        if (fifo < 0) return;
        for (;;) {
            const ssize_t n = read(fifo, block, sizeof block);
            if (n <= 0) return;
            if (fifo_bytes != nullptr) fifo_bytes->append(block, static_cast<std::size_t>(n));
        }
    };
    for (;;) {
        const pid_t done = waitpid(pid, &wstatus, fifo >= 0 ? WNOHANG : 0);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return -1;
        drain();
        if (fifo >= 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Collects what the child wrote between the last pass and its end.
    drain();
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

std::set<std::string> entries_of(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Runs the converter once per program name and keeps the bytes; a failed run throws and stores
// nothing. The reference stays valid as other entries are added, because map nodes do not move.
const std::string& reference_output(const converter& c) {
    static std::map<std::string, std::string> made;
    auto found = made.find(c.program);
    if (found != made.end()) return found->second;
    testsupport::temp_dir dir;
    for (const auto& [name, bytes] : c.inputs) testsupport::write_file(dir.path / name, bytes);
    run_setup setup;
    setup.dir = dir.path;
    setup.messages = dir.path / "messages";
    setup.args = c.args("reference" + c.ext);
    if (wait_converter(start_converter(c.program, setup)) != 0) throw std::runtime_error(c.program + " failed");
    return made[c.program] = testsupport::read_file(dir.path / ("reference" + c.ext));
}

}  // namespace destinations
