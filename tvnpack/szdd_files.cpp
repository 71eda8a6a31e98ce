#include "tvnpack/szdd_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/whole_io.h"
#include "formats/szdd.h"
#include "formats/szdd_compress.h"

namespace tvnpack {

namespace {

constexpr std::size_t block_size = 65536;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The next block of input into `input` (its count in have, 0 at the end); false, with the
// reason in error, on a read error.
bool next_block(int in, std::vector<uint8_t>& input, long& have, std::string& error) {
    have = common::read_whole(in, input.data(), input.size());
    if (have >= 0) return true;
    error = errno_text("cannot read");
    return false;
}

// Writes size bytes to the output; false, with the reason in error, when it cannot.
bool put(common::output_file& out, const uint8_t* data, std::size_t size, std::string& error) {
    if (common::write_whole(out.fd, data, size)) return true;
    error = errno_text("cannot write");
    return false;
}

std::string number(uint64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, n);
    return text;
}

}  // namespace

bool compress_file(int in, const std::string& in_name, common::output_file& out, std::string& error) {
    struct stat st {};
    if (fstat(in, &st) != 0) {
        error = errno_text("cannot examine the input");
        return false;
    }
    const bool sized = S_ISREG(st.st_mode);
    if (sized && static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu) {
        error = in_name + " is too large for an SZDD file (4 GiB or more)";
        return false;
    }
    if (!sized && lseek(out.fd, 0, SEEK_CUR) < 0) {
        error = "an input read from a pipe needs an output that can be sought, to write the length into its header";
        return false;
    }
    std::size_t slash = in_name.find_last_of('/');
    std::string base = slash == std::string::npos ? in_name : in_name.substr(slash + 1);
    const auto missing = static_cast<uint8_t>(base.empty() ? 0 : base.back());
    const auto header = formats::szdd_header_bytes(missing, sized ? static_cast<uint32_t>(st.st_size) : 0);

    auto compressor = std::make_unique<formats::szdd_compressor>();
    formats::szdd_compress_begin(*compressor);
    std::vector<uint8_t> input(block_size);
    std::vector<uint8_t> packed(header.begin(), header.end());
    packed.reserve(2 * block_size);
    for (;;) {
        long got = 0;
        if (!next_block(in, input, got, error)) return false;
        if (got == 0) break;
        formats::szdd_compress_feed(*compressor, input.data(), static_cast<std::size_t>(got), packed);
        if (compressor->taken > 0xFFFFFFFFu) {
            error = in_name + " is too large for an SZDD file (4 GiB or more)";
            return false;
        }
        if (packed.size() >= block_size) {
            if (!put(out, packed.data(), packed.size(), error)) return false;
            packed.clear();
        }
    }
    formats::szdd_compress_finish(*compressor, packed);
    if (!put(out, packed.data(), packed.size(), error)) return false;
    if (sized && compressor->taken != static_cast<uint64_t>(st.st_size)) {
        error = in_name + " changed its size while it was read";
        return false;
    }
    if (!sized) {
        // The length is known now; it goes into its place in the header.
        const auto final_header = formats::szdd_header_bytes(missing, static_cast<uint32_t>(compressor->taken));
        if (pwrite(out.fd, final_header.data() + 10, 4, 10) != 4) {
            error = errno_text("cannot write the length into the header");
            return false;
        }
    }
    return true;
}

bool expand_file(int in, common::output_file& out, std::string& error) {
    std::vector<uint8_t> input(block_size);
    long have = 0;
    if (!next_block(in, input, have, error)) return false;
    const auto size = static_cast<std::size_t>(have);
    formats::szdd_header header;
    const formats::szdd_header_result kind = formats::szdd_read_header(input.data(), size, header);
    if (kind == formats::szdd_not_szdd) {
        // A file that stops inside the magic is a compressed file cut short, not a
        // plain file.
        const std::size_t compared = std::min(size, formats::szdd_magic.size());
        if (size > 0 && size < formats::szdd_magic.size() &&
            std::memcmp(input.data(), formats::szdd_magic.data(), compared) == 0) {
            error = "the file ends inside the SZDD magic";
            return false;
        }
        while (have > 0) {
            if (!put(out, input.data(), static_cast<std::size_t>(have), error)) return false;
            if (!next_block(in, input, have, error)) return false;
        }
        return true;
    }
    if (kind == formats::szdd_truncated) {
        error = "the file ends inside the SZDD header";
        return false;
    }
    if (kind == formats::szdd_unknown_mode) {
        error = "the SZDD file uses an unknown compression mode";
        return false;
    }

    auto expander = std::make_unique<formats::szdd_expander>();
    formats::szdd_expand_begin(*expander);
    std::vector<uint8_t> output(2 * block_size);
    uint64_t total = 0;
    std::size_t at = formats::szdd_header_size;
    for (;;) {
        while (at < static_cast<std::size_t>(have)) {
            std::size_t produced = 0;
            at += formats::szdd_expand_block(*expander, input.data() + at, static_cast<std::size_t>(have) - at,
                                            output.data(), output.size(), &produced);
            total += produced;
            if (total > header.length) {
                error = "the data expand to more than the " + number(header.length) + " bytes the header states";
                return false;
            }
            if (!put(out, output.data(), produced, error)) return false;
        }
        if (!next_block(in, input, have, error)) return false;
        if (have == 0) break;
        at = 0;
    }
    if (!formats::szdd_expand_complete(*expander)) {
        error = "the data end inside a match";
        return false;
    }
    if (total != header.length) {
        error = "the data end early: " + number(total) + " of the " + number(header.length) +
                " bytes the header states";
        return false;
    }
    return true;
}

}  // namespace tvnpack
