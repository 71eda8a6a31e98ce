// The output file that replaces its destination only at success: what each kind of
// destination looks like after a commit, a discard and a signal, and which names count
// as an open input.
#include "common/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::temp_dir;
using testsupport::write_file;

namespace {

// Every entry of the folder, hidden ones included, by name.
std::vector<std::string> entries(const fs::path& dir) {
    // Directory iteration has no defined order, so the names are sorted and tests can compare the
    // whole list. A leftover temporary file shows up as an extra entry, whatever its name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file `name` holding `bytes`, writable by anyone, in the folder "locked" of `dir`,
// which takes no new file (`dir` itself open to anyone, for runs as another user).
// Returns the file's path.
fs::path file_in_locked_folder(const temp_dir& dir, const std::string& name, const std::string& bytes) {
    fs::permissions(dir.path, fs::perms(0777));
    const fs::path locked = dir.path / "locked";
    fs::create_directory(locked);
    write_file(locked / name, bytes);
    fs::permissions(locked / name, fs::perms(0666));
    fs::permissions(locked, fs::perms(0555));
    return locked / name;
}

// Writes to the descriptor itself, so no stdio buffer delays the bytes. A failed ASSERT leaves
// only this helper; the calling test runs on.
void write_through(common::output_file& out, const std::string& bytes) {
    ASSERT_EQ(::write(out.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Runs `body` in a child process and returns its exit code, or 128 + the signal that
// ended it. `as_user` drops root's privileges first, so that permission checks mean
// what they mean for an ordinary user.
template <typename F>
int in_child(F body, bool as_user = false) {
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once setuid has given up root, setgid would be refused. Exit code
        // 99 is none of the codes the bodies return.
        if (as_user && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        // _exit ends the child without unwinding, so destructors of the parent's objects, copied
        // by fork, do not run there. Locals of the body are destroyed normally when it returns.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by SIGTERM (15) gives 143, following the shell's convention.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Runs discard, destructor and commit in turn on one destination name, first absent, then present.
// The order matters: only the last step may change what the destination holds.
TEST(OutputFile, CommitCreatesOrReplacesDiscardLeavesTheOldContent) {
    temp_dir dir;
    const fs::path dest = dir.path / "out.bin";

    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "existing destination" : "new destination");
        if (exists) {
            write_file(dest, "old");
            // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so
            // the check after the commit can tell a kept mode from a default one.
            fs::permissions(dest, fs::perms(0640));
        } else {
            fs::remove(dest);
        }

        {
            // The inner scope makes the destructor run on an output that was already discarded,
            // which must leave the folder as the explicit discard left it.
            common::output_file out;
            ASSERT_EQ(common::output_open(out, dest.c_str()), 0);
            write_through(out, "new bytes");
            // Nothing shows under the final name before the commit.
            if (exists) {
                EXPECT_EQ(read_file(dest), "old");
            } else {
                EXPECT_FALSE(fs::exists(dest));
            }
            common::output_discard(out);
        }
        // Comparing the full listing also proves that the temporary file is gone, not just that
        // the destination is unchanged.
        EXPECT_EQ(entries(dir.path), exists ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{});
        if (exists) {
            EXPECT_EQ(read_file(dest), "old");
        }

        {
            common::output_file out;  // ends without commit: the destructor discards
            ASSERT_EQ(common::output_open(out, dest.c_str()), 0);
            write_through(out, "abandoned");
        }
        EXPECT_EQ(entries(dir.path).size(), exists ? 1u : 0u);

        common::output_file out;
        ASSERT_EQ(common::output_open(out, dest.c_str()), 0);
        write_through(out, "new bytes");
        ASSERT_EQ(common::output_commit(out), 0);
        EXPECT_EQ(read_file(dest), "new bytes");
        EXPECT_EQ(entries(dir.path), std::vector<std::string>{"out.bin"});
        struct stat st {};
        ASSERT_EQ(stat(dest.c_str(), &st), 0);
        if (exists) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        } else {
            // The umask can be read only by setting it, so it is set to 0 and put back at once.
            // With 022 the expected mode is 0666 & ~022 = 0644.
            mode_t mask = umask(0);
            umask(mask);
            EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
        }
    }
}

TEST(OutputFile, AStreamOverTheDescriptorIsClosedByTheCommit) {
    temp_dir dir;
    const fs::path dest = dir.path / "out.bmp";
    common::output_file out;
    ASSERT_EQ(common::output_open(out, dest.c_str(), true), 0);
    std::FILE* f = common::output_stream(out, "wb+");
    ASSERT_NE(f, nullptr);
    std::fputs("header", f);
    // An update stream needs a repositioning or flush between writing and reading. This seek also
    // pushes the buffered "header" out to the file.
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    // Six bytes are read into seven zeroed ones, so the last stays as the terminator for the
    // string comparison.
    char back[7] = {};
    ASSERT_EQ(std::fread(back, 1, 6, f), 6u);  // readable: "wb+" works over it
    EXPECT_STREQ(back, "header");
    // The commit takes over closing the stream: `f` must be neither used nor closed after this
    // call.
    ASSERT_EQ(common::output_commit(out), 0);
    EXPECT_EQ(out.stream, nullptr);
    EXPECT_EQ(read_file(dest), "header");
}

TEST(OutputFile, ALinkIsWrittenThroughAndStaysALink) {
    temp_dir dir;
    fs::create_directory(dir.path / "data");
    write_file(dir.path / "data" / "real.txt", "old");
    // The target is relative to the folder of the link, not to the working directory, so the
    // output has to resolve it from there.
    fs::create_symlink("data/real.txt", dir.path / "link.txt");
    common::output_file out;
    ASSERT_EQ(common::output_open(out, (dir.path / "link.txt").c_str()), 0);
    write_through(out, "new");
    ASSERT_EQ(common::output_commit(out), 0);
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.txt"));
    EXPECT_EQ(read_file(dir.path / "data" / "real.txt"), "new");
    EXPECT_EQ(entries(dir.path / "data"), std::vector<std::string>{"real.txt"});
}

TEST(OutputFile, DevicesAndFifosAreWrittenDirectly) {
    {
        common::output_file out;
        ASSERT_EQ(common::output_open(out, "/dev/null"), 0);
        EXPECT_TRUE(out.temp.empty());
        write_through(out, "gone");
        ASSERT_EQ(common::output_commit(out), 0);
        struct stat st {};
        ASSERT_EQ(stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    temp_dir dir;
    const fs::path fifo = dir.path / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    common::output_file out;
    ASSERT_EQ(common::output_open(out, fifo.c_str()), 0);
    write_through(out, "through the pipe");
    ASSERT_EQ(common::output_commit(out), 0);
    char got[32] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 16);
    EXPECT_EQ(std::string(got), "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
    // A link that leads to a FIFO is written through, the link and the FIFO kept.
    fs::create_symlink("pipe", dir.path / "link");
    common::output_file linked;
    ASSERT_EQ(common::output_open(linked, (dir.path / "link").c_str()), 0);
    EXPECT_TRUE(linked.temp.empty());
    write_through(linked, "linked");
    ASSERT_EQ(common::output_commit(linked), 0);
    EXPECT_EQ(read(reader, got, sizeof got), 6);
    EXPECT_TRUE(fs::is_symlink(dir.path / "link"));
    close(reader);
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    common::output_file full;
    ASSERT_EQ(common::output_open(full, "/dev/full"), 0);
    EXPECT_EQ(::write(full.fd, "x", 1), -1);
    common::output_discard(full);
    struct stat after {};
    ASSERT_EQ(stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
}

TEST(OutputFile, AFileOpenOnADescriptorIsAppendedToNotReplaced) {
    // `prog in /dev/stdout >> log`: the bytes go into the file the caller opened, which
    // stays the same file (another name of it sees them).
    temp_dir dir;
    const fs::path log = dir.path / "log.txt";
    write_file(log, "");
    fs::create_hard_link(log, dir.path / "other-name.txt");
    int fd = open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    common::output_file out;
    ASSERT_EQ(common::output_open(out, name.c_str()), 0);
    EXPECT_TRUE(out.temp.empty());
    write_through(out, "appended");
    ASSERT_EQ(common::output_commit(out), 0);
    EXPECT_EQ(read_file(dir.path / "other-name.txt"), "appended");
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"log.txt", "other-name.txt"}));

    // Through a link to the descriptor's name, a failed run adds nothing and a second
    // success adds its bytes at the end.
    fs::create_symlink(name, dir.path / "link");
    for (bool commit : {false, true}) {
        common::output_file again;
        ASSERT_EQ(common::output_open(again, (dir.path / "link").c_str()), 0);
        write_through(again, " and more");
        if (commit) {
            ASSERT_EQ(common::output_commit(again), 0);
        } else {
            common::output_discard(again);
        }
        EXPECT_EQ(read_file(log), commit ? "appended and more" : "appended");
    }
    close(fd);
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"link", "log.txt", "other-name.txt"}));
}

TEST(OutputFile, ReadOnlyIsRefusedAndALockedFolderIsRewrittenOnlyAtSuccess) {
    temp_dir dir;
    const fs::path locked = file_in_locked_folder(dir, "writable.txt", "old").parent_path();
    write_file(dir.path / "readonly.txt", "keep");
    fs::permissions(dir.path / "readonly.txt", fs::perms(0444));

    EXPECT_EQ(in_child(
                  [&] {
                      common::output_file out;
                      if (common::output_open(out, (dir.path / "readonly.txt").c_str()) != -1) return 1;
                      return errno == EACCES ? 0 : 2;
                  },
                  true),
              0);
    EXPECT_EQ(read_file(dir.path / "readonly.txt"), "keep");

    // A failed run leaves the file byte for byte; a successful one rewrites it whole,
    // shorter or longer than before.
    for (const std::string& bytes : {std::string("a new content, longer than the old"), std::string("new")}) {
        for (bool commit : {false, true}) {
            SCOPED_TRACE(bytes + (commit ? ", committed" : ", discarded"));
            const std::string before = read_file(locked / "writable.txt");
            EXPECT_EQ(in_child(
                          [&] {
                              common::output_file out;
                              if (common::output_open(out, (locked / "writable.txt").c_str()) != 0) return 1;
                              if (!out.temp.empty()) return 2;
                              if (::write(out.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                                  return 3;
                              if (!commit) return 0;  // the destructor discards
                              return common::output_commit(out) == 0 ? 0 : 4;
                          },
                          true),
                      0);
            EXPECT_EQ(read_file(locked / "writable.txt"), commit ? bytes : before);
        }
    }
    EXPECT_EQ(entries(locked), std::vector<std::string>{"writable.txt"});
    fs::permissions(locked, fs::perms(0755));
}

TEST(OutputFile, EndingSignalsRemoveTheTemporaryFile) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        temp_dir dir;
        const fs::path dest = dir.path / "out.gif";
        write_file(dest, "old picture");
        // The signal is raised in a child with half the output written, so the test process
        // survives it. Code 3 is reached only if raise returns, that is, if the signal did not end
        // the process.
        int status = in_child([&] {
            common::output_file out;
            if (common::output_open(out, dest.c_str()) != 0) return 1;
            if (::write(out.fd, "half", 4) != 4) return 2;
            raise(sig);
            return 3;
        });
        EXPECT_EQ(status, 128 + sig);
        EXPECT_EQ(read_file(dest), "old picture");
        EXPECT_EQ(entries(dir.path), std::vector<std::string>{"out.gif"});
    }
}

TEST(OutputFile, NamesOfAnOpenInputAreRecognised) {
    temp_dir dir;
    const fs::path input = dir.path / "in.txt";
    write_file(input, "text");
    fs::create_symlink("in.txt", dir.path / "link.txt");
    fs::create_hard_link(input, dir.path / "hard.txt");
    write_file(dir.path / "other.txt", "text");
    int fd = open(input.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // other.txt has the same text as the input, so a comparison by content would give a wrong
    // match. A missing file cannot be the open input and counts as different.
    struct { std::string name; bool same; } cases[] = {
        {input.string(), true},
        {(dir.path / "." / "in.txt").string(), true},
        {(dir.path / "link.txt").string(), true},
        {(dir.path / "hard.txt").string(), true},
        {proc, true},
        {(dir.path / "other.txt").string(), false},
        {(dir.path / "missing.txt").string(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(common::names_open_file(c.name.c_str(), fd), c.same) << c.name;
    close(fd);
}

TEST(OutputFile, DescriptorsOnOneRegularFileAreRecognised) {
    temp_dir dir;
    const fs::path input = dir.path / "in.txt";
    write_file(input, "text");
    write_file(dir.path / "other.txt", "text");
    fs::create_hard_link(input, dir.path / "hard.txt");
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const int in = open(input.c_str(), O_RDONLY);
    // Opened through another name and in another mode than `in`, so a match has to come from the
    // file's identity, not from the name or the flags.
    const int appended = open((dir.path / "hard.txt").c_str(), O_WRONLY | O_APPEND);
    const int other = open((dir.path / "other.txt").c_str(), O_RDONLY);
    const int null_read = open("/dev/null", O_RDONLY);
    const int null_write = open("/dev/null", O_WRONLY);
    // Only regular files count as the same: both /dev/null descriptors lead to one device and
    // still give false. The last case takes 1000 as a number under which nothing is open, so a
    // failed lookup must also give false.
    struct { const char* name; int a, b; bool same; } cases[] = {
        {"one file through two names", in, appended, true},
        {"one descriptor", in, in, true},
        {"two files of the same bytes", in, other, false},
        {"a device read and written", null_read, null_write, false},
        {"the two ends of a pipe", pipe_ends[0], pipe_ends[1], false},
        {"a closed descriptor", in, 1000, false},
    };
    for (const auto& c : cases) EXPECT_EQ(common::same_open_file(c.a, c.b), c.same) << c.name;
    for (int fd : {in, appended, other, null_read, null_write, pipe_ends[0], pipe_ends[1]}) close(fd);
}

TEST(OutputFile, ASignalAfterTheCommitLeavesTheRunToItsEnd) {
    // Before the commit a closed pipe ends the run quietly by SIGPIPE, and the temporary
    // file goes; after it, the write fails and the run ends as it means to.
    for (bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "after the commit" : "before the commit");
        temp_dir dir;
        const fs::path dest = dir.path / "out.txt";
        write_file(dest, "old");
        const int status = in_child([&] {
            int ends[2];
            if (pipe(ends) != 0) return 1;
            close(ends[0]);
            common::output_file out;
            if (common::output_open(out, dest.c_str()) != 0 || ::write(out.fd, "new", 3) != 3) return 2;
            if (committed && common::output_commit(out) != 0) return 3;
            if (::write(ends[1], "x", 1) != -1 || errno != EPIPE) return 4;
            raise(SIGTERM);
            raise(SIGUSR1);
            return 0;
        });
        EXPECT_EQ(status, committed ? 0 : 128 + SIGPIPE);
        EXPECT_EQ(read_file(dest), committed ? "new" : "old");
        EXPECT_EQ(entries(dir.path), std::vector<std::string>{"out.txt"});
    }
}

TEST(OutputFile, AFailedRewriteInPlacePutsBackTheOldContent) {
    // The rewrite of a file in a folder that takes no new file fails part way (past the
    // file-size limit): what the file held is written back.
    temp_dir dir;
    const std::string old(1000, 'o');
    const fs::path locked = file_in_locked_folder(dir, "out.txt", old).parent_path();
    const int status = in_child(
        [&] {
            common::output_file out;
            if (common::output_open(out, (locked / "out.txt").c_str()) != 0 || !out.temp.empty()) return 1;
            const std::string bytes(5000, 'n');
            if (::write(out.fd, bytes.data(), bytes.size()) != 5000) return 2;
            const rlimit limit = {3000, 3000};
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
            return common::output_commit(out) == -1 && errno == EFBIG ? 0 : 4;
        },
        true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(locked / "out.txt"), old);
    EXPECT_EQ(entries(locked), std::vector<std::string>{"out.txt"});
    fs::permissions(locked, fs::perms(0755));
}

TEST(OutputFile, TemporaryNamesFitTheFolder) {
    // The longest name the folder takes, of three-byte characters: the hidden name is cut
    // to fit, at a character's boundary.
    temp_dir dir;
    std::string name;
    while (name.size() + 3 <= 253) name += "\xe2\x82\xac";  // the euro sign
    name += ".x";
    ASSERT_LE(name.size(), 255u);
    common::output_file out;
    ASSERT_EQ(common::output_open(out, (dir.path / name).c_str()), 0);
    const std::string hidden = fs::path(out.temp).filename().string();
    EXPECT_LE(hidden.size(), 255u);
    EXPECT_EQ(hidden[0], '.');
    const std::string stem = hidden.substr(1, hidden.rfind('.') - 1);
    EXPECT_EQ(stem.size() % 3, 0u) << "cut inside a character";
    EXPECT_EQ(name.compare(0, stem.size(), stem), 0);
    write_through(out, "fits");
    ASSERT_EQ(common::output_commit(out), 0);
    EXPECT_EQ(read_file(dir.path / name), "fits");
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{name});
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

TEST(OutputFile, AFaultOrAnAbortRemovesTheTemporaryFile) {
    // A write to a page that may not be written (a real fault, raised again on return
    // from the handler) and abort end the run by their signal, without a hidden file.
    struct { const char* name; int sig; void (*fail)(); } cases[] = {
        {"fault", SIGSEGV,
         [] {
             void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
         }},
        {"abort", SIGABRT, [] { std::abort(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const fs::path dest = dir.path / "out.bin";
        write_file(dest, "old");
        if (c.sig == SIGSEGV && address_sanitizer) {
            std::cout << c.name << ": not tried, the address sanitizer reports faults itself\n";
            continue;
        }
        const int status = in_child([&] {
            const rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            common::output_file out;
            if (common::output_open(out, dest.c_str()) != 0 || ::write(out.fd, "half", 4) != 4) return 1;
            c.fail();
            return 2;
        });
        EXPECT_EQ(status, 128 + c.sig);
        EXPECT_EQ(read_file(dest), "old");
        EXPECT_EQ(entries(dir.path), std::vector<std::string>{"out.bin"});
    }
}

TEST(OutputFile, RunsRewritingOneFileInPlaceTakeTurns) {
    // Twenty runs at once, of two lengths, rewrite a file in a folder that takes no new
    // file: it ends as the whole output of one of them. A few rounds, as the runs meet
    // only now and then.
    temp_dir dir;
    const fs::path locked = file_in_locked_folder(dir, "out.txt", "old").parent_path();
    const std::string long_one(4 << 20, 'L');
    const std::string short_one(1000, 's');
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> runs;
        for (int i = 0; i < 20; ++i) {
            const std::string& bytes = i % 2 == 0 ? long_one : short_one;
            const pid_t pid = fork();
            if (pid == 0) {
                close(start[1]);
                if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
                common::output_file out;
                if (common::output_open(out, (locked / "out.txt").c_str()) != 0 || !out.temp.empty()) _exit(1);
                if (::write(out.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(2);
                char go = 0;
                if (read(start[0], &go, 1) != 0) _exit(4);  // all commit at once, when the pipe closes
                _exit(common::output_commit(out) == 0 ? 0 : 3);
            }
            runs.push_back(pid);
        }
        close(start[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        close(start[1]);
        for (pid_t pid : runs) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string after = read_file(locked / "out.txt");
        EXPECT_TRUE(after == long_one || after == short_one) << after.size() << " bytes";
    }
    EXPECT_EQ(entries(locked), std::vector<std::string>{"out.txt"});
    fs::permissions(locked, fs::perms(0755));
}
