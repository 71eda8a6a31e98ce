// Ways to make a program under test fail part way through a run, for the tests that
// check what it leaves behind: a read that fails after some data, a signal or another
// event that arrives while the output is being written.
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

// Runs `program` with `args` in a folder holding `files` and the FIFO "in.fifo", which
// the program is to read. Feeds it 100 bytes of "a"; once a hidden file of the folder
// (the program's temporary output) holds 100 bytes, calls `then` with the program's
// process id and the run folder, and closes the FIFO, which ends the input. `reached`
// tells whether the temporary file was seen, that is whether `then` came in the middle
// of the write; a program that never gets there is killed.
run_result run_mid_write(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& files,
                         const std::function<void(pid_t, const std::filesystem::path&)>& then, bool& reached);

// Whether the file system of the system's temporary folder takes a name in another
// case for the same file.
bool temp_folder_folds_case();

}  // namespace testsupport
