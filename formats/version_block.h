// Version resources: a tree of nodes in the 16-bit layout, each
//   0  16 bits  length of the node with its children (not counting padding after it)
//   2  16 bits  length of the value in bytes (a string's with its zero)
//   4  ...      the key, zero-terminated; zero bytes up to a multiple of 4 from the block's start
//      ...      the value; zero bytes up to a multiple of 4
//      ...      the children, each starting at a multiple of 4
// The root is "VS_VERSION_INFO" with the fixed file information as its value; its children
// "StringFileInfo" (string tables keyed "040904E4" and the like, holding the strings) and
// "VarFileInfo" ("Translation").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

constexpr std::size_t version_fixed_info_size = 52;
constexpr uint32_t version_fixed_signature = 0xFEEF04BD;

// One node as found in a block.
struct version_node {
    std::size_t start = 0;        // offset of the node in the block
    std::size_t end = 0;          // start + its length
    std::size_t key = 0;          // offset of the key
    std::size_t key_length = 0;   // without its zero
    std::size_t value = 0;        // offset of the value
    uint16_t value_length = 0;
    std::size_t children = 0;     // offset of the first child (may equal end: none)
};

// Reads the node at start, which must lie within limit bytes of the block. False when
// its length, key or value does not fit.
bool version_read_node(const uint8_t* block, std::size_t limit, std::size_t start, version_node& node);

// True when the block of size bytes holds one root node of at most size bytes whose
// every node fits within its parent.
bool version_block_valid(const uint8_t* block, std::size_t size);

// Finds the node named by a path of keys below the root, such as
// "\\StringFileInfo\\040904E4\\Comments" ("\\" alone is the root), keys compared without
// regard to case. The root's own length bounds every read.
bool version_find(const uint8_t* block, const char* path, version_node& node);

// A node to build: a key, a value and its kind, and children.
struct version_tree {
    std::string key;
    std::vector<uint8_t> value;
    std::vector<version_tree> children;
};

// A string node: the value is the text with its zero.
version_tree version_string(const std::string& key, const std::string& text);

// Appends the node (with its children) to block, which must be of a size that is a
// multiple of 4 where it starts. False when a length would not fit 16 bits.
bool version_append(std::vector<uint8_t>& block, const version_tree& tree);

// The version resource of a tool: fixed file information 1.0, one string table
// "040904E4" with the strings given (key, text), and the translation 0x0409, 1252.
std::vector<uint8_t> version_resource(const std::vector<std::pair<std::string, std::string>>& strings);

}  // namespace formats
