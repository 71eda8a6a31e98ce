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

}  // namespace formats
