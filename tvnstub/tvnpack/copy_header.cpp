#include "tvnpack/copy_header.h"

namespace tvnpack {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::size_t copy_header_size(const std::vector<std::string>& strings) {
    std::size_t size = copy_fixed_words + copy_tail_size + copy_string_count;
    for (std::size_t i = 0; i < strings.size() && i < copy_string_count; ++i) size += strings[i].size();
    return size;
}

std::vector<uint8_t> copy_header_bytes(const copy_header& header) {
    std::vector<uint8_t> out;
    put16(out, header.header_paragraph);  // header_paragraph
    put16(out, header.data_offset);       // data_offset
    put16(out, copy_layout);              // layout
    put16(out, header.copy_flags);        // copy_flags
    for (std::size_t i = 0; i < copy_string_count; ++i) {
        if (i < header.strings.size()) out.insert(out.end(), header.strings[i].begin(), header.strings[i].end());
        out.push_back(0);
    }
    put32(out, header.package_offset);    // package_offset
    put32(out, header.tool_size);         // tool_size
    put32(out, header.sig_size);          // sig_size
    return out;
}

}  // namespace tvnpack
