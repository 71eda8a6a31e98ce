#include "common/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace common {

namespace {

// The temporary file a signal must remove: a fixed buffer, so that the handler
// touches nothing but async-signal-safe calls and static storage.
std::array<char, PATH_MAX + 1> pending_temp{};
volatile sig_atomic_t temp_pending = 0;

extern "C" void remove_pending_and_exit(int sig) {
    if (temp_pending != 0) unlink(pending_temp.data());
    _exit(128 + sig);
}

constexpr std::array<int, 3> ending_signals = {SIGINT, SIGTERM, SIGHUP};

// The three signals blocked while a temporary file is created or renamed, so that the
// record of it and the file itself never disagree.
struct signals_held {
    sigset_t previous{};
    signals_held() {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : ending_signals) sigaddset(&held, sig);
        sigprocmask(SIG_BLOCK, &held, &previous);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};

void install_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : ending_signals) {
        struct sigaction current {};
        sigaction(sig, nullptr, &current);
        // A signal the caller's parent set to be ignored stays ignored, as with nohup.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_pending_and_exit;
        sigemptyset(&action.sa_mask);
        for (int other : ending_signals) sigaddset(&action.sa_mask, other);
        sigaction(sig, &action, nullptr);
    }
}

std::string folder_of(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new file beside `target` named ".BASE.NNNNNN" under the given mode.
// Returns its descriptor (its name in `temp`) or -1.
int create_temp(const std::string& target, mode_t mode, int access_mode, std::string& temp) {
    const std::string stem = folder_of(target) + "/." + base_of(target) + ".";
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long seed = static_cast<unsigned long>(now.tv_nsec) ^
                         (static_cast<unsigned long>(getpid()) << 16);
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        unsigned long v = seed;
        for (int i = 0; i < 6; ++i) {
            name += digits[v % 36];
            v /= 36;
        }
        seed = seed * 6364136223846793005UL + 1442695040888963407UL;
        if (name.size() > PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(pending_temp.data(), name.c_str(), name.size() + 1);
        int fd = open(name.c_str(), access_mode | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            temp_pending = 1;
            temp = std::move(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

int open_in_place(output_file& out, const char* name, int access_mode) {
    int fd = open(name, access_mode | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    out.fd = fd;
    out.target = name;
    return 0;
}

}  // namespace

output_file::~output_file() { output_discard(*this); }

int output_open(output_file& out, const char* name, bool read_back) {
    output_discard(out);
    const int access_mode = read_back ? O_RDWR : O_WRONLY;

    // /dev/stdout, /dev/fd/N, /proc/self/fd/N and the like name a descriptor the caller
    // handed over: what it leads to (a pipe, a terminal, or a file opened for appending)
    // is written, never replaced by a file of the same name.
    if (std::strncmp(name, "/dev/", 5) == 0 || std::strncmp(name, "/proc/", 6) == 0)
        return open_in_place(out, name, access_mode);

    struct stat link_stat {};
    if (lstat(name, &link_stat) != 0) {
        if (errno != ENOENT) return -1;
        // A new file: made under a temporary name with the mode a plain create would give.
        std::string target = name;
        if (!target.empty() && target.back() == '/') {
            errno = EISDIR;
            return -1;
        }
        install_handlers();
        signals_held held;
        out.fd = create_temp(target, 0666, access_mode, out.temp);
        if (out.fd < 0) return -1;
        out.target = std::move(target);
        return 0;
    }

    std::string target = name;
    struct stat st = link_stat;
    if (S_ISLNK(link_stat.st_mode)) {
        // Written through: the file the link leads to is the one replaced.
        char* resolved = realpath(name, nullptr);
        if (resolved == nullptr) return open_in_place(out, name, O_WRONLY);  // dangling: created as before
        target = resolved;
        std::free(resolved);
        if (stat(target.c_str(), &st) != 0) return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        // Devices, FIFOs, terminals: written directly and never replaced; a folder
        // fails here as it always has.
        return open_in_place(out, target.c_str(), S_ISDIR(st.st_mode) ? O_WRONLY : access_mode);
    }
    if (access(target.c_str(), W_OK) != 0) return -1;

    install_handlers();
    signals_held held;
    out.fd = create_temp(target, 0600, access_mode, out.temp);
    if (out.fd < 0) {
        // A folder that takes no new file: the writable destination is written in place.
        if (errno != EACCES && errno != EPERM && errno != EROFS) return -1;
        return open_in_place(out, target.c_str(), access_mode);
    }
    // The replacement keeps the permission bits (and, where allowed, the owner) of the
    // file it replaces.
    if (fchown(out.fd, st.st_uid, st.st_gid) != 0) {
        // Only a privileged user may give a file away; the replacement is then the caller's.
    }
    if (fchmod(out.fd, st.st_mode & 07777) != 0) {
        int saved = errno;
        output_discard(out);
        errno = saved;
        return -1;
    }
    out.target = std::move(target);
    return 0;
}

std::FILE* output_stream(output_file& out, const char* mode) {
    if (out.stream != nullptr) return out.stream;
    out.stream = fdopen(out.fd, mode);
    return out.stream;
}

int output_close(output_file& out) {
    int result = 0;
    if (out.stream != nullptr) {
        result = std::fclose(out.stream);
        out.stream = nullptr;
        out.fd = -1;
    } else if (out.fd >= 0) {
        result = close(out.fd);
        out.fd = -1;
    }
    return result == 0 ? 0 : -1;
}

int output_commit(output_file& out) {
    if (output_close(out) != 0) {
        int saved = errno;
        output_discard(out);
        errno = saved;
        return -1;
    }
    if (out.temp.empty()) return 0;
    signals_held held;
    if (rename(out.temp.c_str(), out.target.c_str()) != 0) {
        int saved = errno;
        output_discard(out);
        errno = saved;
        return -1;
    }
    temp_pending = 0;
    out.temp.clear();
    return 0;
}

void output_discard(output_file& out) {
    int saved = errno;
    output_close(out);
    if (!out.temp.empty()) {
        signals_held held;
        unlink(out.temp.c_str());
        temp_pending = 0;
        out.temp.clear();
    }
    errno = saved;
}

bool names_open_file(const char* name, int fd) {
    struct stat a {}, b {};
    if (fstat(fd, &a) != 0 || stat(name, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_open_file(int fd, int other) {
    struct stat a {}, b {};
    if (fstat(fd, &a) != 0 || fstat(other, &b) != 0 || !S_ISREG(a.st_mode)) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace common
