// The output file that changes its destination only at success: choosing how each kind
// of destination is written, and putting the finished output in place.
#include "common/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/ending_signals.h"
#include "common/file_handles.h"
#include "common/private_file.h"

namespace common {

namespace {

// Closes `fd` (when open) keeping errno, and marks it closed.
void close_quietly(int& fd) {
    if (fd < 0) return;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fd = -1;
}

std::string folder_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

constexpr std::size_t random_length = 6;

// The hidden name ".BASE.xxxxxx" of a temporary file beside `base`, BASE cut (at a
// character boundary of UTF-8) so that the whole name fits the folder's longest name.
std::string temp_stem(const std::string& folder, const std::string& base) {
    long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    const std::size_t room = static_cast<std::size_t>(longest) - 2 - random_length;
    std::size_t keep = base.size() <= room ? base.size() : room;
    while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0u) == 0x80u) --keep;
    std::string stem(1, '.');
    stem.append(base, 0, keep);
    stem += '.';
    return stem;
}

// Creates a new file beside `target` under a hidden name with the given mode, and
// records it for the ending signals. Returns its descriptor (its name in `temp`) or -1.
int create_temp(const std::string& target, mode_t mode, int access_mode, std::string& temp) {
    const std::string folder = folder_of(target);
    const std::string stem = folder + "/" + temp_stem(folder, base_of(target));
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long seed = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 16);
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    ending_signals_held held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        unsigned long v = seed;
        for (std::size_t i = 0; i < random_length; ++i) {
            name += digits[v % 36];
            v /= 36;
        }
        seed = seed * 6364136223846793005UL + 1442695040888963407UL;
        if (name.size() > PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = ::open(name.c_str(), access_mode | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            ending_signals_set_pending(name.c_str());
            temp = std::move(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// The file a missing destination is created as: the name itself, or the end of the
// chain of dangling links it starts.
bool missing_target(const char* name, std::string& target) {
    target = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
        if (!S_ISLNK(st.st_mode)) {
            errno = EEXIST;  // it appeared meanwhile
            return false;
        }
        std::string link(PATH_MAX + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), PATH_MAX);
        if (n <= 0) return false;
        link.resize(static_cast<std::size_t>(n));
        target = link[0] == '/' ? link : folder_of(target) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// An inherited descriptor other than `except` that is open for writing on the file
// `st` describes (standard output redirected to it, or another the caller handed over).
int caller_descriptor(const struct stat& st, int except) {
    DIR* dir = ::opendir("/proc/self/fd");
    int found = -1;
    auto consider = [&](int fd) {
        if (found >= 0 || fd == except || (dir != nullptr && fd == dirfd(dir))) return;
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY) return;
        struct stat other {};
        if (::fstat(fd, &other) == 0 && same_file(st, other)) found = fd;
    };
    if (dir == nullptr) {
        for (int fd = 0; fd <= 2; ++fd) consider(fd);
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd >= 0 && fd <= INT_MAX) consider(static_cast<int>(fd));
    }
    ::closedir(dir);
    return found;
}

// The output goes into a new private file, copied into `destination` at commit (over
// its content when `overwrite`, else at its position). Takes `destination` over.
int open_private(output_file& out, int destination, bool overwrite, std::string target) {
    descriptor dest(destination);
    private_file file;
    if (private_file_open(file) != 0) return -1;
    const int content = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    if (content < 0) return -1;
    out.fd = file.fd;
    file.fd = -1;
    out.content = content;
    out.copy_to = dest.release();
    out.overwrite = overwrite;
    out.target = std::move(target);
    return 0;
}

// A descriptor that is the destination itself: written directly, or through a private
// file when a seekable output is asked for and it cannot seek. Takes `fd` over.
int open_direct(output_file& out, int fd, unsigned flags, std::string target) {
    if ((flags & output_seekable) != 0 && ::lseek(fd, 0, SEEK_CUR) < 0)
        return open_private(out, fd, false, std::move(target));
    out.fd = fd;
    out.target = std::move(target);
    return 0;
}

// A regular file written through a descriptor of the caller's (a copy of it, sharing its
// position and its appending): the whole output at success, through a private file.
int open_through_caller(output_file& out, int caller, std::string target) {
    const int copy = ::fcntl(caller, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return -1;
    return open_private(out, copy, false, std::move(target));
}

// True when a file owned by `owner` in the folder `folder` may be renamed over by this
// process: not so in a sticky folder of another user's, for an ordinary user.
bool may_replace_in(const struct stat& folder, uid_t owner) {
    if ((folder.st_mode & S_ISVTX) == 0) return true;
    const uid_t me = geteuid();
    return me == 0 || owner == me || folder.st_uid == me;
}

// A regular file that is replaced at commit: a temporary file beside it, or, where none
// can be made or renamed over it, a private file copied over it at success.
int open_replacing(output_file& out, const char* name, int access_mode) {
    std::string target = name;
    struct stat link_stat {};
    if (::lstat(name, &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
        // Written through: the file the link leads to is the one replaced, beside itself.
        char* resolved = ::realpath(name, nullptr);
        if (resolved == nullptr) return -1;
        target = resolved;
        std::free(resolved);
    }
    // Other runs may replace the file meanwhile: what it is now counts.
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EAGAIN;  // no longer a regular file
        return -1;
    }
    if (::access(target.c_str(), W_OK) != 0) return -1;

    struct stat folder {};
    const bool replaceable = ::stat(folder_of(target).c_str(), &folder) == 0 && may_replace_in(folder, st.st_uid);
    if (replaceable) {
        out.fd = create_temp(target, 0600, access_mode, out.temp);
        if (out.fd >= 0) {
            // The replacement keeps the permission bits (and, where allowed, the owner)
            // of the file it replaces.
            if (::fchown(out.fd, st.st_uid, st.st_gid) != 0) {
                // Only a privileged user may give a file away; the replacement is then the caller's.
            }
            if (::fchmod(out.fd, st.st_mode & 07777) != 0) {
                const int saved = errno;
                output_discard(out);
                errno = saved;
                return -1;
            }
            out.target = std::move(target);
            return 0;
        }
        if (errno != EACCES && errno != EPERM && errno != EROFS) return -1;
    }
    // The destination is rewritten in place, but only at success: opened now (read too,
    // where allowed, to keep a copy of what it held should the rewrite fail).
    int dest = ::open(target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (dest < 0 && errno == EACCES) dest = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (dest < 0) return -1;
    return open_private(out, dest, true, std::move(target));
}

// Rewrites the regular file `dest` with the private file's content; if that fails part
// way, puts back what it held (when it could be read). Runs that rewrite the same file
// at once take turns (a lock of the file, let go when it is closed).
int overwrite_destination(int content, int dest) {
    while (::flock(dest, LOCK_EX) != 0 && errno == EINTR) {
    }
    private_file old;
    const bool kept = ::lseek(dest, 0, SEEK_SET) == 0 && private_file_copy_of(old, dest) == 0;
    if (!kept && errno != EBADF) return -1;  // unreadable for another reason: nothing touched
    if (private_file_overwrite(content, dest) == 0) return 0;
    const int saved = errno;
    if (kept) private_file_overwrite(old.fd, dest);
    errno = saved;
    return -1;
}

}  // namespace

output_file::~output_file() { output_discard(*this); }

int output_open(output_file& out, const char* name, unsigned flags) {
    output_discard(out);
    ending_signals_install();
    const int access_mode = (flags & output_read_back) != 0 ? O_RDWR : O_WRONLY;
    const std::size_t length = std::strlen(name);
    if (length == 0) {
        errno = ENOENT;
        return -1;
    }

    descriptor probe(::open(name, O_PATH | O_CLOEXEC));
    if (probe.fd < 0) {
        if (errno != ENOENT) return -1;
        if (name[length - 1] == '/') {
            errno = EISDIR;
            return -1;
        }
        // A new file (or a dangling link's target): made under a temporary name with the
        // mode a plain create would give, and put in place only at success.
        std::string target;
        if (!missing_target(name, target)) return -1;
        out.fd = create_temp(target, 0666, access_mode, out.temp);
        if (out.fd < 0) return -1;
        out.target = std::move(target);
        return 0;
    }
    struct stat st {};
    if (::fstat(probe.fd, &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    const int caller = caller_descriptor(st, probe.fd);
    if (caller >= 0) {
        if (S_ISREG(st.st_mode)) return open_through_caller(out, caller, name);
        const int copy = ::fcntl(caller, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return -1;
        return open_direct(out, copy, flags, name);
    }
    if (S_ISREG(st.st_mode)) return open_replacing(out, name, access_mode);

    // A device, FIFO or terminal: opened for writing through the file already found (so
    // that it is the same one), without truncation, waiting for a FIFO's reader.
    const std::string again = "/proc/self/fd/" + std::to_string(probe.fd);
    int fd = ::open(again.c_str(), access_mode | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) fd = ::open(name, access_mode | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    return open_direct(out, fd, flags, name);
}

int output_open_descriptor(output_file& out, int fd, unsigned flags) {
    output_discard(out);
    ending_signals_install();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    if (S_ISREG(st.st_mode)) return open_through_caller(out, fd, std::string());
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return -1;
    return open_direct(out, copy, flags, std::string());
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
        result = ::close(out.fd);
        out.fd = -1;
    }
    return result == 0 ? 0 : -1;
}

int output_commit(output_file& out) {
    if (output_close(out) != 0) {
        output_discard(out);
        return -1;
    }
    ending_signals_held held;
    if (!out.temp.empty()) {
        if (::rename(out.temp.c_str(), out.target.c_str()) != 0) {
            output_discard(out);
            return -1;
        }
        ending_signals_clear_pending();
        out.temp.clear();
    } else if (out.copy_to >= 0) {
        const int copied =
            out.overwrite ? overwrite_destination(out.content, out.copy_to) : private_file_copy_out(out.content, out.copy_to);
        const int closed = ::close(out.copy_to);
        out.copy_to = -1;
        if (copied != 0 || (closed != 0 && out.overwrite)) {
            output_discard(out);
            return -1;
        }
        close_quietly(out.content);
    }
    ending_signals_mark_committed();
    return 0;
}

void output_discard(output_file& out) {
    const int saved = errno;
    output_close(out);
    close_quietly(out.content);
    close_quietly(out.copy_to);
    if (!out.temp.empty()) {
        ending_signals_held held;
        ::unlink(out.temp.c_str());
        ending_signals_clear_pending();
        out.temp.clear();
    }
    errno = saved;
}

bool names_open_file(const char* name, int fd) {
    struct stat a {}, b {};
    if (::fstat(fd, &a) != 0 || ::stat(name, &b) != 0) return false;
    return same_file(a, b);
}

bool same_open_file(int fd, int other) {
    struct stat a {}, b {};
    if (::fstat(fd, &a) != 0 || ::fstat(other, &b) != 0 || !S_ISREG(a.st_mode)) return false;
    return same_file(a, b);
}

}  // namespace common
