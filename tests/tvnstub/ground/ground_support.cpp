/*
 * Moves test data between strings, byte vectors and files, makes repeatable pseudo-random data,
 * and runs the LZ file calls on a pair of paths. File helpers report failure by throwing, while
 * lz_expand_file hands back the library's negative codes so that tests can compare them. Both
 * generators step the same recurrence, with their by-value seed as its state, so equal arguments
 * give equal bytes. The environment guard changes a variable for its own lifetime and then
 * restores what was there.
 */
#include "ground_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tvnstub/winapi/lzexpand.h"

namespace ground {

bytes to_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

std::string to_string(const bytes& data) { return std::string(data.begin(), data.end()); }

bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // Stream buffer iterators pass every byte through, including whitespace that formatted reading
    // would skip.
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

uint32_t next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few steps, the lowest simply alternating,
    // so they are dropped.
    return state >> 8;
}

}  // namespace

bytes random_bytes(std::size_t size, uint32_t seed) {
    bytes out(size);
    for (auto& b : out) b = static_cast<uint8_t>(next(seed) & 0xFF);
    return out;
}

bytes mixed_bytes(std::size_t size, uint32_t seed) {
    static const char* const words[] = {"the ", "palette ", "tetrahedron ", "of ", "colour ", "launcher ",
                                        "window ", "and ", "file ", "\r\n", "\n", "    "};
    bytes out;
    out.reserve(size);
    while (out.size() < size) {
        // Kinds 0 and 1 give words, 2 gives noise and 3 gives slow ramps, so about half the
        // stretches are text.
        uint32_t kind = next(seed) % 4;
        std::size_t stretch = 64 + next(seed) % 2000;
        for (std::size_t i = 0; i < stretch && out.size() < size; ++i) {
            if (kind <= 1) {
                const char* w = words[next(seed) % 12];
                while (*w != '\0' && out.size() < size) out.push_back(static_cast<uint8_t>(*w++));
            } else if (kind == 2) {
                out.push_back(static_cast<uint8_t>(next(seed) & 0xFF));
            } else {
                // Gives runs of 100 equal bytes: 0 for the first hundred, then 1, and so on.
                out.push_back(static_cast<uint8_t>(i / 100));
            }
        }
    }
    return out;
}

env_guard::env_guard(const std::string& n, const std::optional<std::string>& value) : name(n) {
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer from getenv. An unset variable leaves saved empty, which differs from a saved empty
    // string.
    if (const char* old = std::getenv(n.c_str())) saved = old;
    if (value) {
        setenv(n.c_str(), value->c_str(), 1);
    } else {
        unsetenv(n.c_str());
    }
}

env_guard::~env_guard() {
    if (saved) {
        setenv(name.c_str(), saved->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

long lz_expand_file(const std::filesystem::path& in, const std::filesystem::path& out_path, bytes& out) {
    std::string in_name = in.string();
    std::string out_name = out_path.string();
    winapi::OFSTRUCT in_record{};
    winapi::OFSTRUCT out_record{};
    winapi::HFILE source = winapi::LZOpenFile(in_name.data(), &in_record, OF_READ);
    if (source < 0) return source;
    winapi::HFILE destination = winapi::LZOpenFile(out_name.data(), &out_record, OF_CREATE);
    if (destination < 0) {
        // The source is already open here and would stay open if the destination fails.
        winapi::LZClose(source);
        return destination;
    }
    long result = winapi::LZCopy(source, destination);
    // Both handles are closed before the output is read back. This also happens after a failed
    // copy, so out then holds whatever had been written.
    winapi::LZClose(source);
    winapi::LZClose(destination);
    out = read_bytes(out_path);
    return result;
}

// Low byte first; at() throws if either byte lies past the end.
uint16_t get16(const bytes& data, std::size_t at) { return static_cast<uint16_t>(data.at(at) | data.at(at + 1) << 8); }

uint32_t get32(const bytes& data, std::size_t at) {
    return static_cast<uint32_t>(get16(data, at)) | static_cast<uint32_t>(get16(data, at + 2)) << 16;
}

}  // namespace ground
