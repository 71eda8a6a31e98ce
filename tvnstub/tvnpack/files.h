// Whole files in memory, and the resources carried at their end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tvnstub/winapi/resource_directory.h"

namespace tvnpack {

// Reads the whole file; false (with errno set) when it cannot.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes);

// Writes bytes to path through a new file beside it that then replaces path, with the
// permissions mode. False when it cannot.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t mode);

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
