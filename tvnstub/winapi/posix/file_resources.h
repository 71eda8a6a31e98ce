// Reading the resource directory of a file on disk.
#pragma once

#include <string>
#include <vector>

#include "formats/resource_directory.h"

namespace winapi {

// The resources of the file at host path (resource_none also when it cannot be read).
formats::resource_result file_resources(const std::string& path, std::vector<formats::resource_entry>& entries);

// Reads size bytes at offset of the file at host path into out; false when it cannot.
bool file_read_at(const std::string& path, uint32_t offset, uint32_t size, std::vector<uint8_t>& out);

}  // namespace winapi
