/*
 * Supplies test data and file helpers for the expander's tests. Contents travel as bytes, and a
 * file that cannot be opened for reading or written raises an exception instead of passing as
 * empty data. The generated data depend only on size and seed, so a failure can be repeated.
 * Expansion goes through real files: expand_bytes writes its input to a temporary folder and hands
 * over to lz_expand_file, which drives the LZ calls and reads the result back.
 */
#include "ground_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/run_program.h"
#include "tvnstub/winapi/lzexpand.h"

namespace ground {

bytes to_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

std::string to_string(const bytes& data) { return std::string(data.begin(), data.end()); }

bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// Advances the caller's state, modulo 2^32 by unsigned wrap-around. The low 8 bits are dropped
// because they repeat quickly: with an odd factor and an odd addend the lowest bit merely
// alternates.
uint32_t next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

bytes random_bytes(std::size_t size, uint32_t seed) {
    bytes out(size);
    for (auto& b : out) b = static_cast<uint8_t>(next(seed) & 0xFF);
    return out;
}

// Half of the kinds give words, one gives random bytes and one gives runs of 100 equal bytes. For
// words, stretch counts words rather than bytes. Each append checks the size, so the result is
// exactly size bytes, with the last word cut if need be.
bytes mixed_bytes(std::size_t size, uint32_t seed) {
    static const char* const words[] = {"the ", "palette ", "tetrahedron ", "of ", "colour ", "launcher ",
                                        "window ", "and ", "file ", "\r\n", "\n", "    "};
    bytes out;
    out.reserve(size);
    while (out.size() < size) {
        uint32_t kind = next(seed) % 4;
        std::size_t stretch = 64 + next(seed) % 2000;
        for (std::size_t i = 0; i < stretch && out.size() < size; ++i) {
            if (kind <= 1) {
                const char* w = words[next(seed) % 12];
                while (*w != '\0' && out.size() < size) out.push_back(static_cast<uint8_t>(*w++));
            } else if (kind == 2) {
                out.push_back(static_cast<uint8_t>(next(seed) & 0xFF));
            } else {
                out.push_back(static_cast<uint8_t>(i / 100));
            }
        }
    }
    return out;
}

// Without a value the variable is removed. The old one is copied first, since setenv and unsetenv
// may invalidate what getenv returned.
env_guard::env_guard(const std::string& n, const std::optional<std::string>& value) : name(n) {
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

// Returns LZCopy's result or the negative code of the open that failed. After a failed open, out
// is left as it was; after a failed copy it still receives whatever reached the file.
long lz_expand_file(const std::filesystem::path& in, const std::filesystem::path& out_path, bytes& out) {
    std::string in_name = in.string();
    std::string out_name = out_path.string();
    winapi::OFSTRUCT in_record{};
    winapi::OFSTRUCT out_record{};
    winapi::HFILE source = winapi::LZOpenFile(in_name.data(), &in_record, OF_READ);
    if (source < 0) return source;
    winapi::HFILE destination = winapi::LZOpenFile(out_name.data(), &out_record, OF_CREATE);
    if (destination < 0) {
        winapi::LZClose(source);
        return destination;
    }
    long result = winapi::LZCopy(source, destination);
    winapi::LZClose(source);
    winapi::LZClose(destination);
    // Read only once the destination is closed, so that the file is complete.
    out = read_bytes(out_path);
    return result;
}

long expand_bytes(const bytes& file, bytes& out) {
    testsupport::temp_dir dir;
    write_bytes(dir.path / "in", file);
    return lz_expand_file(dir.path / "in", dir.path / "out", out);
}

namespace {

bytes repeat(const std::string& text, std::size_t times) {
    bytes out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), text.begin(), text.end());
    return out;
}

}  // namespace

std::vector<szdd_sample> szdd_samples() {
    // 4095 random bytes followed by their first 500 again put the repeat at distance 4095, just
    // inside the 4096-byte window.
    bytes far_repeat = random_bytes(4095, 11);
    bytes at_4095 = far_repeat;
    at_4095.insert(at_4095.end(), far_repeat.begin(), far_repeat.begin() + 500);
    bytes at_4096 = random_bytes(4096, 12);
    at_4096.insert(at_4096.end(), at_4096.begin(), at_4096.begin() + 500);
    // The 6000 bytes run past the window's end. Their second half comes again at distance 3000,
    // within reach, then the whole block at distances of 9000 and 6000, out of reach.
    bytes wrap = random_bytes(6000, 13);
    bytes wrap_twice = wrap;
    wrap_twice.insert(wrap_twice.end(), wrap.begin() + 3000, wrap.end());
    wrap_twice.insert(wrap_twice.end(), wrap.begin(), wrap.end());
    // An SZDD window starts out filled with spaces, so a match may point at positions before the
    // first byte of output.
    bytes leading_spaces(5000, ' ');
    bytes tail = to_bytes("after the spaces");
    leading_spaces.insert(leading_spaces.end(), tail.begin(), tail.end());
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0xFF}},
        {"sixteen bytes", to_bytes("0123456789abcdef")},
        {"a run", bytes(100000, 'a')},
        {"a run of zeros", bytes(70000, 0)},
        {"random", random_bytes(70000, 5)},
        {"text and binary", mixed_bytes(300000, 9)},
        {"repeats 4095 back", at_4095},
        {"repeats 4096 back", at_4096},
        {"repeats across the window wrap", wrap_twice},
        {"leading spaces", leading_spaces},
        {"a short period", repeat("abc", 5000)},
    };
}

// Low byte first: 34 12 gives 0x1234. Reading past the end throws, through at().
uint16_t get16(const bytes& data, std::size_t at) { return static_cast<uint16_t>(data.at(at) | data.at(at + 1) << 8); }

// Low half first: 78 56 34 12 gives 0x12345678. The high half is widened before the shift, which
// would otherwise be done in signed int and could reach the sign bit.
uint32_t get32(const bytes& data, std::size_t at) {
    return static_cast<uint32_t>(get16(data, at)) | static_cast<uint32_t>(get16(data, at + 2)) << 16;
}

}  // namespace ground
