// The KERNEL and USER calls as the launcher relies on them: Windows paths and the
// case-insensitive lookup, OpenFile, bounded buffers, the Windows directory, temporary
// files, message boxes, cursors and running modules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "ground_support.h"
#include "support/run_program.h"
#include "tvnstub/winapi/kernel.h"
#include "tvnstub/winapi/posix/host_path.h"
#include "tvnstub/winapi/user.h"

// Checks the winapi calls against the real host: files in throwaway folders, environment
// variables, the process's own descriptors and child processes. Paths go in with backslashes where
// lookup matters, and the outcome is mostly read back through the host's file system rather than
// through winapi, so a wrong call cannot confirm itself. Some tests change state that belongs to
// the whole process, namely descriptors 0 and 2, the environment and the cursor. They put it back
// before they end, because later tests run in the same process.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ground::bytes;

// Only the separators change and no drive letter is added, so /tmp/x becomes \tmp\x and still
// starts at the root.
std::string windows_form(const fs::path& path) {
    std::string s = path.string();
    for (char& c : s) {
        if (c == '/') c = '\\';
    }
    return s;
}

// Reads in pieces of up to 100 bytes until the end of the file. The handle stays open and remains
// the caller's to close.
std::string read_handle(winapi::HFILE file) {
    std::string out;
    char buffer[100];
    for (;;) {
        winapi::UINT n = winapi::_lread(file, buffer, sizeof buffer);
        // 0xFFFF marks a failed read and must be caught before the append, which would otherwise
        // take it as a length far beyond the 100-byte buffer. A failure therefore gives back just
        // what was read so far.
        if (n == 0 || n == 0xFFFF) break;
        out.append(buffer, n);
    }
    return out;
}

uint32_t mode_of(const fs::path& path) {
    struct stat st;
    // A file that cannot be examined gives 0xFFFF, which no real mode masked with 07777 can equal.
    return stat(path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode & 07777) : 0xFFFF;
}

TEST(WindowsPaths, BackslashesAndCaseInsensitiveLookup) {
    testsupport::temp_dir dir;
    fs::create_directories(dir.path / "Win");
    ground::write_bytes(dir.path / "Win" / "Tolvane.exe", ground::to_bytes("tool"));
    // A part of the path that exists takes its spelling from the disk, and the rest stays as
    // typed. In \wIN\new\a.txt, wIN becomes Win, while new and a.txt are not there and are kept.
    struct case_t {
        const char* written;
        const char* expected;  // relative to the folder
    } cases[] = {
        {"\\Win\\Tolvane.exe", "/Win/Tolvane.exe"},
        {"\\WIN\\TOLVANE.EXE", "/Win/Tolvane.exe"},
        {"/win\\tolvane.Exe", "/Win/Tolvane.exe"},
        {"\\Win\\Tolvane.SIG", "/Win/Tolvane.SIG"},   // missing: kept as written, to be created
        {"\\wIN\\new\\a.txt", "/Win/new/a.txt"},
        {"\\nothing\\Tolvane.EXE", "/nothing/Tolvane.EXE"},
    };
    for (const auto& c : cases) {
        // The temporary folder's own path goes through the conversion too, so its separators must
        // also come back as slashes.
        EXPECT_EQ(winapi::host_path((windows_form(dir.path) + c.written).c_str()), dir.path.string() + c.expected)
            << c.written;
    }
}

TEST(OpenFile, ReadsCreatesAndDeletesByWindowsNames) {
    testsupport::temp_dir dir;
    fs::create_directories(dir.path / "Win");
    ground::write_bytes(dir.path / "Win" / "Tolvane.exe", ground::to_bytes("old tool"));
    // Starts without execute bits, so those found after OF_CREATE can only have come from that
    // call.
    chmod((dir.path / "Win" / "Tolvane.exe").c_str(), 0644);
    std::string base = windows_form(dir.path);

    // One record serves all the calls below: szPathName is read after a success and nErrCode after
    // a failure.
    winapi::OFSTRUCT record{};
    winapi::HFILE file = winapi::OpenFile((base + "\\WIN\\TOLVANE.EXE").c_str(), &record, OF_READ);
    ASSERT_GT(file, 0);
    EXPECT_EQ(read_handle(file), "old tool");
    // The record holds the host's path in the disk's spelling, not the upper-case name that was
    // asked for.
    EXPECT_EQ(std::string(record.szPathName), (dir.path / "Win" / "Tolvane.exe").string());
    winapi::_lclose(file);

    // OF_CREATE truncates the file found without regard to case, and makes a program
    // file startable.
    file = winapi::OpenFile((base + "\\Win\\Tolvane.EXE").c_str(), &record, OF_CREATE);
    ASSERT_GT(file, 0);
    EXPECT_EQ(winapi::_lwrite(file, "new", 3), 3);
    winapi::_lclose(file);
    EXPECT_EQ(ground::to_string(ground::read_bytes(dir.path / "Win" / "Tolvane.exe")), "new");
    // A single entry shows that Tolvane.EXE was written into the existing Tolvane.exe and not
    // created as a second file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "Win"), fs::directory_iterator()), 1);
    EXPECT_EQ(mode_of(dir.path / "Win" / "Tolvane.exe") & 0111, 0111u);

    // The ending decides, whatever its case. In \Win.d\x the only dot belongs to the folder, so
    // the ending must be taken from the last part of the path.
    struct create_case {
        const char* name;
        bool startable;
    } creates[] = {{"\\Win\\Tool.EXE", true}, {"\\Win\\Tool.SIG", false}, {"\\Win\\run.bat", true},
                   {"\\Win.d\\x", false}};
    fs::create_directories(dir.path / "Win.d");
    for (const auto& c : creates) {
        file = winapi::OpenFile((base + c.name).c_str(), &record, OF_CREATE);
        ASSERT_GT(file, 0) << c.name;
        winapi::_lclose(file);
        std::string host = winapi::host_path((base + c.name).c_str());
        EXPECT_EQ((mode_of(host) & S_IXUSR) != 0, c.startable) << c.name;
    }

    // A deletion answers 1 instead of an open handle, so there is nothing to close.
    EXPECT_EQ(winapi::OpenFile((base + "\\win\\tolvane.exe").c_str(), &record, OF_DELETE), 1);
    EXPECT_FALSE(fs::exists(dir.path / "Win" / "Tolvane.exe"));

    // The error tells a missing file from a missing folder: 2 when \Win exists but the file does
    // not, 3 when the folder itself is absent. OF_CREATE cannot make up for a missing folder
    // either.
    struct failure {
        const char* name;
        winapi::UINT style;
        winapi::UINT error;
    } failures[] = {
        {"\\Win\\missing.exe", OF_READ, 2},
        {"\\NoSuchDir\\missing.exe", OF_READ, 3},
        {"\\Win\\missing.exe", OF_DELETE, 2},
        {"\\NoSuchDir\\new.exe", OF_CREATE, 3},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(winapi::OpenFile((base + f.name).c_str(), &record, f.style), HFILE_ERROR) << f.name;
        EXPECT_EQ(record.nErrCode, f.error) << f.name;
    }
}

TEST(OpenFile, HandlesAreNeverZero) {
    testsupport::temp_dir dir;
    ground::write_bytes(dir.path / "f", ground::to_bytes("x"));
    int saved = dup(0);
    // POSIX gives out the lowest free descriptor, so with 0 closed a plain open would return 0.
    // Standard input is put back before the check, so a failure does not leave it closed.
    close(0);
    winapi::OFSTRUCT record{};
    winapi::HFILE file = winapi::OpenFile((dir.path / "f").c_str(), &record, OF_READ);
    dup2(saved, 0);
    close(saved);
    EXPECT_GT(file, 0);
    winapi::_lclose(file);
}

TEST(BoundedBuffers, NothingIsWrittenPastTheSize) {
    // The size includes the closing null: 143 characters need 144 bytes and fit, 144 would need
    // 145 and do not. The one-character case is the root folder "/" in two bytes.
    struct case_t {
        std::size_t windir_length;
        winapi::UINT size;
        bool fits;
    } cases[] = {{143, 144, true}, {144, 144, false}, {500, 144, false}, {1, 2, true}};
    for (const auto& c : cases) {
        std::string windir(c.windir_length, 'w');
        windir[0] = '/';
        ground::env_guard env("WINDIR", windir);
        // Larger than the longest name tried, 500, so an overrun would land inside the array and
        // show up as a changed '#'.
        char buffer[600];
        std::memset(buffer, '#', sizeof buffer);
        winapi::UINT length = winapi::GetWindowsDirectory(buffer, c.size);
        // A name that does not fit gives length 0 and an empty string, never a shortened path that
        // could name another folder.
        EXPECT_EQ(length, c.fits ? windir.size() : 0u) << c.windir_length;
        EXPECT_EQ(std::string(buffer), c.fits ? windir : "") << c.windir_length;
        for (std::size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << c.windir_length;
    }

    char path[600];
    std::memset(path, '#', sizeof path);
    // Four bytes cannot hold the program's full path, so the result is empty and the byte just
    // after the size is untouched.
    int16_t length = winapi::GetModuleFileName(winapi::winapi_instance, path, 4);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(path[0], '\0');
    EXPECT_EQ(path[4], '#');
    length = winapi::GetModuleFileName(winapi::winapi_instance, path, static_cast<int16_t>(sizeof path));
    EXPECT_EQ(std::string(path), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(length, static_cast<int16_t>(std::strlen(path)));

    char small[8];
    std::memset(small, '#', sizeof small);
    // The count of 6 includes the null, leaving five characters of text, "a com", and byte 6 as it
    // was.
    winapi::lstrcpyn(small, "a command line", 6);
    EXPECT_EQ(std::string(small), "a com");
    EXPECT_EQ(small[6], '#');
    EXPECT_EQ(winapi::lstrlen(""), 0);
    // The length is a signed 16-bit number, so 40000 is held at 32767 instead of wrapping to a
    // negative value.
    EXPECT_EQ(winapi::lstrlen(std::string(40000, 'x').c_str()), INT16_MAX);
}

TEST(WindowsDirectory, FromWindirOrThePerUserFolder) {
    testsupport::temp_dir dir;
    char buffer[144];
    {
        // Both trailing slashes must go, so that a file name can be joined on with one separator.
        ground::env_guard env("WINDIR", dir.path.string() + "//");
        EXPECT_GT(winapi::GetWindowsDirectory(buffer, sizeof buffer), 0);
        EXPECT_EQ(std::string(buffer), dir.path.string());
    }
    // Stays in force to the end of the test: the later sources, XDG_DATA_HOME and then HOME, are
    // reached with WINDIR absent.
    ground::env_guard windir("WINDIR", std::nullopt);
    {
        ground::env_guard data("XDG_DATA_HOME", (dir.path / "data").string());
        EXPECT_GT(winapi::GetWindowsDirectory(buffer, sizeof buffer), 0);
        EXPECT_EQ(std::string(buffer), (dir.path / "data" / "tvnstub" / "windows").string());
        EXPECT_FALSE(fs::exists(dir.path / "data")) << "named, not made";
    }
    ground::env_guard data("XDG_DATA_HOME", std::nullopt);
    ground::env_guard home("HOME", (dir.path / "home").string());
    EXPECT_GT(winapi::GetWindowsDirectory(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), (dir.path / "home" / ".local" / "share" / "tvnstub" / "windows").string());
    EXPECT_FALSE(fs::exists(dir.path / "home")) << "named, not made";
}

TEST(TempFiles, UniqueExclusiveOwnerOnly) {
    testsupport::temp_dir dir;
    ground::env_guard env("TMPDIR", dir.path.string());
    std::set<std::string> names;
    for (int i = 0; i < 40; ++i) {
        // The eight spare bytes stand guard: the one at TEMP_NAME_LIMIT must still be '#' after
        // the call.
        char name[TEMP_NAME_LIMIT + 8];
        std::memset(name, '#', sizeof name);
        winapi::UINT number = winapi::GetTempFileName(0, "TVN", 0, name);
        ASSERT_NE(number, 0u);
        std::string s(name);
        EXPECT_EQ(name[TEMP_NAME_LIMIT], '#');
        EXPECT_EQ(s.rfind(dir.path.string() + "/TVN", 0), 0u) << s;
        EXPECT_EQ(s.substr(s.size() - 4), ".TMP") << s;
        EXPECT_TRUE(names.insert(s).second) << "repeated " << s;
        // The file already exists, empty, when the call returns, which keeps its name from being
        // handed out again.
        EXPECT_EQ(fs::file_size(s), 0u);
        EXPECT_EQ(mode_of(s), 0600u) << s;
    }
    EXPECT_EQ(names.size(), 40u);
    // A temporary folder whose names would not fit in 100 bytes: no file, no name.
    std::string deep = dir.path.string() + "/" + std::string(100 - dir.path.string().size(), 'd');
    // The folder's path is 101 characters whatever the length of dir: with a dir of 20, that is
    // 20, a slash and 80 times 'd'.
    fs::create_directories(deep);
    ground::env_guard deep_env("TMPDIR", deep);
    char name[TEMP_NAME_LIMIT];
    EXPECT_EQ(winapi::GetTempFileName(0, "TVN", 0, name), 0u);
    EXPECT_EQ(name[0], '\0');
    EXPECT_TRUE(fs::is_empty(deep));
}

// Runs MessageBox with the given standard input, and gives back its answer and what it
// wrote on standard error.
int16_t message_box(const std::string& input, winapi::UINT style, std::string& shown) {
    testsupport::temp_dir dir;
    ground::write_bytes(dir.path / "in", ground::to_bytes(input));
    int in = open((dir.path / "in").c_str(), O_RDONLY);
    int err = open((dir.path / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int saved_in = dup(0);
    int saved_err = dup(2);
    // Flushed before the switch so earlier text reaches the real standard error, and again after
    // the call so the box's text lands in the file.
    std::fflush(stderr);
    dup2(in, 0);
    dup2(err, 2);
    int16_t answer = winapi::MessageBox(0, "Please close all Tolvane forms\nbefore proceeding.", "Close All Tolvane Forms",
                                        style);
    std::fflush(stderr);
    dup2(saved_in, 0);
    dup2(saved_err, 2);
    close(saved_in);
    close(saved_err);
    close(in);
    close(err);
    shown = ground::to_string(ground::read_bytes(dir.path / "err"));
    return answer;
}

TEST(MessageBox, AnswersFromStandardInput) {
    const std::string box = "[Close All Tolvane Forms]\nPlease close all Tolvane forms\nbefore proceeding.\n";
    const std::string prompt = "OK or Cancel? ";
    // A blank line means OK, but the end of the input means Cancel. Case, surrounding spaces and a
    // carriage return do not matter. An unknown answer asks again, so maybe, yes, ok takes three
    // prompts.
    struct case_t {
        const char* input;
        winapi::UINT style;
        int16_t answer;
        int prompts;
    } cases[] = {
        {"ok\n", MB_OKCANCEL | MB_ICONINFORMATION, IDOK, 1},
        {"O\n", MB_OKCANCEL | MB_ICONINFORMATION, IDOK, 1},
        {"\n", MB_OKCANCEL | MB_ICONINFORMATION, IDOK, 1},
        {"  OK \r\n", MB_OKCANCEL | MB_ICONINFORMATION, IDOK, 1},
        {"cancel\n", MB_OKCANCEL | MB_ICONINFORMATION, IDCANCEL, 1},
        {"C", MB_OKCANCEL | MB_ICONINFORMATION, IDCANCEL, 1},
        {"", MB_OKCANCEL | MB_ICONINFORMATION, IDCANCEL, 1},
        {"maybe\nyes\nok\n", MB_OKCANCEL | MB_ICONINFORMATION, IDOK, 3},
        {"cancel\n", MB_OK | MB_ICONINFORMATION, IDOK, 0},  // not a terminal: nothing is read
        {"", MB_OK | MB_ICONSTOP, IDOK, 0},
    };
    for (const auto& c : cases) {
        std::string shown;
        EXPECT_EQ(message_box(c.input, c.style, shown), c.answer) << c.input;
        std::string expected = box;
        // The prompts run together on one line, since input from a file is not echoed and brings
        // no line break.
        for (int i = 0; i < c.prompts; ++i) expected += prompt;
        EXPECT_EQ(shown, expected) << c.input;
    }
}

TEST(Cursors, SetCursorGivesBackThePreviousOne) {
    winapi::HCURSOR wait = winapi::LoadCursor(0, IDC_WAIT);
    EXPECT_NE(wait, 0);
    winapi::HCURSOR previous = winapi::SetCursor(wait);
    EXPECT_NE(previous, wait);
    // Puts the first cursor back and at the same time shows that the wait cursor had been current.
    EXPECT_EQ(winapi::SetCursor(previous), wait);
}

// A running copy of sleep under another name.
struct running_program {
    pid_t pid = -1;
    running_program(const fs::path& program) {
        std::string path = program.string();
        char seconds[] = "30";
        char* argv[] = {path.data(), seconds, nullptr};
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
        // Gives the child time to start running under its own name before a test looks for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Waits until the child is reaped, so a lookup afterwards cannot find a leftover process.
    // Clearing pid lets the destructor call this again without signalling a number the system may
    // have reused.
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~running_program() { stop(); }
};

TEST(GetModuleHandle, SeesRunningProgramsByFileName) {
    testsupport::temp_dir dir;
    fs::copy_file("/bin/sleep", dir.path / "Tolvane.exe");
    // The process id in the name keeps an unrelated program from matching, which would spoil the
    // check that nothing is found after the stop.
    std::string unique = "TvnGone" + std::to_string(getpid());
    fs::copy_file("/bin/sleep", dir.path / (unique + ".exe"));
    // A script started under its own name (short: the system keeps 15 characters of it).
    std::string script = "Tvq" + std::to_string(getpid() % 10000);
    // The name has at most 3 + 4 + 4 = 11 characters, within the 15 kept. The program really
    // running is /bin/sh, so the script has to be recognised by its own name.
    ground::write_bytes(dir.path / (script + ".EXE"), ground::to_bytes("#!/bin/sh\nwhile :; do sleep 1; done\n"));
    chmod((dir.path / (script + ".EXE")).c_str(), 0755);

    running_program tool(dir.path / "Tolvane.exe");
    ASSERT_GT(tool.pid, 0);
    EXPECT_NE(winapi::GetModuleHandle("TOLVANE"), 0);
    EXPECT_NE(winapi::GetModuleHandle("tolvane.EXE"), 0);
    // The whole name must match: TOLVAN is only the beginning of the running program's name.
    EXPECT_EQ(winapi::GetModuleHandle("TOLVAN"), 0);

    running_program gone(dir.path / (unique + ".exe"));
    ASSERT_GT(gone.pid, 0);
    EXPECT_NE(winapi::GetModuleHandle(unique.c_str()), 0);
    gone.stop();
    EXPECT_EQ(winapi::GetModuleHandle(unique.c_str()), 0) << "an ended program is no module";

    // Nothing is found before the start, so the later match must come from the script started
    // here.
    EXPECT_EQ(winapi::GetModuleHandle(script.c_str()), 0);
    running_program scripted(dir.path / (script + ".EXE"));
    EXPECT_NE(winapi::GetModuleHandle(script.c_str()), 0);
}

}  // namespace
