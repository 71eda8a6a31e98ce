// Whole-file reads and replacing writes, and splitting a file from its resources.
#include "tvnpack/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/output_file.h"
#include "common/whole_io.h"

namespace tvnpack {

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    uint8_t block[65536];
    for (;;) {
        std::size_t n = std::fread(block, 1, sizeof block, file.get());
        bytes.insert(bytes.end(), block, block + n);
        if (n < sizeof block) break;
    }
    return std::ferror(file.get()) == 0;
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
    ok = ok && winapi::write_whole(out.fd, bytes.data(), bytes.size());
    if (!ok) {
        int saved = errno;
        common::output_discard(out);
        errno = saved;
        return false;
    }
    return common::output_commit(out) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

uint32_t file_mode(const std::string& path, uint32_t fallback) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return fallback;
    return static_cast<uint32_t>(st.st_mode & 07777);
}

winapi::resource_result split_resources(std::vector<uint8_t> file, carried_file& result) {
    result.entries.clear();
    winapi::resource_result r = winapi::resource_read_file(file.data(), file.size(), result.entries);
    if (r == winapi::resource_ok) {
        // The footer says where the directory starts; everything before it stays.
        winapi::resource_footer footer;
        winapi::resource_read_footer(file.data() + file.size() - winapi::resource_footer_size, file.size(), footer);
        file.resize(footer.directory_offset);
    }
    result.bytes = std::move(file);
    return r;
}

bool join_resources(const carried_file& file, std::vector<uint8_t>& out) {
    if (file.bytes.size() > 0xFFFFFFFFu) return false;
    std::vector<uint8_t> directory =
        winapi::resource_write_directory(file.entries, static_cast<uint32_t>(file.bytes.size()));
    if (directory.empty()) return false;
    out = file.bytes;
    out.insert(out.end(), directory.begin(), directory.end());
    return true;
}

}  // namespace tvnpack
