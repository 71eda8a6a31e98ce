// Writing and reading the launcher's copy header, and the checksum string it carries.
#include "formats/copy_header.h"

#include "formats/le_bytes.h"

namespace formats {

constexpr auto string_count = static_cast<std::size_t>(header_string_count);

std::size_t copy_header_size(const std::vector<std::string>& strings) {
    std::size_t size = copy_fixed_size + copy_tail_size + string_count;
    for (std::size_t i = 0; i < strings.size() && i < string_count; ++i) size += strings[i].size();
    return size;
}

std::vector<uint8_t> copy_header_bytes(const copy_header& header, const std::vector<std::string>& strings) {
    std::vector<uint8_t> out;
    put16(out, header.header_paragraph);  // header_paragraph
    put16(out, header.data_offset);       // data_offset
    put16(out, copy_layout);      // layout
    put16(out, header.copy_flags);        // copy_flags
    for (std::size_t i = 0; i < string_count; ++i) {
        if (i < strings.size()) out.insert(out.end(), strings[i].begin(), strings[i].end());
        out.push_back(0);
    }
    put32(out, header.package_offset);    // package_offset
    put32(out, header.tool_size);         // tool_size
    put32(out, header.sig_size);          // sig_size
    return out;
}

namespace {

void put_hex8(std::string& out, uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned nibble = (value >> shift) & 0xFu;
        out += static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
}

}  // namespace

std::string copy_checksums_text(uint32_t tool_crc, uint32_t sig_crc) {
    std::string text = checksum_marker;
    put_hex8(text, tool_crc);
    text += ' ';
    put_hex8(text, sig_crc);
    return text;
}

bool copy_header_read(const uint8_t* bytes, std::size_t size, copy_header_view& view) {
    view = copy_header_view{};
    if (size < copy_fixed_size) return false;
    view.header.header_paragraph = get16(bytes);
    view.header.data_offset = get16(bytes + 2);
    view.header.layout = get16(bytes + 4);
    view.header.copy_flags = get16(bytes + 6);
    std::size_t at = copy_fixed_size;
    for (std::size_t i = 0; i < string_count; ++i) {
        std::size_t end = at;
        while (end < size && bytes[end] != 0) ++end;
        if (end == size) return false;
        view.strings.emplace_back(reinterpret_cast<const char*>(bytes + at), end - at);
        at = end + 1;
    }
    if (size - at < copy_tail_size) return false;
    view.header.package_offset = get32(bytes + at);
    view.header.tool_size = get32(bytes + at + 4);
    view.header.sig_size = get32(bytes + at + 8);
    view.length = at + copy_tail_size;
    return true;
}

}  // namespace formats
