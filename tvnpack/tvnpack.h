// tvnpack: builds launchers (the stub, the copy header, the tool's pieces and the package
// as resources of one file), stamps version resources, lists resources, and compresses
// and expands SZDD files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvnpack {

// Exit codes.
enum : int {
    exit_ok = 0,
    exit_usage = 1,    // the command line is wrong
    exit_failed = 2,   // a file could not be read, written or laid out
};

// The largest file position the copy header can have: header_paragraph is 16 bits.
constexpr uint32_t max_header_position = 0xFFFFu * 16;

struct launcher_request {
    std::string stub;
    std::string package;
    std::string tool;  // with sig: both or neither
    std::string sig;
    bool store = false;
};

// Builds the launcher's bytes; on failure returns false with the message in error.
bool build_launcher(const launcher_request& request, std::vector<uint8_t>& out, std::string& error);

// The whole program. Returns the exit code.
int run(int argc, char* argv[]);

}  // namespace tvnpack
