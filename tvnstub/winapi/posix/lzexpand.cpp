// LZEXPAND's calls: LZCopy copies a file, expanding it on the way when it begins with an
// SZDD header. The handles are KERNEL's file handles.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "common/whole_io.h"
#include "formats/szdd.h"
#include "tvnstub/winapi/lzexpand.h"

namespace winapi {

using namespace formats;
using common::read_whole;
using common::write_whole;

namespace {

constexpr std::size_t input_block = 65536;
constexpr std::size_t output_block = 131072;

bool is_open(HFILE file) { return file > 0 && fcntl(file, F_GETFD) != -1; }

// The count written so far as LZCopy answers it (it saturates: the call's result is 32 bits).
LONG written_count(uint64_t total) { return total > INT32_MAX ? INT32_MAX : static_cast<LONG>(total); }

struct copy_buffers {
    uint8_t input[input_block];
    uint8_t output[output_block];
    szdd_expander expander;
};

}  // namespace

HFILE LZOpenFile(LPSTR path, OFSTRUCT* record, WORD style) {
    HFILE file = OpenFile(path, record, style);
    if (file == HFILE_ERROR) return (style & OF_CREATE) != 0 ? LZERROR_BADOUTHANDLE : LZERROR_BADINHANDLE;
    return file;
}

HFILE LZInit(HFILE file) { return is_open(file) ? file : LZERROR_BADINHANDLE; }

LONG LZCopy(HFILE source, HFILE destination) {
    if (!is_open(source)) return LZERROR_BADINHANDLE;
    if (!is_open(destination)) return LZERROR_BADOUTHANDLE;
    std::unique_ptr<copy_buffers> buffers(new (std::nothrow) copy_buffers);
    if (!buffers) return LZERROR_GLOBALLOC;

    // The first block decides: an SZDD header, or a plain file copied unchanged.
    long have = read_whole(source, buffers->input, input_block);
    if (have < 0) return LZERROR_READ;
    szdd_header header;
    szdd_header_result kind = szdd_read_header(buffers->input, static_cast<std::size_t>(have), header);
    if (kind == szdd_truncated) return LZERROR_READ;
    if (kind == szdd_unknown_mode) return LZERROR_UNKNOWNALG;

    uint64_t total = 0;
    if (kind == szdd_not_szdd) {
        while (have > 0) {
            if (!write_whole(destination, buffers->input, static_cast<std::size_t>(have))) return LZERROR_WRITE;
            total += static_cast<uint64_t>(have);
            have = read_whole(source, buffers->input, input_block);
            if (have < 0) return LZERROR_READ;
        }
        return written_count(total);
    }

    szdd_expand_begin(buffers->expander);
    std::size_t at = szdd_header_size;
    for (;;) {
        while (at < static_cast<std::size_t>(have)) {
            std::size_t produced = 0;
            at += szdd_expand_block(buffers->expander, buffers->input + at, static_cast<std::size_t>(have) - at,
                                    buffers->output, output_block, &produced);
            if (!write_whole(destination, buffers->output, produced)) return LZERROR_WRITE;
            total += produced;
        }
        have = read_whole(source, buffers->input, input_block);
        if (have < 0) return LZERROR_READ;
        if (have == 0) break;
        at = 0;
    }
    // Compressed data that ends inside a match is truncated.
    if (!szdd_expand_complete(buffers->expander)) return LZERROR_READ;
    return written_count(total);
}

void LZClose(HFILE file) { _lclose(file); }

}  // namespace winapi
