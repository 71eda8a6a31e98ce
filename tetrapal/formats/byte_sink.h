// The output file as the GIF writer and its LZW encoder write it: every write
// either puts all its bytes or records the fault.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace tetrapal {

struct byte_sink {
    std::FILE* file = nullptr;  // not owned
    bool fault = false;         // a write put fewer bytes than asked for
    int error = 0;              // errno of the first such write
};

// Writes n bytes; false (and the fault recorded) when fewer were written.
inline bool sink_put(byte_sink& sink, const uint8_t* bytes, std::size_t n)
{
    if (std::fwrite(bytes, 1, n, sink.file) != n) {
        if (!sink.fault) sink.error = errno;
        sink.fault = true;
        return false;
    }
    return true;
}

}  // namespace tetrapal
