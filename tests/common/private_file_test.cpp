// The private unnamed temporary file and the seekable output built on it: no name is
// ever seen in the temporary folder, a pipe's content can be read twice, and a pipe or
// FIFO destination written with seeks receives the finished bytes only at commit.
#include "common/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/output_file.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using testsupport::temp_dir;

namespace {

// Points TMPDIR at a folder of the test's own for its lifetime.
struct tmpdir_at {
    std::string previous;
    bool had = false;
    explicit tmpdir_at(const fs::path& folder) {
        if (const char* old = std::getenv("TMPDIR")) {
            previous = old;
            had = true;
        }
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~tmpdir_at() {
        if (had) {
            setenv("TMPDIR", previous.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    tmpdir_at(const tmpdir_at&) = delete;
    tmpdir_at& operator=(const tmpdir_at&) = delete;
};

std::string read_all(int fd) {
    std::string bytes;
    char block[4096];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n <= 0) return bytes;
        bytes.append(block, static_cast<std::size_t>(n));
    }
}

bool folder_is_empty(const fs::path& dir) { return fs::directory_iterator(dir) == fs::directory_iterator(); }

}  // namespace

TEST(PrivateFile, IsSeekableAndNeverNamed) {
    temp_dir dir;
    tmpdir_at tmp(dir.path);
    common::private_file file;
    ASSERT_EQ(common::private_file_open(file), 0);
    EXPECT_TRUE(folder_is_empty(dir.path));
    ASSERT_EQ(write(file.fd, "0123456789", 10), 10);
    ASSERT_EQ(pwrite(file.fd, "ab", 2, 3), 2);
    ASSERT_EQ(lseek(file.fd, 0, SEEK_SET), 0);
    EXPECT_EQ(read_all(file.fd), "012ab56789");
    struct stat st {};
    ASSERT_EQ(fstat(file.fd, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_mode & 0077, 0u);  // nobody else may open it through /proc
    common::private_file_close(file);
    EXPECT_EQ(file.fd, -1);
    EXPECT_TRUE(folder_is_empty(dir.path));
}

TEST(PrivateFile, AMissingTemporaryFolderFails) {
    temp_dir dir;
    tmpdir_at tmp(dir.path / "missing");
    common::private_file file;
    EXPECT_EQ(common::private_file_open(file), -1);
    EXPECT_EQ(file.fd, -1);
}

TEST(PrivateFile, APipeIsCopiedOnceAndReadTwice) {
    temp_dir dir;
    tmpdir_at tmp(dir.path);
    // More than the pipe's buffer and the copy's block, fed by another thread.
    std::string bytes;
    for (int i = 0; bytes.size() < 300000; ++i) bytes += std::to_string(i) + ',';
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread feeder([&] {
        EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(ends[1]);
    });
    common::private_file copy;
    ASSERT_EQ(common::private_file_copy_of(copy, ends[0]), 0);
    feeder.join();
    close(ends[0]);
    EXPECT_EQ(read_all(copy.fd), bytes);
    ASSERT_EQ(lseek(copy.fd, 0, SEEK_SET), 0);
    EXPECT_EQ(read_all(copy.fd), bytes);
    // Read once more as a stdio stream, which then owns the file.
    ASSERT_EQ(lseek(copy.fd, 0, SEEK_SET), 0);
    std::FILE* stream = common::private_file_stream(copy, "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(copy.fd, -1);
    std::string again(bytes.size() + 1, '\0');
    EXPECT_EQ(std::fread(again.data(), 1, again.size(), stream), bytes.size());
    again.resize(bytes.size());
    EXPECT_EQ(again, bytes);
    std::fclose(stream);
    EXPECT_TRUE(folder_is_empty(dir.path));
}

TEST(PrivateFile, AFailedReadIsReported) {
    temp_dir dir;
    tmpdir_at tmp(dir.path);
    common::private_file copy;
    const int folder = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(common::private_file_copy_of(copy, folder), -1);  // a folder cannot be read
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(copy.fd, -1);
    close(folder);
}

TEST(SeekableOutput, APipeGetsTheFinishedBytesAtCommitOnly) {
    temp_dir dir;
    tmpdir_at tmp(dir.path);
    const fs::path fifo = dir.path / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);

    struct { const char* name; bool by_name; bool commit; } cases[] = {
        {"FIFO by name, committed", true, true},
        {"FIFO by name, discarded", true, false},
        {"pipe descriptor, committed", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        common::output_file out;
        ASSERT_EQ(c.by_name ? common::output_open(out, fifo.c_str(), common::output_read_back | common::output_seekable)
                            : common::output_open_descriptor(out, ends[1], common::output_seekable),
                  0);
        // A header written last, over room left at the start, as a bitmap writer does.
        ASSERT_EQ(write(out.fd, "....body", 8), 8);
        ASSERT_EQ(pwrite(out.fd, "HEAD", 4, 0), 4);
        const int from = c.by_name ? reader : ends[0];
        fcntl(from, F_SETFL, O_NONBLOCK);
        char early[16];
        EXPECT_EQ(read(from, early, sizeof early), -1);  // nothing yet
        if (c.commit) {
            ASSERT_EQ(common::output_commit(out), 0);
            EXPECT_EQ(read_all(from), "HEADbody");
        } else {
            common::output_discard(out);
            EXPECT_LE(read(from, early, sizeof early), 0);  // the writer gone, nothing written
        }
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    EXPECT_EQ(fs::directory_iterator(dir.path)->path().filename(), "pipe");  // nothing else there
    close(reader);
    close(ends[0]);
    close(ends[1]);
}

TEST(SeekableOutput, ASeekableDestinationIsWrittenDirectly) {
    common::output_file out;
    ASSERT_EQ(common::output_open(out, "/dev/null", common::output_seekable), 0);
    EXPECT_EQ(out.copy_to, -1);
    EXPECT_EQ(out.content, -1);
    ASSERT_EQ(common::output_commit(out), 0);
}
