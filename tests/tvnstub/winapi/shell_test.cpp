// ShellExecute: the program started directly with its one argument in its own folder,
// and the Windows error numbers when it cannot be.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "ground_support.h"
#include "support/run_program.h"
#include "tvnstub/winapi/shell.h"

namespace {

namespace fs = std::filesystem;

// A tool that records its arguments, one a line, and its working folder.
const char* const recorder =
    "#!/bin/sh\n"
    "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; pwd; } > \"$(dirname \"$0\")/record.tmp\"\n"
    "mv \"$(dirname \"$0\")/record.tmp\" \"$(dirname \"$0\")/record\"\n";

// ShellExecute does not wait for the program, so the file is polled for up to 200 times 25 ms,
// five seconds. The recorder writes under another name and then renames, so its record is complete
// once it can be seen.
std::string wait_for(const fs::path& path) {
    for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The marker text keeps a missing file apart from an empty one, which a test below expects.
    return fs::exists(path) ? ground::to_string(ground::read_bytes(path)) : "<never written>";
}

std::string windows_form(std::string s) {
    for (char& c : s) {
        if (c == '/') c = '\\';
    }
    return s;
}

TEST(ShellExecute, StartsTheProgramWithOneArgumentInItsFolder) {
    testsupport::temp_dir dir;
    fs::create_directories(dir.path / "Win");
    fs::create_directories(dir.path / "elsewhere");
    ground::write_bytes(dir.path / "Win" / "Tool.exe", ground::to_bytes(recorder));
    chmod((dir.path / "Win" / "Tool.exe").c_str(), 0755);
    // Differs from the name on disk in both case and separators, so the call must resolve each
    // before it can start anything.
    std::string program = windows_form((dir.path / "WIN" / "TOOL.EXE").string());
    std::string folder = (dir.path / "Win").string();
    // A record is the argument count, the arguments and the working folder, one a line. Empty
    // parameters give a count of 0, not one empty argument. The second case passes the tool's own
    // path as the directory, which is no folder, and the tool still runs in its own folder.
    struct case_t {
        const char* name;
        std::string parameters;
        std::string directory;
        std::string record;
    } cases[] = {
        {"a path", "/some/launcher.exe", "", "1\n/some/launcher.exe\n" + folder + "\n"},
        {"words and shell syntax stay one argument", "a b; touch pwned $(touch pwned) 'q'", program,
         "1\na b; touch pwned $(touch pwned) 'q'\n" + folder + "\n"},
        {"no parameters", "", "", "0\n" + folder + "\n"},
        {"a folder given", "x", (dir.path / "elsewhere").string(),
         "1\nx\n" + (dir.path / "elsewhere").string() + "\n"},
    };
    for (const auto& c : cases) {
        // Without this, wait_for would at once return the record of the case before.
        fs::remove(dir.path / "Win" / "record");
        winapi::HINSTANCE result = winapi::ShellExecute(0, "open", program.c_str(), c.parameters.c_str(),
                                                        c.directory.empty() ? nullptr : c.directory.c_str(),
                                                        SW_SHOWNORMAL);
        // Values above 32 mean success; those up to 32 are error numbers.
        EXPECT_GT(result, 32) << c.name;
        EXPECT_EQ(wait_for(dir.path / "Win" / "record"), c.record) << c.name;
    }
    // Had a shell seen the parameters, its touch would have left this file in the working folder.
    EXPECT_FALSE(fs::exists(dir.path / "Win" / "pwned"));
    EXPECT_FALSE(fs::exists(dir.path / "pwned"));
}

TEST(ShellExecute, WindowsErrorNumbers) {
    testsupport::temp_dir dir;
    ground::write_bytes(dir.path / "no-exec.exe", ground::to_bytes("#!/bin/sh\nexit 0\n"));
    chmod((dir.path / "no-exec.exe").c_str(), 0644);
    ground::write_bytes(dir.path / "garbage.exe", ground::to_bytes("MZ\x90\x00 not a program of this system\n"));
    // Executable on purpose: the failure must come from the contents, not from the permissions as
    // with no-exec.exe.
    chmod((dir.path / "garbage.exe").c_str(), 0755);
    ground::write_bytes(dir.path / "ok.exe", ground::to_bytes("#!/bin/sh\n: > \"$(dirname \"$0\")/ran\"\n"));
    chmod((dir.path / "ok.exe").c_str(), 0755);
    fs::create_directories(dir.path / "folder.exe");
    // 2 is a missing file in an existing folder, 3 a missing folder, 5 access denied, 11 a bad
    // program format and 31 no handler for the verb. ok.exe could run, so only its verb can be the
    // reason for 31.
    struct case_t {
        const char* name;
        const char* verb;
        winapi::HINSTANCE expected;
    } cases[] = {
        {"missing.exe", "open", 2},
        {"nofolder\\missing.exe", "open", 3},
        {"no-exec.exe", "open", 5},
        {"garbage.exe", "open", 11},
        {"folder.exe", "open", 5},
        {"ok.exe", "print", 31},
    };
    for (const auto& c : cases) {
        std::string file = dir.path.string() + "/" + c.name;
        EXPECT_EQ(winapi::ShellExecute(0, c.verb, file.c_str(), "p", nullptr, SW_SHOWNORMAL), c.expected) << c.name;
    }
    std::string ok = (dir.path / "ok.exe").string();
    // A null verb means the default action, which starts the program just as "open" does.
    EXPECT_GT(winapi::ShellExecute(0, nullptr, ok.c_str(), "p", nullptr, SW_SHOWNORMAL), 32);
    EXPECT_EQ(wait_for(dir.path / "ran"), "");
}

}  // namespace
