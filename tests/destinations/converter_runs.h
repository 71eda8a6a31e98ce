// Runs of the four converters and tvnpack for the tests of where their output goes:
// each program with a small input it converts, one that makes it fail after its output
// is open, and a runner that can append standard output to a file, drop root, limit the
// file size and read a FIFO while the program writes it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace destinations {

// What a destination holds before each run of these tests.
inline const std::string old_bytes = "the destination's earlier content\n";

// One program as the tests use it. `args(dest)` converts the input into `dest`;
// `failing_args(dest)` fails after the output is open with `failing_status`.
struct converter {
    std::string program;                                     // its name in bin/
    std::string ext;                                         // the extension its destinations get
    std::map<std::string, std::string> inputs;               // written into the run folder
    std::function<std::vector<std::string>(const std::string&)> args;
    std::function<std::vector<std::string>(const std::string&)> failing_args;
    int failing_status = 1;
    std::string what_fails;                                  // for the test's trace
    int size_limit_status = 0;  // the status under a file-size limit: a write error, or SIGXFSZ's
};

// The four converters and tvnpack.
const std::vector<converter>& converters();

// How a program is started.
struct run_setup {
    std::vector<std::string> args;
    std::filesystem::path dir;              // its working folder
    std::filesystem::path stdout_append;    // standard output appended to this file, when set
    std::filesystem::path messages;         // else standard output and error go here (outside `dir`), or to /dev/null
    bool as_user = false;                   // uid and gid 65534 when the tests run as root
    long file_size_limit = -1;              // RLIMIT_FSIZE in bytes, when >= 0
    std::map<std::string, std::string> env; // added to the environment
    std::vector<int> closed;                // standard descriptors closed at the start
    bool stdout_to_closed_pipe = false;     // standard output a pipe whose reader is gone
};

// Starts `program` as set up (every signal at its default action, no core files) and
// returns its process id.
pid_t start_converter(const std::string& program, const run_setup& setup);

// Waits for a started program: its exit code, or 128 + the signal that ended it. While
// it runs, whatever arrives on `fifo` (a descriptor opened without blocking, or -1) is
// gathered into `fifo_bytes`.
int wait_converter(pid_t pid, int fifo = -1, std::string* fifo_bytes = nullptr);

// Every entry of a folder, hidden ones included.
std::set<std::string> entries_of(const std::filesystem::path& dir);

// What the program writes for its successful arguments, from a run into a new file.
const std::string& reference_output(const converter& c);

}  // namespace destinations
