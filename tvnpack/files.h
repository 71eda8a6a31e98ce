// Whole files in memory, and the resources carried at their end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/resource_directory.h"

namespace tvnpack {

// A descriptor closed when it goes.
struct fd_guard {
    int fd = -1;
    explicit fd_guard(int f) : fd(f) {}
    ~fd_guard();
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
};

// Opens an input named exactly as given, for reading: the descriptor, or -1 (errno set).
int open_input(const std::string& path);

// Reads the whole file open on fd from its current position; false (errno set) when it
// cannot, or when fd is not open.
bool read_file(int fd, std::vector<uint8_t>& bytes);

// Writes bytes to path through the shared output file: a regular path is replaced only
// when all of it is written, and keeps its permissions; a new one gets the permissions
// mode. A program (a launcher) may also run wherever it may be read. False (errno set)
// when it cannot; path is then as it was.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t mode, bool program);

// The permissions of the file open on fd, or fallback.
uint32_t file_mode(int fd, uint32_t fallback);

// A file split into its own bytes and its resources: bytes keeps everything before the
// resource directory, entries the resources (which lie in those bytes).
struct carried_file {
    std::vector<uint8_t> bytes;
    std::vector<formats::resource_entry> entries;
};

// Splits file. resource_damaged when it ends in a footer that does not hold together.
formats::resource_result split_resources(std::vector<uint8_t> file, carried_file& result);

// The bytes followed by the directory of the entries; false when it cannot be laid out
// (the file would reach beyond 4 GiB).
bool join_resources(const carried_file& file, std::vector<uint8_t>& out);

}  // namespace tvnpack
