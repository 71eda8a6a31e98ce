// Small owners for the layer's handles, so that every file, LZ handle and local block
// is given back on each return: a plain open file (_lclose), an LZ handle (LZClose) and
// a local memory block (LocalFree).
#pragma once

#include <memory>

#include "tvnstub/winapi/kernel.h"
#include "tvnstub/winapi/lzexpand.h"

namespace tvnstub {

// A file handle from AccessResource or OpenFile; closed once, by close() or on leaving.
struct file_guard {
    winapi::HFILE file = HFILE_ERROR;
    explicit file_guard(winapi::HFILE f) : file(f) {}
    file_guard(const file_guard&) = delete;
    file_guard& operator=(const file_guard&) = delete;
    ~file_guard() { close(); }
    bool is_open() const { return file > 0; }
    // True when the handle was closed without an error (a write the system had kept
    // back may fail here).
    bool close() {
        const bool closed = is_open() && winapi::_lclose(file) == 0;
        file = HFILE_ERROR;
        return closed;
    }
    // Gives the handle up to the caller, who closes it.
    winapi::HFILE release() {
        const winapi::HFILE handed = file;
        file = HFILE_ERROR;
        return handed;
    }
};

// A handle from LZOpenFile (negative for a failed open).
struct lz_guard {
    winapi::HFILE file = HFILE_ERROR;
    explicit lz_guard(winapi::HFILE f) : file(f) {}
    lz_guard(const lz_guard&) = delete;
    lz_guard& operator=(const lz_guard&) = delete;
    ~lz_guard() {
        if (is_open()) winapi::LZClose(file);
    }
    bool is_open() const { return file >= 0; }
};

// A zero-filled local block used as text (a name, the version text) or as raw bytes.
struct local_free {
    void operator()(char* block) const { winapi::LocalFree(block); }
};
using local_block = std::unique_ptr<char, local_free>;

// A zero-filled block of size bytes; empty when no memory is left.
inline local_block local_alloc(winapi::UINT size) {
    return local_block(static_cast<char*>(winapi::LocalAlloc(LMEM_ZEROINIT, size)));
}

}  // namespace tvnstub
