// Whole-file reads and replacing writes, and splitting a file from its resources.
#include "tvnpack/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/output_file.h"
#include "common/whole_io.h"

namespace tvnpack {

fd_guard::~fd_guard() {
    if (fd >= 0) close(fd);
}

int open_input(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

bool read_file(int fd, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    std::vector<uint8_t> block(65536);
    for (;;) {
        const long n = common::read_whole(fd, block.data(), block.size());
        if (n < 0) return false;
        bytes.insert(bytes.end(), block.begin(), block.begin() + n);
        if (static_cast<std::size_t>(n) < block.size()) return true;
    }
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t mode, bool program) {
    struct stat before {};
    const bool existed = stat(path.c_str(), &before) == 0;
    common::output_file out;
    if (common::output_open(out, path.c_str()) != 0) return false;
    bool ok = true;
    if (!out.temp.empty()) {
        // A new file gets mode; a replacement keeps what output_open gave it.
        struct stat st {};
        ok = fstat(out.fd, &st) == 0;
        mode_t bits = existed ? st.st_mode & 07777 : static_cast<mode_t>(mode & 07777);
        if (program) bits |= (bits & 0444) >> 2;
        ok = ok && fchmod(out.fd, bits) == 0;
    }
    ok = ok && common::write_whole(out.fd, bytes.data(), bytes.size());
    if (!ok) {
        int saved = errno;
        common::output_discard(out);
        errno = saved;
        return false;
    }
    return common::output_commit(out) == 0;
}

uint32_t file_mode(int fd, uint32_t fallback) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return fallback;
    return static_cast<uint32_t>(st.st_mode & 07777);
}

formats::resource_result split_resources(std::vector<uint8_t> file, carried_file& result) {
    result.entries.clear();
    formats::resource_result r = formats::resource_read_file(file.data(), file.size(), result.entries);
    if (r == formats::resource_ok) {
        // The footer says where the directory starts; everything before it stays.
        formats::resource_footer footer;
        formats::resource_read_footer(file.data() + file.size() - formats::resource_footer_size, file.size(), footer);
        file.resize(footer.directory_offset);
    }
    result.bytes = std::move(file);
    return r;
}

bool join_resources(const carried_file& file, std::vector<uint8_t>& out) {
    if (file.bytes.size() > 0xFFFFFFFFu) return false;
    std::vector<uint8_t> directory =
        formats::resource_write_directory(file.entries, static_cast<uint32_t>(file.bytes.size()));
    if (directory.empty()) return false;
    out = file.bytes;
    out.insert(out.end(), directory.begin(), directory.end());
    return true;
}

}  // namespace tvnpack
