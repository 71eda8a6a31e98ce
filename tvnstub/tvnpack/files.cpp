// Whole-file reads and replacing writes, and splitting a file from its resources.
#include "tvnpack/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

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
        // A short read means either the end of the file or an error; ferror below tells them
        // apart. After an error, bytes still holds what was read so far.
        if (n < sizeof block) break;
    }
    return std::ferror(file.get()) == 0;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t mode) {
    std::string temp = path + ".tvnpack-new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::unique_ptr<std::FILE, file_closer> file(fdopen(fd, "wb"));
    if (!file) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    ok = std::fflush(file.get()) == 0 && ok;
    ok = fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 && ok;
    std::FILE* raw = file.release();
    ok = std::fclose(raw) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        int saved = errno;
        unlink(temp.c_str());
        errno = saved;
    }
    return ok;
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
        // Done only after resource_ok, because the subtraction would wrap for a file shorter than
        // a footer.
        winapi::resource_read_footer(file.data() + file.size() - winapi::resource_footer_size, file.size(), footer);
        file.resize(footer.directory_offset);
    }
    // The bytes are handed over whatever the result; unless it was resource_ok, they are the whole
    // file, uncut.
    result.bytes = std::move(file);
    return r;
}

bool join_resources(const carried_file& file, std::vector<uint8_t>& out) {
    // The directory's position is passed as 32 bits: a size of 0x100000000 would be cut to 0 by
    // the cast below.
    if (file.bytes.size() > 0xFFFFFFFFu) return false;
    std::vector<uint8_t> directory =
        winapi::resource_write_directory(file.entries, static_cast<uint32_t>(file.bytes.size()));
    if (directory.empty()) return false;
    out = file.bytes;
    out.insert(out.end(), directory.begin(), directory.end());
    return true;
}

}  // namespace tvnpack
