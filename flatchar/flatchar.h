// flatchar: copies a file through the 256-byte character map.
#pragma once

#include <cstddef>
#include <string>

namespace flatchar {

// The transfer block: read, converted in place and written as one piece.
constexpr std::size_t block_size = std::size_t{1} << 20;

// Exit codes.
enum : int {
    exit_ok = 0,
    exit_usage = 1,
    exit_open = 2,
    exit_bad_map = 3,
    exit_transfer = 4,
    exit_close = 5,
};

// A file name upper-cased the way the messages show it: the letters a to z only.
std::string upper_name(const char* name);

// The whole program: banner, arguments, opens, map, conversion, report. Returns the exit code.
int run(int argc, char* argv[]);

}  // namespace flatchar
