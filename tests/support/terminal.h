// Runs a built program with a pseudo-terminal as its standard output and error, the
// way it runs in a user's terminal window, and hands back the bytes it showed there.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct terminal_result {
    std::string shown;  // everything written to the terminal, byte for byte (no line-end translation)
    int status = -1;    // exit code; 128 + signal if killed by one
};

// Runs `program` (a name in bin/, or a path) in a fresh folder with `args`, standard
// input from /dev/null, and `env` set on top of the caller's environment.
terminal_result run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env);

}  // namespace testsupport
