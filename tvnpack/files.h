// Whole files in memory, and the resources carried at their end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/resource_directory.h"

namespace tvnpack {

// Reads the whole file, named exactly as given; false (with errno set) when it cannot.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes);

// Writes bytes to path through the shared output file: a regular path is replaced only
// when all of it is written, and keeps its permissions; a new one gets the permissions
// mode. A program (a launcher) may also run wherever it may be read. False (errno set)
// when it cannot; path is then as it was.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t mode, bool program);

// True when both names lead to one existing file (same device and inode), whatever
// their spelling, links or /proc/self/fd entries.
bool same_file(const std::string& a, const std::string& b);

// The permissions of an existing file, or fallback.
uint32_t file_mode(const std::string& path, uint32_t fallback);

// A file split into its own bytes and its resources: bytes keeps everything before the
// resource directory, entries the resources (which lie in those bytes).
struct carried_file {
    std::vector<uint8_t> bytes;
    std::vector<winapi::resource_entry> entries;
};

// Splits file. resource_damaged when it ends in a footer that does not hold together.
winapi::resource_result split_resources(std::vector<uint8_t> file, carried_file& result);

// The bytes followed by the directory of the entries; false when it cannot be laid out
// (the file would reach beyond 4 GiB).
bool join_resources(const carried_file& file, std::vector<uint8_t>& out);

}  // namespace tvnpack
