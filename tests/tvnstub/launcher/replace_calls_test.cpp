// The layer's calls with which the installer replaces the tool's files whole, and the
// running-module check it asks first: CreateFile with CREATE_NEW, MoveFileEx,
// DeleteFile, CreateDirectory, RemoveDirectory, GetTempPath, LZInit, GetModuleHandle.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "own_processes.h"
#include "support/run_program.h"
#include "tvnstub/winapi/kernel.h"
#include "tvnstub/winapi/lzexpand.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::temp_dir;
using testsupport::write_file;

// What may lie at a name before a call: nothing, or something planted there.
enum planted { nothing, regular_file, link_to_file, dangling_link, folder, fifo };

// The text of each entry goes into failure messages. Tests that loop over this table make a fresh
// temp_dir for each planting, so leftovers of one kind never meet the next.
const struct {
    const char* name;
    planted what;
} plantings[] = {
    {"nothing", nothing},  {"a file", regular_file}, {"a link to a file", link_to_file},
    {"a dangling link", dangling_link}, {"a folder", folder}, {"a FIFO", fifo},
};

// Plants what at path; the link's target is dir/victim (made for link_to_file).
void plant(planted what, const fs::path& path, const fs::path& dir) {
    switch (what) {
        case nothing: break;
        case regular_file: write_file(path, "planted"); break;
        case link_to_file:
            write_file(dir / "victim", "the victim");
            fs::create_symlink(dir / "victim", path);
            break;
        // The target is never made, so a call that followed this link and created a file would
        // leave not-there behind, which expect_planted looks for.
        case dangling_link: fs::create_symlink(dir / "not-there", path); break;
        case folder: fs::create_directory(path); break;
        // ASSERT_EQ returns from plant alone, which is why plant returns void; after a failed
        // mkfifo the calling test still goes on.
        case fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    }
}

// The planted thing as it was made, and the link's target untouched.
void expect_planted(planted what, const fs::path& path, const fs::path& dir, const std::string& label) {
    // symlink_status looks at the name itself. A following status call would report a link to a
    // file as a regular file and a dangling link as not found.
    const fs::file_status st = fs::symlink_status(path);
    switch (what) {
        case nothing: break;
        case regular_file: EXPECT_EQ(read_file(path), "planted") << label; break;
        case link_to_file: EXPECT_TRUE(fs::is_symlink(st)) << label; break;
        case dangling_link: EXPECT_TRUE(fs::is_symlink(st)) << label; break;
        case folder: EXPECT_TRUE(fs::is_directory(st)) << label; break;
        case fifo: EXPECT_TRUE(fs::is_fifo(st)) << label; break;
    }
    // The link may survive a call that wrote through it, so the victim's contents are compared as
    // well.
    if (what == link_to_file) {
        EXPECT_EQ(read_file(dir / "victim"), "the victim") << label;
    }
    EXPECT_FALSE(fs::exists(dir / "not-there")) << label;
}

// With CREATE_NEW any entry at the name counts as existing, even a link whose target is missing,
// and the entry must come through unchanged. Only the free name yields a handle, which is then
// used for writing, seeking and reading to show that it was opened for both directions.
TEST(CreateFileNew, MakesANewFileOrNothing) {
    for (const auto& p : plantings) {
        temp_dir dir;
        const fs::path path = dir.path / "TVN0001.TMP";
        plant(p.what, path, dir.path);
        const winapi::HFILE file = winapi::CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
        if (p.what != nothing) {
            EXPECT_EQ(file, HFILE_ERROR) << p.name;
            EXPECT_EQ(winapi::GetLastError(), static_cast<winapi::DWORD>(ERROR_FILE_EXISTS)) << p.name;
            expect_planted(p.what, path, dir.path, p.name);
            continue;
        }
        ASSERT_GT(file, 0) << p.name;
        EXPECT_EQ(winapi::_lwrite(file, "new", 3), 3u);
        // The write left the position at 3, the end of the file; without going back to 0 the read
        // below would return no bytes.
        EXPECT_EQ(winapi::_llseek(file, 0, 0), 0);
        // One byte more than is read, zeroed, so that the three bytes end as a C string.
        char back[4] = {};
        EXPECT_EQ(winapi::_lread(file, back, 3), 3u);
        EXPECT_STREQ(back, "new");
        EXPECT_EQ(winapi::_lclose(file), 0);
        EXPECT_EQ(read_file(path), "new");
    }
    // A missing parent folder must be told apart from a name already taken, hence a different
    // error code.
    temp_dir dir;
    EXPECT_EQ(winapi::CreateFile((dir.path / "missing" / "x").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, 0),
              HFILE_ERROR);
    EXPECT_EQ(winapi::GetLastError(), static_cast<winapi::DWORD>(ERROR_PATH_NOT_FOUND));
}

// Gives the permission bits of what path leads to, following links. A failed stat yields 07777,
// which equals none of the modes the tests expect, so a missing file fails the comparison.
mode_t mode_of(const fs::path& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// A rename over whatever bears the name replaces it itself, never what a link names; a
// folder is not replaced.
TEST(MoveFileEx, ReplacesWhateverBearsTheNameExceptAFolder) {
    for (const auto& p : plantings) {
        for (const char* name : {"Tolvane.exe", "Tolvane.SIG"}) {
            const std::string label = std::string(p.name) + " at " + name;
            temp_dir dir;
            const fs::path from = dir.path / "TVN0001.TMP";
            const fs::path to = dir.path / name;
            write_file(from, "the new file");
            // Mode 0640 is set outright, so the umask under which write_file ran has no bearing on
            // the modes compared at the end.
            fs::permissions(from, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            plant(p.what, to, dir.path);
            const winapi::BOOL moved = winapi::MoveFileEx(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
            // A refused move must leave both sides alone: the source keeps its name and contents,
            // and the folder is still a folder.
            if (p.what == folder) {
                EXPECT_EQ(moved, 0) << label;
                EXPECT_EQ(winapi::GetLastError(), static_cast<winapi::DWORD>(ERROR_ACCESS_DENIED)) << label;
                EXPECT_EQ(read_file(from), "the new file") << label;
                expect_planted(p.what, to, dir.path, label);
                continue;
            }
            EXPECT_NE(moved, 0) << label;
            EXPECT_FALSE(fs::exists(fs::symlink_status(from))) << label;
            // Looked at without following links: had the move written through a planted link, the
            // name would still be a link here.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(to))) << label;
            EXPECT_EQ(read_file(to), "the new file") << label;
            if (p.what == link_to_file) {
                EXPECT_EQ(read_file(dir.path / "victim"), "the victim") << label;
            }
            EXPECT_FALSE(fs::exists(dir.path / "not-there")) << label;
            // A program's name makes the file startable wherever it may be read.
            const bool program = std::string(name) == "Tolvane.exe";
            // Execute is added where read is granted: 0640 lets owner and group read, so the .exe
            // becomes 0640 + 0110 = 0750 and others still get nothing. The .SIG keeps 0640.
            EXPECT_EQ(mode_of(to), program ? 0750u : 0640u) << label;
        }
    }
}

// The steps build on each other: the refused move leaves a in place, the second takes a to the
// free name c, and so the third finds no source. MOVEFILE_REPLACE_EXISTING concerns the target
// only and does not excuse a missing source.
TEST(MoveFileEx, WithoutReplacingAnExistingNameStays) {
    temp_dir dir;
    write_file(dir.path / "a", "a");
    write_file(dir.path / "b", "b");
    EXPECT_EQ(winapi::MoveFileEx((dir.path / "a").c_str(), (dir.path / "b").c_str(), 0), 0);
    EXPECT_EQ(winapi::GetLastError(), static_cast<winapi::DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(read_file(dir.path / "a"), "a");
    EXPECT_EQ(read_file(dir.path / "b"), "b");
    EXPECT_NE(winapi::MoveFileEx((dir.path / "a").c_str(), (dir.path / "c").c_str(), 0), 0);
    EXPECT_EQ(read_file(dir.path / "c"), "a");
    EXPECT_FALSE(fs::exists(dir.path / "a"));
    EXPECT_EQ(winapi::MoveFileEx((dir.path / "a").c_str(), (dir.path / "d").c_str(), MOVEFILE_REPLACE_EXISTING), 0);
    EXPECT_EQ(winapi::GetLastError(), static_cast<winapi::DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Folders, CreateDirectoryIsNewAndPrivateAndDeleteFileTakesTheLinkOnly) {
    for (const auto& p : plantings) {
        temp_dir dir;
        const fs::path path = dir.path / "TVN0001.TMP";
        plant(p.what, path, dir.path);
        const winapi::BOOL made = winapi::CreateDirectory(path.c_str(), nullptr);
        // An existing folder is refused like any other entry, and the code is
        // ERROR_ALREADY_EXISTS, whereas CreateFile with CREATE_NEW reports ERROR_FILE_EXISTS.
        if (p.what != nothing) {
            EXPECT_EQ(made, 0) << p.name;
            EXPECT_EQ(winapi::GetLastError(), static_cast<winapi::DWORD>(ERROR_ALREADY_EXISTS)) << p.name;
            expect_planted(p.what, path, dir.path, p.name);
            continue;
        }
        ASSERT_NE(made, 0);
        EXPECT_EQ(mode_of(path), 0700u);
        write_file(dir.path / "victim", "the victim");
        // The link serves two checks: it keeps the folder from being empty for the first
        // RemoveDirectory, and deleting it shows that DeleteFile spares the target. Only after
        // that can the second RemoveDirectory succeed.
        fs::create_symlink(dir.path / "victim", path / "link");
        EXPECT_EQ(winapi::RemoveDirectory(path.c_str()), 0) << "a folder that is not empty stays";
        EXPECT_NE(winapi::DeleteFile((path / "link").c_str()), 0);
        EXPECT_EQ(read_file(dir.path / "victim"), "the victim");
        EXPECT_NE(winapi::RemoveDirectory(path.c_str()), 0);
        EXPECT_FALSE(fs::exists(path));
    }
}

// TMPDIR for one test, put back afterwards.
struct scoped_env {
    std::string name;
    // Empty when the variable was not set at all, which the destructor must tell apart from a
    // variable set to an empty string.
    std::optional<std::string> saved;
    scoped_env(const char* n, const std::optional<std::string>& value) : name(n) {
        // The old value is copied before setenv or unsetenv runs, since either may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(n)) saved = old;
        if (value) setenv(n, value->c_str(), 1);
        else unsetenv(n);
    }
    ~scoped_env() {
        if (saved) setenv(name.c_str(), saved->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// The size counts the terminating zero: "/var/tmp/x/" has 11 characters, so 12 is just enough,
// while 11 gives a return of 0 and an empty string. Several trailing separators become one, and an
// empty TMPDIR is treated like an unset one.
TEST(GetTempPath, TheTemporaryDirectoryWithItsSeparator) {
    const struct {
        std::optional<std::string> tmpdir;
        winapi::DWORD size;
        std::string expected;
    } cases[] = {
        {"/var/tmp/x", 100, "/var/tmp/x/"}, {"/var/tmp/x//", 100, "/var/tmp/x/"}, {std::nullopt, 100, "/tmp/"},
        {"", 100, "/tmp/"},                 {"/var/tmp/x", 12, "/var/tmp/x/"}, {"/var/tmp/x", 11, ""},
    };
    for (const auto& c : cases) {
        scoped_env env("TMPDIR", c.tmpdir);
        char buffer[120];
        // The filler makes a write past the stated size visible: buffer[c.size] must still be '#'.
        // The largest size is 100, so that index stays within the 120 bytes.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(winapi::GetTempPath(c.size, buffer), c.expected.size()) << c.tmpdir.value_or("(unset)");
        EXPECT_EQ(std::string(buffer), c.expected) << c.tmpdir.value_or("(unset)");
        EXPECT_EQ(buffer[c.size], '#');
    }
}

// The header's length field says 9. Flag byte 0x07, read from its lowest bit, announces three
// literals, "abc", and then a match. F0 F3 means position 0xFF0 (4080, where the first byte went)
// and length 3 + 3 = 6; the copy overlaps its own output and gives "abcabc". Explicit sizes keep
// the zero bytes, and "\x07" stands apart from "abc" because a hex escape would swallow those
// letters.
TEST(LZInit, ExpandsAnOpenFileFromItsPosition) {
    const std::string szdd_abc = std::string("SZDD\x88\xF0\x27\x33" "A_", 10) + std::string("\x09\0\0\0", 4) +
                                 std::string("\x07" "abc" "\xF0\xF3", 6);
    temp_dir dir;
    write_file(dir.path / "piece", "xx" + szdd_abc);
    winapi::OFSTRUCT record{};
    const winapi::HFILE file = winapi::OpenFile((dir.path / "piece").c_str(), &record, OF_READ);
    ASSERT_GT(file, 0);
    // Skips the "xx" in front, so an expander that went back to the start of the file would not
    // find the SZDD signature.
    ASSERT_EQ(winapi::_llseek(file, 2, 0), 2);
    const winapi::HFILE source = winapi::LZInit(file);
    ASSERT_GE(source, 0);
    const winapi::HFILE out = winapi::CreateFile((dir.path / "out").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                 FILE_ATTRIBUTE_NORMAL, 0);
    ASSERT_GT(out, 0);
    EXPECT_EQ(winapi::LZCopy(source, out), 9);
    winapi::LZClose(source);
    winapi::_lclose(out);
    EXPECT_EQ(read_file(dir.path / "out"), "abcabcabc");
    EXPECT_LT(winapi::LZInit(source), 0) << "closed with LZClose";
}

// A copy of sleep under name, running as user (when given) until the object goes.
struct sleeper {
    pid_t pid = -1;
    sleeper(const fs::path& program, std::optional<uid_t> user) {
        std::string path = program.string();
        char seconds[] = "30";
        char* argv[] = {path.data(), seconds, nullptr};
        pid = fork();
        if (pid == 0) {
            if (user && (setgid(*user) != 0 || setuid(*user) != 0)) _exit(126);
            execv(path.c_str(), argv);
            _exit(127);
        }
        launcher_fixture::list_process(pid);
        // Running under its own name once it has started.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
            std::error_code ec;
            if (fs::read_symlink(exe, ec) == program) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~sleeper() {
        if (pid <= 0) return;
        launcher_fixture::unlist_process(pid);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// Only programs of the same user are modules, never another user's. (That the caller
// is never its own module shows in the launchers named like the tool: other runs of this
// test program may be running under its name.)
TEST(GetModuleHandle, SeesProgramsOfTheSameUserOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "another user's program needs a test run as root";
    temp_dir dir;
    // Lets the unprivileged user reach the program inside the folder.
    fs::permissions(dir.path, fs::perms::all);
    // The process id keeps the name apart from that of another run of this test at the same time.
    const std::string name = "TvnOther" + std::to_string(getpid());
    fs::copy_file("/bin/sleep", dir.path / (name + ".exe"));
    fs::permissions(dir.path / (name + ".exe"), fs::perms::all);
    {
        // The inner block ends this program before ours starts, so the later hit can only come
        // from the second one.
        const sleeper theirs(dir.path / (name + ".exe"), uid_t{65534});
        ASSERT_GT(theirs.pid, 0);
        EXPECT_EQ(winapi::GetModuleHandle(name.c_str()), 0) << "another user's program was seen";
    }
    const sleeper ours(dir.path / (name + ".exe"), std::nullopt);
    ASSERT_GT(ours.pid, 0);
    EXPECT_NE(winapi::GetModuleHandle(name.c_str()), 0);
}

}  // namespace
