// Reading a PE image's section table and resource tree, every offset checked against
// the file before it is followed.
#include "tvnpack/pe_stub.h"

#include <algorithm>

#include "formats/ascii_case.h"
#include "formats/le_bytes.h"

namespace tvnpack {

namespace {

constexpr uint16_t rt_rcdata = 10;
constexpr uint32_t subdirectory_flag = 0x80000000u;

bool has(const std::vector<uint8_t>& bytes, uint64_t at, uint64_t count) {
    return at <= bytes.size() && count <= bytes.size() - at;
}

// A field that does not lie wholly within the file reads as 0.
uint16_t word_at(const std::vector<uint8_t>& bytes, uint64_t at) {
    return has(bytes, at, 2) ? formats::get16(bytes.data() + at) : 0;
}

uint32_t dword_at(const std::vector<uint8_t>& bytes, uint64_t at) {
    return has(bytes, at, 4) ? formats::get32(bytes.data() + at) : 0;
}

// The image's headers, as far as resources and sections go.
struct pe_layout {
    uint32_t sections = 0;       // file position of the section table
    uint16_t section_count = 0;
    uint32_t resource_rva = 0;   // the resource directory, 0 when there is none
    uint64_t security = 0;       // file position of the Security directory's entry, 0 when there is none
    bool pe32_plus = false;
};

bool read_layout(const std::vector<uint8_t>& bytes, pe_layout& layout) {
    if (!pe_image(bytes)) return false;
    const uint32_t pe = dword_at(bytes, 0x3C);
    // File header (20 bytes) after the signature, then the optional header.
    const uint64_t file_header = uint64_t{pe} + 4;
    if (!has(bytes, file_header, 20)) return false;
    layout.section_count = word_at(bytes, file_header + 2);
    const uint16_t optional_size = word_at(bytes, file_header + 16);
    const uint64_t optional = file_header + 20;
    if (!has(bytes, optional, optional_size)) return false;
    const uint16_t magic = word_at(bytes, optional);
    // The data directories' count and place differ between PE32 and PE32+.
    uint64_t count_at = 0;
    if (magic == 0x10B) count_at = 92;
    else if (magic == 0x20B) count_at = 108;
    else return false;
    if (count_at + 4 > optional_size) return false;
    const uint32_t directories = dword_at(bytes, optional + count_at);
    const uint64_t resource_entry = count_at + 4 + 2 * 8;  // entry 2: resources
    if (directories > 2 && resource_entry + 8 <= optional_size) layout.resource_rva = dword_at(bytes, optional + resource_entry);
    // Entry 4: the Security directory (the signatures), a file position and a size.
    const uint64_t security_entry = count_at + 4 + 4 * 8;
    if (directories > 4 && security_entry + 8 <= optional_size) layout.security = optional + security_entry;
    layout.pe32_plus = magic == 0x20B;
    const uint64_t sections = optional + optional_size;
    if (!has(bytes, sections, uint64_t{layout.section_count} * 40)) return false;
    layout.sections = static_cast<uint32_t>(sections);
    return true;
}

// The file position of count bytes at rva; false when no section's bytes in the file hold them.
bool rva_position(const std::vector<uint8_t>& bytes, const pe_layout& layout, uint32_t rva, uint32_t count,
                  uint32_t& position) {
    for (uint16_t i = 0; i < layout.section_count; ++i) {
        const uint64_t section = layout.sections + uint64_t{i} * 40;
        const uint32_t address = dword_at(bytes, section + 12);
        const uint32_t raw_size = dword_at(bytes, section + 16);
        const uint32_t raw_position = dword_at(bytes, section + 20);
        if (rva < address || rva - address >= raw_size || count > raw_size - (rva - address)) continue;
        const uint64_t at = uint64_t{raw_position} + (rva - address);
        if (!has(bytes, at, count)) return false;
        position = static_cast<uint32_t>(at);
        return true;
    }
    return false;
}

// A directory entry's name given as a string, compared with name without regard to
// ASCII case. The string (16-bit length, then UTF-16 units) lies at offset from the
// resource directory's start.
bool name_matches(const std::vector<uint8_t>& bytes, uint32_t root, uint32_t offset, const std::string& name) {
    const uint64_t at = uint64_t{root} + offset;
    const uint16_t length = word_at(bytes, at);
    if (!has(bytes, at + 2, uint64_t{length} * 2) || length != name.size()) return false;
    for (uint16_t i = 0; i < length; ++i) {
        // A unit beyond one byte matches no character of the name.
        const uint16_t unit = word_at(bytes, at + 2 + uint64_t{i} * 2);
        if (unit > 0xFF || formats::ascii_upper(static_cast<char>(unit)) != formats::ascii_upper(name[i])) return false;
    }
    return true;
}

// The entry of the directory at offset whose name (or number, when name is empty) is
// wanted; with first, the first entry. Its data field, or false.
bool find_entry(const std::vector<uint8_t>& bytes, uint32_t root, uint32_t offset, const std::string& name,
                uint16_t number, bool first, uint32_t& data) {
    const uint64_t directory = uint64_t{root} + offset;
    if (!has(bytes, directory, 16)) return false;
    const uint32_t count = uint32_t{word_at(bytes, directory + 12)} + word_at(bytes, directory + 14);
    if (!has(bytes, directory + 16, uint64_t{count} * 8)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = directory + 16 + uint64_t{i} * 8;
        const uint32_t id = dword_at(bytes, entry);
        const bool is_name = (id & subdirectory_flag) != 0;
        const bool matches = first || (name.empty() ? !is_name && id == number
                                                    : is_name && name_matches(bytes, root, id & ~subdirectory_flag, name));
        if (matches) {
            data = dword_at(bytes, entry + 4);
            return true;
        }
    }
    return false;
}

}  // namespace

bool pe_image(const std::vector<uint8_t>& bytes) {
    if (!has(bytes, 0, 0x40) || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    const uint32_t pe = dword_at(bytes, 0x3C);
    return has(bytes, pe, 4) && bytes[pe] == 'P' && bytes[pe + 1] == 'E' && bytes[pe + 2] == 0 && bytes[pe + 3] == 0;
}

uint32_t pe_image_end(const std::vector<uint8_t>& bytes) {
    pe_layout layout;
    if (!read_layout(bytes, layout)) return 0;
    uint64_t end = uint64_t{layout.sections} + uint64_t{layout.section_count} * 40;
    for (uint16_t i = 0; i < layout.section_count; ++i) {
        const uint64_t section = layout.sections + uint64_t{i} * 40;
        const uint64_t section_end = uint64_t{dword_at(bytes, section + 20)} + dword_at(bytes, section + 16);
        if (dword_at(bytes, section + 16) != 0) end = std::max(end, section_end);
    }
    return has(bytes, 0, end) ? static_cast<uint32_t>(end) : 0;
}

namespace {

// The data entry of the resource directory's `type`, then `name` (or, when `name` is
// empty, the type's first name), then that name's first language.
bool find_resource(const std::vector<uint8_t>& bytes, uint16_t type, const std::string& name, pe_block& block) {
    pe_layout layout;
    if (!read_layout(bytes, layout) || layout.resource_rva == 0) return false;
    uint32_t root = 0;
    if (!rva_position(bytes, layout, layout.resource_rva, 16, root)) return false;
    uint32_t data = 0;
    if (!find_entry(bytes, root, 0, "", type, false, data) || (data & subdirectory_flag) == 0) return false;
    if (!find_entry(bytes, root, data & ~subdirectory_flag, name, 0, name.empty(), data) ||
        (data & subdirectory_flag) == 0)
        return false;
    if (!find_entry(bytes, root, data & ~subdirectory_flag, "", 0, true, data) || (data & subdirectory_flag) != 0)
        return false;
    const uint64_t entry = uint64_t{root} + data;
    if (!has(bytes, entry, 16)) return false;
    block.size = dword_at(bytes, entry + 4);
    return rva_position(bytes, layout, dword_at(bytes, entry), block.size, block.position);
}

}  // namespace

bool pe_find_rcdata(const std::vector<uint8_t>& bytes, const std::string& name, pe_block& block) {
    return find_resource(bytes, rt_rcdata, name, block);
}

bool pe_write_copy_header(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& header, std::string& error) {
    for (const char* name : {"Z1", "VER"}) {
        pe_block block;
        if (!pe_find_rcdata(bytes, name, block)) {
            error = std::string("the Windows stub has no RCDATA resource \"") + name + "\" to hold the copy header";
            return false;
        }
        if (block.size < header.size()) {
            error = std::string("the copy header (") + std::to_string(header.size()) +
                    " bytes) does not fit the stub's resource \"" + name + "\" (" + std::to_string(block.size) +
                    " bytes): use shorter file names";
            return false;
        }
        const auto start = bytes.begin() + block.position;
        std::fill(std::copy(header.begin(), header.end(), start), start + block.size, uint8_t{0});
    }
    return true;
}

bool pe_clear_security(std::vector<uint8_t>& bytes) {
    pe_layout layout;
    if (!read_layout(bytes, layout) || layout.security == 0) return false;
    if (dword_at(bytes, layout.security) == 0 && dword_at(bytes, layout.security + 4) == 0) return false;
    std::fill(bytes.begin() + static_cast<long>(layout.security), bytes.begin() + static_cast<long>(layout.security + 8),
              uint8_t{0});
    return true;
}

bool pe_is_pe32_plus(const std::vector<uint8_t>& bytes) {
    pe_layout layout;
    return read_layout(bytes, layout) && layout.pe32_plus;
}

bool pe_find_type(const std::vector<uint8_t>& bytes, uint16_t type, pe_block& block) {
    return find_resource(bytes, type, "", block);
}

namespace {

// One node of a 32-bit version resource: wLength, wValueLength, wType (1: text, whose
// value length counts UTF-16 units), the key in UTF-16 with its zero, the value and the
// children, each at a multiple of 4 from the resource's start. Offsets count from there.
struct version32_node {
    std::size_t end = 0;
    std::string key;  // its ASCII letters; any other unit as '?'
    std::size_t value = 0;
    std::size_t value_size = 0;
    std::size_t children = 0;
};

std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

bool read_version32_node(const uint8_t* block, std::size_t limit, std::size_t start, version32_node& node) {
    if (start > limit || limit - start < 6) return false;
    const std::size_t length = formats::get16(block + start);
    if (length < 6 || length > limit - start) return false;
    node.end = start + length;
    const std::size_t value_length = formats::get16(block + start + 2);
    const bool text = formats::get16(block + start + 4) == 1;
    node.key.clear();
    std::size_t at = start + 6;
    for (;; at += 2) {
        if (node.end - at < 2) return false;
        const uint16_t unit = formats::get16(block + at);
        if (unit == 0) break;
        node.key += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    node.value = align4(at + 2);
    node.value_size = text ? value_length * 2 : value_length;
    if (node.value > node.end || node.end - node.value < node.value_size) return false;
    node.children = std::min(align4(node.value + node.value_size), node.end);
    return true;
}

bool same_ascii(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (formats::ascii_upper(a[i]) != formats::ascii_upper(b[i])) return false;
    return i == a.size() && b[i] == '\0';
}

}  // namespace

bool pe_version_comments(const std::vector<uint8_t>& bytes, const pe_block& block, std::string& comments) {
    if (!has(bytes, block.position, block.size)) return false;
    const uint8_t* b = bytes.data() + block.position;
    version32_node node;
    if (!read_version32_node(b, block.size, 0, node)) return false;
    for (const char* key : {"StringFileInfo", "040904E4", "Comments"}) {
        bool found = false;
        for (std::size_t at = node.children; at < node.end && !found;) {
            version32_node child;
            if (!read_version32_node(b, node.end, at, child)) return false;
            if (same_ascii(child.key, key)) {
                node = child;
                found = true;
            }
            at = align4(child.end);
        }
        if (!found) return false;
    }
    comments.clear();
    for (std::size_t at = node.value; at + 1 < node.value + node.value_size; at += 2) {
        const uint16_t unit = formats::get16(b + at);
        if (unit == 0) break;
        comments += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return true;
}

}  // namespace tvnpack
