// The launcher's tests in a world of processes of their own, so that programs named like
// the tool that run elsewhere on the machine (another checkout's tests, a real tool) are
// not taken for the tool.
#pragma once

#include <sys/types.h>

#include <string>

namespace launcher_fixture {

// For the whole run of a test program, made first in main: re-executes the program in a
// PID namespace with a /proc of its own (unshare, with a user namespace when not root)
// where the system allows; otherwise makes a process list of its own, a folder that the
// running-tool check reads in place of /proc (TVNSTUB_PROCESS_DIR), removed at the end.
// TVNSTUB_TESTS_PROCESS_LIST=1 chooses the list without trying the namespace.
class own_processes {
public:
    explicit own_processes(char** argv);
    ~own_processes();
    own_processes(const own_processes&) = delete;
    own_processes& operator=(const own_processes&) = delete;

private:
    std::string list_;
};

// Adds a process the test started to the process list, when the run has one; and takes
// it out again.
void list_process(pid_t pid);
void unlist_process(pid_t pid);

}  // namespace launcher_fixture
