// Small helpers for the tests of the winapi layer, the formats and tvnpack: bytes, files, environment and deterministic data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ground {

using bytes = std::vector<uint8_t>;

bytes to_bytes(const std::string& text);
std::string to_string(const bytes& data);

bytes read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const bytes& data);

// Deterministic pseudo-random bytes.
bytes random_bytes(std::size_t size, uint32_t seed);

// Text and binary mixed: words, lines, runs and random stretches.
bytes mixed_bytes(std::size_t size, uint32_t seed);

// Sets (or with nullopt removes) an environment variable for the life of the object.
struct env_guard {
    std::string name;
    std::optional<std::string> saved;
    env_guard(const std::string& n, const std::optional<std::string>& value);
    ~env_guard();
    env_guard(const env_guard&) = delete;
    env_guard& operator=(const env_guard&) = delete;
};

// Expands a file through the layer's LZOpenFile/LZCopy; the LZCopy result, and the
// output in out.
long lz_expand_file(const std::filesystem::path& in, const std::filesystem::path& out_path, bytes& out);

// Expands the bytes of a file through the layer's LZOpenFile/LZCopy in a fresh folder.
long expand_bytes(const bytes& file, bytes& out);

// Data that exercise an SZDD compressor and expander: empty and tiny files, runs,
// random bytes, repeats at the window's reach and across its wrap, leading spaces.
struct szdd_sample {
    const char* name;
    bytes data;
};
std::vector<szdd_sample> szdd_samples();

// Little-endian reads.
uint16_t get16(const bytes& data, std::size_t at);
uint32_t get32(const bytes& data, std::size_t at);

}  // namespace ground
