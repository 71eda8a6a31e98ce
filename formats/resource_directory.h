// The resource directory of a program file: appended to the file and found through a
// fixed footer at its very end, so that any program file (whatever its own format) can
// carry resources.
//
//   [the file's own bytes][resource data ...][directory][footer, 24 bytes]
//
// Directory: the entries one after the other, each
//   0  32 bits  offset of the resource's first byte, from the start of the file
//   4  32 bits  size of the resource in bytes
//   8  8 bits   length of the type, 1 to 255
//   9  8 bits   length of the name, 1 to 255
//  10  ...      the type's characters, then the name's (no terminating zeros)
// A type or name given by number is written "#" and its decimal value ("#10" for
// RT_RCDATA, "#16" for a version resource); others are strings, looked up without regard
// to case. Resources may overlap; each lies within the bytes before the directory.
//
// Footer:
//   0  32 bits  offset of the directory, from the start of the file
//   4  32 bits  size of the directory in bytes (it ends where the footer begins)
//   8  16 bits  number of entries
//  10  16 bits  layout version, 1
//  12  32 bits  check value: FNV-1a over the directory, then the footer's bytes 0 to 11
//  16  8 bytes  "TVNRSRC" 1A
// All fields little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

constexpr std::size_t resource_footer_size = 24;
constexpr std::array<uint8_t, 8> resource_magic = {'T', 'V', 'N', 'R', 'S', 'R', 'C', 0x1A};
constexpr uint16_t resource_layout_version = 1;
constexpr uint16_t resource_type_version = 16;
// The keys of the two resource types used here: RT_RCDATA and a version resource.
inline constexpr char rcdata_type_key[] = "#10";
inline constexpr char version_type_key[] = "#16";

struct resource_entry {
    std::string type;  // "#10", "#16" or a name
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct resource_footer {
    uint32_t directory_offset = 0;
    uint32_t directory_size = 0;
    uint16_t count = 0;
    uint32_t check = 0;
};

enum resource_result : int8_t {
    resource_none,     // no footer: the file carries no resources
    resource_ok,
    resource_damaged,  // a footer whose fields or directory do not hold together
};

// Reads the footer from the last 24 bytes of a file of file_size bytes.
resource_result resource_read_footer(const uint8_t* footer, uint64_t file_size, resource_footer& result);

// Reads the directory's bytes (directory_size of them) described by footer.
resource_result resource_read_directory(const uint8_t* directory, const resource_footer& footer,
                                        std::vector<resource_entry>& entries);

// Reads the resources of a whole file held in memory.
resource_result resource_read_file(const uint8_t* file, std::size_t size, std::vector<resource_entry>& entries);

// The directory and footer for entries, to be appended at directory_offset (the size of
// the file before them). Empty when an entry cannot be written (an empty or too long type
// or name, more than 65535 entries, a resource beyond directory_offset, a directory that
// would end beyond 4 GiB).
std::vector<uint8_t> resource_write_directory(const std::vector<resource_entry>& entries, uint32_t directory_offset);

// The directory's key for a type or name as FindResource takes it: a number made by
// MAKEINTRESOURCE becomes "#" and its value; a string is kept ("#10" stays "#10").
std::string resource_key(const char* name_or_number);

// The first entry of that type and name (compared without regard to case), or null.
const resource_entry* resource_find(const std::vector<resource_entry>& entries, const std::string& name,
                                    const std::string& type);

// The first entry of that type, or null.
const resource_entry* resource_find_type(const std::vector<resource_entry>& entries, const std::string& type);

}  // namespace formats
