// KERNEL's module and directory calls: the program's own file, the Windows directory,
// and the modules (programs) that are running.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "formats/ascii_case.h"
#include "tvnstub/winapi/kernel.h"
#include "tvnstub/winapi/posix/host_path.h"
#include "tvnstub/winapi/posix/module_file.h"

namespace winapi {

using formats::ascii_upper;

const HINSTANCE winapi_instance = 1;
std::string module_file_override;

namespace {

// Copies text with its zero into buffer of size bytes; 0 (and an empty string) when it
// does not fit.
std::size_t put_bounded(const std::string& text, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    if (text.empty() || text.size() + 1 > size) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return text.size();
}

std::string read_link(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        if (target.size() >= 65536) return {};
        target.resize(target.size() * 2);
    }
}

std::string windows_directory() {
    const char* windir = std::getenv("WINDIR");
    std::string dir;
    if (windir != nullptr && windir[0] != '\0') {
        dir = windir;
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (data != nullptr && data[0] == '/') {
            dir = std::string(data) + "/tvnstub/windows";
        } else if (home != nullptr && home[0] == '/') {
            dir = std::string(home) + "/.local/share/tvnstub/windows";
        } else {
            return {};
        }
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// A module name: the file name without its folder and its extension, upper case.
std::string module_stem(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    for (char& c : name) c = ascii_upper(c);
    return name;
}

std::string read_small_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// True when the process is another one than this, and runs as the same user: the owner
// of its /proc folder is the process's effective user.
bool process_is_other_of_ours(const std::string& pid_dir, unsigned long pid) {
    if (pid == static_cast<unsigned long>(getpid())) return false;
    struct stat st;
    return stat(pid_dir.c_str(), &st) == 0 && st.st_uid == geteuid();
}

// The running process's program-file names: the file it runs (for a script, the
// interpreter) and the name it was started by (for a script, the script's).
bool process_is_named(const std::string& pid_dir, const std::string& stem) {
    std::string stat_text = read_small_file(pid_dir + "/stat");
    std::size_t paren = stat_text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat_text.size()) return false;
    char state = stat_text[paren + 2];
    if (state == 'Z' || state == 'X') return false;  // ended, only not yet collected

    std::string exe = read_link(pid_dir + "/exe");
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
        exe.resize(exe.size() - deleted.size());
    }
    if (!exe.empty() && module_stem(exe) == stem) return true;
    std::string comm = read_small_file(pid_dir + "/comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
    if (comm.empty()) return false;
    if (module_stem(comm) == stem) return true;
    // The system keeps only the first 15 characters of the name a program was started by.
    std::string upper = comm;
    for (char& c : upper) c = ascii_upper(c);
    return comm.size() == 15 && stem.size() >= 15 && stem.compare(0, 15, upper) == 0;
}

struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

// The folder of running processes, one entry per process id: /proc, or the folder that
// TVNSTUB_PROCESS_DIR names (a list of links to /proc entries, for a check that should
// see only those processes).
std::string process_dir() {
    const char* dir = std::getenv("TVNSTUB_PROCESS_DIR");
    return dir != nullptr && dir[0] != '\0' ? std::string(dir) : std::string("/proc");
}

}  // namespace

std::string module_file() {
    if (!module_file_override.empty()) return module_file_override;
    return read_link("/proc/self/exe");
}

int16_t GetModuleFileName(HINSTANCE instance, LPSTR buffer, int16_t size) {
    if (size <= 0) return 0;
    std::string path;
    if (instance == winapi_instance || instance == 0) {
        try {
            path = module_file();
        } catch (const std::bad_alloc&) {
            path.clear();
        }
    }
    return static_cast<int16_t>(put_bounded(path, buffer, static_cast<std::size_t>(size)));
}

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
    std::string dir;
    try {
        dir = windows_directory();
    } catch (const std::bad_alloc&) {
        dir.clear();
    }
    return static_cast<UINT>(put_bounded(dir, buffer, size));
}

HMODULE GetModuleHandle(LPCSTR module_name) {
    if (module_name == nullptr || module_name[0] == '\0') return 0;
    try {
        std::string stem = module_stem(module_name);
        const std::string processes = process_dir();
        std::unique_ptr<DIR, dir_closer> proc(opendir(processes.c_str()));
        if (!proc) return 0;
        while (dirent* entry = readdir(proc.get())) {
            char* end = nullptr;
            unsigned long pid = std::strtoul(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0') continue;
            const std::string pid_dir = processes + "/" + entry->d_name;
            if (process_is_other_of_ours(pid_dir, pid) && process_is_named(pid_dir, stem)) {
                return static_cast<HMODULE>(pid % 0xFFFF + 1);
            }
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 0;
}

}  // namespace winapi
