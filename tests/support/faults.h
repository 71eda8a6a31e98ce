// Ways to make a program under test fail part way through a run, for the tests that
// check what it leaves behind: a read that fails after some data, a signal that
// arrives while the output is being written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace testsupport {

// The environment that makes the program's read() calls fail with EIO from the call
// numbered `call` (counting from 1) on.
std::map<std::string, std::string> read_fault_env(long call);

// A run_request::while_running hook: opens the FIFO `fifo` of the run folder for writing
// once the program opens it for reading, writes `bytes`, and waits until a hidden file of
// the folder (the program's temporary output) holds `expected` bytes; then sends `sig`,
// and keeps the FIFO open until the program has ended. `reached` tells whether the
// temporary file was seen, that is whether the signal came in the middle of the write.
std::function<void(pid_t, const std::filesystem::path&)> feed_fifo_then_signal(
    std::string fifo, std::string bytes, std::size_t expected, int sig, bool& reached);

// Runs `program` with `args` in a folder holding `files` and the FIFO "in.fifo", which
// the program is to read: feeds it 100 bytes of "a", and once a temporary output holds
// 100 bytes sends `sig`. `reached` as for feed_fifo_then_signal.
run_result run_signalled_mid_write(const std::string& program, const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& files, int sig, bool& reached);

// Whether the file system of the system's temporary folder takes a name in another
// case for the same file.
bool temp_folder_folds_case();

}  // namespace testsupport
