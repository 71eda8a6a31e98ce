// Walking and building version resources. Every offset is checked against the length of
// the node it lies in before it is read.
#include "formats/ascii_case.h"
#include "formats/version_block.h"

#include <cstring>

#include "formats/le_bytes.h"

namespace formats {

namespace {

// Bounds the recursion of valid_below, and so its stack use, whatever the block holds; the root
// counts as depth 0.
constexpr std::size_t max_depth = 16;

std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The lengths are compared first, so a key that is only a prefix does not match, and key needs no
// terminating zero: version_find passes a piece of its path.
bool key_is(const uint8_t* block, const version_node& node, const char* key, std::size_t length) {
    if (node.key_length != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (ascii_upper(static_cast<char>(block[node.key + i])) != ascii_upper(key[i])) return false;
    }
    return true;
}

bool valid_below(const uint8_t* block, const version_node& node, std::size_t depth) {
    if (depth > max_depth) return false;
    std::size_t at = node.children;
    while (at < node.end) {
        version_node child;
        if (!version_read_node(block, node.end, at, child)) return false;
        if (!valid_below(block, child, depth + 1)) return false;
        // A child's length leaves out the padding after it, so the next one starts at the rounded
        // offset. That may pass node.end after the last child, which ends the loop. Every accepted
        // node is at least 4 bytes long, so the walk always moves on.
        at = align4(child.end);
    }
    return true;
}

// Writes a 16-bit field over the two bytes at `at`, already in the block (le_bytes.h's
// put16 appends instead).
void overwrite16(std::vector<uint8_t>& out, std::size_t at, std::size_t v) {
    // Low byte first, as get16 reads it. Bits above 16 are dropped, so version_append checks its
    // sizes before calling this.
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>(v >> 8 & 0xFF);
}

void pad4(std::vector<uint8_t>& out) { out.resize(align4(out.size()), 0); }

}  // namespace

bool version_read_node(const uint8_t* block, std::size_t limit, std::size_t start, version_node& node) {
    // Testing start > limit first keeps limit - start from wrapping around.
    if (start > limit || limit - start < 4) return false;
    std::size_t length = get16(block + start);
    if (length < 4 || length > limit - start) return false;
    node.start = start;
    node.end = start + length;
    node.value_length = get16(block + start + 2);
    node.key = start + 4;
    // The search stops at the node's end, so a key without a zero is refused instead of running on
    // into the next node.
    const void* zero = std::memchr(block + node.key, 0, node.end - node.key);
    if (zero == nullptr) return false;
    node.key_length = static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - (block + node.key));
    // Rounded from the block's start, not from the node's: a key of 8 characters at offset 4 ends
    // with its zero at 12, and the value starts at 16.
    node.value = align4(node.key + node.key_length + 1);
    if (node.value > node.end || node.end - node.value < node.value_length) return false;
    node.children = align4(node.value + node.value_length);
    // Padding after a value that ends the node is not in its length: a 3-byte value at 16 gives
    // end 19 but a rounded offset of 20. Cutting it back to 19 marks the node as childless.
    if (node.children > node.end) node.children = node.end;
    return true;
}

bool version_block_valid(const uint8_t* block, std::size_t size) {
    version_node root;
    if (size < 4) return false;
    if (!version_read_node(block, size, 0, root)) return false;
    return valid_below(block, root, 0);
}

// The block must be at least as long as its first two bytes claim, which version_block_valid can
// establish beforehand. After a failed search node may hold the last ancestor that matched.
bool version_find(const uint8_t* block, const char* path, version_node& node) {
    if (block == nullptr || path == nullptr) return false;
    std::size_t root_length = get16(block);
    if (!version_read_node(block, root_length, 0, node)) return false;
    const char* p = path;
    while (*p != '\0') {
        while (*p == '\\') ++p;
        if (*p == '\0') break;
        const char* key = p;
        while (*p != '\0' && *p != '\\') ++p;
        std::size_t key_length = static_cast<std::size_t>(p - key);
        bool found = false;
        std::size_t at = node.children;
        while (at < node.end) {
            version_node child;
            if (!version_read_node(block, node.end, at, child)) return false;
            if (key_is(block, child, key, key_length)) {
                // The next key is looked for only among this child's own children. With duplicate
                // keys the first one wins, and there is no going back to try a later one.
                node = child;
                found = true;
                break;
            }
            at = align4(child.end);
        }
        if (!found) return false;
    }
    return true;
}

version_tree version_string(const std::string& key, const std::string& text) {
    version_tree tree;
    tree.key = key;
    tree.value.assign(text.begin(), text.end());
    tree.value.push_back(0);
    return tree;
}

// A node's length is known only once its children are written, so four zero bytes are reserved and
// filled in last. The place is kept as an offset because block may reallocate as it grows. On
// failure the bytes already appended stay in block.
bool version_append(std::vector<uint8_t>& block, const version_tree& tree) {
    std::size_t start = block.size();
    block.resize(start + 4, 0);
    block.insert(block.end(), tree.key.begin(), tree.key.end());
    block.push_back(0);
    pad4(block);
    if (tree.value.size() > 0xFFFF) return false;
    block.insert(block.end(), tree.value.begin(), tree.value.end());
    for (const version_tree& child : tree.children) {
        // Padding goes before each child, not after it, so the parent's length counts the gaps
        // between children but no padding behind the last one.
        pad4(block);
        if (!version_append(block, child)) return false;
    }
    std::size_t length = block.size() - start;
    if (length > 0xFFFF) return false;
    overwrite16(block, start, length);
    overwrite16(block, start + 2, tree.value.size());
    return true;
}

std::vector<uint8_t> version_resource(const std::vector<std::pair<std::string, std::string>>& strings) {
    // Fixed file information: signature, structure version 1.0, file and product
    // version 1.0.0.0, no flags, an application for Windows 3.x.
    const uint32_t fixed[13] = {version_fixed_signature, 0x00010000, 0x00010000, 0, 0x00010000, 0,
                                0x3F, 0, 0x00000001, 0x00000001, 0, 0, 0};
    version_tree root;
    root.key = "VS_VERSION_INFO";
    for (uint32_t word : fixed) {
        // Lowest byte first: the signature 0xFEEF04BD is stored as BD 04 EF FE. The 13 words make
        // the 52 bytes of version_fixed_info_size.
        for (int shift = 0; shift < 32; shift += 8) root.value.push_back(static_cast<uint8_t>(word >> shift & 0xFF));
    }
    version_tree table;
    table.key = "040904E4";
    for (const auto& [key, text] : strings) table.children.push_back(version_string(key, text));
    version_tree string_info;
    string_info.key = "StringFileInfo";
    // push_back copies the tree, so each subtree has to be complete before it is attached to its
    // parent.
    string_info.children.push_back(table);
    version_tree translation;
    translation.key = "Translation";
    // Two little-endian 16-bit values, 0x0409 and 0x04E4 (1252), the same pair the string table's
    // key spells out.
    translation.value = {0x09, 0x04, 0xE4, 0x04};
    version_tree var_info;
    var_info.key = "VarFileInfo";
    var_info.children.push_back(translation);
    root.children.push_back(string_info);
    root.children.push_back(var_info);
    std::vector<uint8_t> block;
    // Drops the partly built block, so a caller sees an empty result when some length exceeds 16
    // bits.
    if (!version_append(block, root)) return {};
    return block;
}

}  // namespace formats
