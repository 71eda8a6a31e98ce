// Reading and writing the resource directory and its footer.
#include "formats/ascii_case.h"
#include "formats/resource_directory.h"

#include <cstring>

#include "formats/le_bytes.h"

namespace formats {

namespace {

uint32_t fnv1a(uint32_t hash, const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        hash ^= p[i];
        hash *= 16777619u;
    }
    return hash;
}

constexpr uint32_t fnv_basis = 2166136261u;
constexpr std::size_t entry_fixed_size = 10;

bool same_key(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

}  // namespace

resource_result resource_read_footer(const uint8_t* footer, uint64_t file_size, resource_footer& result) {
    if (file_size < resource_footer_size) return resource_none;
    if (std::memcmp(footer + 16, resource_magic.data(), resource_magic.size()) != 0) return resource_none;
    result.directory_offset = get32(footer);
    result.directory_size = get32(footer + 4);
    result.count = get16(footer + 8);
    result.check = get32(footer + 12);
    if (get16(footer + 10) != resource_layout_version) return resource_damaged;
    // The directory ends where the footer begins.
    uint64_t end = uint64_t{result.directory_offset} + result.directory_size + resource_footer_size;
    if (end != file_size) return resource_damaged;
    if (uint64_t{result.count} * (entry_fixed_size + 2) > result.directory_size) return resource_damaged;
    return resource_ok;
}

resource_result resource_read_directory(const uint8_t* directory, const resource_footer& footer,
                                        std::vector<resource_entry>& entries) {
    entries.clear();
    // The check value covers the directory and the footer's fields.
    std::vector<uint8_t> fields;
    put32(fields, footer.directory_offset);
    put32(fields, footer.directory_size);
    put16(fields, footer.count);
    put16(fields, resource_layout_version);
    uint32_t check = fnv1a(fnv1a(fnv_basis, directory, footer.directory_size), fields.data(), fields.size());
    if (check != footer.check) return resource_damaged;

    std::size_t at = 0;
    for (uint32_t i = 0; i < footer.count; ++i) {
        if (footer.directory_size - at < entry_fixed_size) return resource_damaged;
        const uint8_t* e = directory + at;
        resource_entry entry;
        entry.offset = get32(e);
        entry.size = get32(e + 4);
        std::size_t type_length = e[8];
        std::size_t name_length = e[9];
        if (type_length == 0 || name_length == 0) return resource_damaged;
        if (footer.directory_size - at - entry_fixed_size < type_length + name_length) return resource_damaged;
        entry.type.assign(reinterpret_cast<const char*>(e + entry_fixed_size), type_length);
        entry.name.assign(reinterpret_cast<const char*>(e + entry_fixed_size + type_length), name_length);
        if (uint64_t{entry.offset} + entry.size > footer.directory_offset) return resource_damaged;
        entries.push_back(std::move(entry));
        at += entry_fixed_size + type_length + name_length;
    }
    if (at != footer.directory_size) return resource_damaged;
    return resource_ok;
}

resource_result resource_read_file(const uint8_t* file, std::size_t size, std::vector<resource_entry>& entries) {
    entries.clear();
    resource_footer footer;
    if (size < resource_footer_size) return resource_none;
    resource_result r = resource_read_footer(file + size - resource_footer_size, size, footer);
    if (r != resource_ok) return r;
    return resource_read_directory(file + footer.directory_offset, footer, entries);
}

std::vector<uint8_t> resource_write_directory(const std::vector<resource_entry>& entries, uint32_t directory_offset) {
    std::vector<uint8_t> out;
    if (entries.size() > 0xFFFF) return {};
    for (const resource_entry& entry : entries) {
        if (entry.type.empty() || entry.type.size() > 255 || entry.name.empty() || entry.name.size() > 255) return {};
        if (uint64_t{entry.offset} + entry.size > directory_offset) return {};
        put32(out, entry.offset);
        put32(out, entry.size);
        out.push_back(static_cast<uint8_t>(entry.type.size()));
        out.push_back(static_cast<uint8_t>(entry.name.size()));
        out.insert(out.end(), entry.type.begin(), entry.type.end());
        out.insert(out.end(), entry.name.begin(), entry.name.end());
    }
    if (uint64_t{directory_offset} + out.size() + resource_footer_size > 0xFFFFFFFFu) return {};
    uint32_t directory_size = static_cast<uint32_t>(out.size());
    std::vector<uint8_t> fields;
    put32(fields, directory_offset);
    put32(fields, directory_size);
    put16(fields, static_cast<uint32_t>(entries.size()));
    put16(fields, resource_layout_version);
    uint32_t check = fnv1a(fnv1a(fnv_basis, out.data(), out.size()), fields.data(), fields.size());
    out.insert(out.end(), fields.begin(), fields.end());
    put32(out, check);
    out.insert(out.end(), resource_magic.begin(), resource_magic.end());
    return out;
}

std::string resource_key(const char* name_or_number) {
    auto value = reinterpret_cast<std::uintptr_t>(name_or_number);
    if (value <= 0xFFFF) {
        std::string key = "#";
        key += std::to_string(value);
        return key;
    }
    return std::string(name_or_number);
}

const resource_entry* resource_find(const std::vector<resource_entry>& entries, const std::string& name,
                                    const std::string& type) {
    for (const resource_entry& entry : entries) {
        if (same_key(entry.type, type) && same_key(entry.name, name)) return &entry;
    }
    return nullptr;
}

const resource_entry* resource_find_type(const std::vector<resource_entry>& entries, const std::string& type) {
    for (const resource_entry& entry : entries) {
        if (same_key(entry.type, type)) return &entry;
    }
    return nullptr;
}

}  // namespace formats
