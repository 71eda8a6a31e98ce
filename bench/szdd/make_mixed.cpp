// Writes SIZE bytes (default 16 MiB) of mixed text and binary to FILE, the same bytes on
// every run: prose with lines and indentation, tables of numbers, stretches of
// incompressible noise, and structured binary records with small values and runs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// One state feeds every generator below, so the output depends on the exact sequence of draws:
// adding or removing a single next() call changes all the bytes after it.
uint32_t state = 12345;

// A linear congruential step, modulo 2^32 by unsigned wrap-around. The low eight bits are dropped
// because they repeat with short periods (the lowest merely alternates), which would show in small
// remainders such as % 4. Results stay below 2^24.
uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

const char* const words[] = {"the",     "palette", "colour", "tetrahedron", "launcher", "window", "package",
                             "file",    "of",      "and",    "to",          "is",       "a",      "converter",
                             "bitmap",  "image",   "row",    "pixel",       "table",    "header", "compressed",
                             "version", "tool",    "with",   "from",        "into",     "every",  "byte"};

void prose(std::vector<uint8_t>& out, std::size_t n) {
    std::size_t column = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::string w = words[next() % (sizeof words / sizeof words[0])];
        // Relies on each entry of words starting with a lower-case letter: 't' - 'a' + 'A' gives
        // 'T'.
        if (next() % 9 == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
        out.insert(out.end(), w.begin(), w.end());
        // The 1 stands for the separator. A line breaks after the word that takes column past 70,
        // so words are never split; the indent is not counted.
        column += w.size() + 1;
        if (column > 70) {
            out.push_back('\r');
            out.push_back('\n');
            if (next() % 4 == 0) out.insert(out.end(), 4, ' ');
            column = 0;
        } else {
            out.push_back(next() % 11 == 0 ? ',' : ' ');
        }
    }
}

void numbers(std::vector<uint8_t>& out, std::size_t n) {
    char line[64];
    for (std::size_t i = 0; i < n; ++i) {
        int len = std::snprintf(line, sizeof line, "%6u %6u %6u\r\n", next() % 1000, next() % 100000, static_cast<unsigned>(i));
        out.insert(out.end(), line, line + len);
    }
}

void noise(std::vector<uint8_t>& out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(next()));
}

// Each record takes 7 to 14 bytes: v low byte first (2748 gives BC 0A), two zeros, the low 16 bits
// of the index, 0 to 7 more zeros and a closing FF.
void records(std::vector<uint8_t>& out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t v = next() % 4096;
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(0);
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(i));
        out.push_back(static_cast<uint8_t>(i >> 8));
        out.insert(out.end(), next() % 8, 0);
        out.push_back(0xFF);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: szdd_bench_data FILE [SIZE]\n");
        return 1;
    }
    std::size_t size = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::size_t{16} << 20;
    std::vector<uint8_t> out;
    // Blocks are appended whole, so the last may overshoot size. The slack covers the largest,
    // 4499 words of at most 12 bytes with separator plus line breaks, without reallocation.
    out.reserve(size + 65536);
    while (out.size() < size) {
        switch (next() % 4) {
            case 0: prose(out, 500 + next() % 4000); break;
            case 1: numbers(out, 50 + next() % 500); break;
            case 2: noise(out, 200 + next() % 6000); break;
            default: records(out, 100 + next() % 2000); break;
        }
    }
    // Cuts the last block wherever size falls, even inside a word or record.
    out.resize(size);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(argv[1], "wb"), std::fclose);
    if (!file || std::fwrite(out.data(), 1, out.size(), file.get()) != out.size()) {
        std::fprintf(stderr, "szdd_bench_data: cannot write %s\n", argv[1]);
        return 2;
    }
    return 0;
}
