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

// An input as named on the command line, and the descriptor it was opened on (-1 when
// it could not be opened, or is not given: an empty path).
struct named_input {
    std::string path;
    int fd = -1;
};

struct launcher_request {
    named_input stub;
    named_input package;
    named_input tool;  // with sig: both or neither
    named_input sig;
    bool store = false;
};

// Builds the launcher's bytes from the open inputs; on failure returns false with the message in error.
bool build_launcher(const launcher_request& request, std::vector<uint8_t>& out, std::string& error);

// The CRC-32 of what the installer makes of a piece: the file itself, or, for an SZDD
// file, its expansion. False for an SZDD file that does not expand whole to the length
// its header states.
bool installed_crc(const std::vector<uint8_t>& piece, uint32_t& crc);

// The whole program. Returns the exit code.
int run(int argc, char* argv[]);

}  // namespace tvnpack
