// The GIF as pictorn reads it: a stdio stream with a large buffer of its own, read one
// byte at a time (header fields, length bytes) or in blocks (colour tables, sub-blocks),
// by one thread only, so without the stream's locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/file_handles.h"

namespace pictorn {

using common::file_ptr;

struct byte_source {
    std::vector<char> buffer;   // the stream's buffer, declared first so that it outlives the stream
    file_ptr file;

    byte_source() = default;
    // Takes over `f` (null: no source) and gives it a buffer of `buffer_size` bytes.
    explicit byte_source(std::FILE* f, std::size_t buffer_size = 65536) : buffer(buffer_size), file(f) {
        if (file) std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
    }
    byte_source(const byte_source&) = delete;
    byte_source& operator=(const byte_source&) = delete;

    // The next byte, or -1 at the end of the file (or a read error).
    int byte() {
        const int c = getc_unlocked(file.get());
        return c == EOF ? -1 : c;
    }
    // True when no byte is left to read (the byte, if any, stays to be read).
    bool at_end() {
        const int c = getc_unlocked(file.get());
        if (c == EOF) return true;
        std::ungetc(c, file.get());
        return false;
    }
    // Up to `count` bytes into `to`; returns how many arrived.
    std::size_t read(uint8_t* to, std::size_t count) { return fread_unlocked(to, 1, count, file.get()); }
};

}  // namespace pictorn
