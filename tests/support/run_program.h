// End-to-end runs of the built programs: each run happens in a fresh temporary
// folder, with the given arguments, input files, environment and standard input,
// and hands back the exact bytes of standard output and error, the exit status
// and every regular file left in the folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct run_request {
    std::vector<std::string> args{};                // arguments after the program name
    std::map<std::string, std::string> files{};     // relative path -> contents, written before the run
    std::string stdin_bytes{};                      // fed to standard input, then closed
    std::map<std::string, std::string> env{};       // set (added or replaced) for the child
    std::vector<std::string> unset_env{};           // removed from the child's environment
    // Called with the run folder after the files are written and before the program
    // starts: for links, folders, permissions and other set-up a map of files cannot say.
    std::function<void(const std::filesystem::path&)> prepare{};
    // Called in the parent once the program has started, with its process id and the run
    // folder, before its output is read (so the program's messages must fit a pipe's
    // buffer meanwhile): for feeding a FIFO, watching the folder, sending a signal.
    std::function<void(pid_t, const std::filesystem::path&)> while_running{};
    // Run as the unprivileged user 65534 when the tests run as root, so that file
    // permissions mean what they mean for a user; the folder must then let that user in.
    bool drop_root = false;
    int timeout_seconds = 120;                      // the child is killed past this
    bool keep_dir = false;                          // leave the folder for the caller to inspect
};

struct run_result {
    std::string out;                                // standard output, byte for byte
    std::string err;                                // standard error, byte for byte
    int status = -1;                                // exit code; 128 + signal if killed by one
    bool timed_out = false;
    std::map<std::string, std::string> files;       // regular files left behind, relative path -> bytes
    std::filesystem::path dir;                      // the run folder (removed unless keep_dir)
};

// The full path of a program built into the build tree's bin/ folder.
std::string program_path(const std::string& name);

// Runs `program` (a name in bin/, or a path containing '/') as described.
run_result run_program(const std::string& program, const run_request& request);

// Reads or writes a whole file as bytes.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// A fresh empty folder under the system's temporary folder, removed by its destructor.
struct temp_dir {
    std::filesystem::path path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
};

}  // namespace testsupport
