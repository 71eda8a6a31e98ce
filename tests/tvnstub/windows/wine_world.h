// What the Windows launcher's tests under Wine share: a fresh copy of the session's Wine
// prefix per test (its C:\windows is the Windows directory, its user's Temp folder the
// temporary folder), and runs of a launcher (tvnpack's, around tvnstub.exe: see
// launcher_fixture.h) through tvnstub_boxes.exe, which records and answers its message
// boxes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "../launcher/launcher_fixture.h"
#include "support/peers.h"
#include "support/run_program.h"

namespace wine_world {

namespace fs = std::filesystem;

// At the top of a test: skips it (fails it under CI=true) when missing_parts() names
// something.
#define REQUIRE_WINE()                                                        \
    do {                                                                      \
        if (const std::string missing = ::wine_world::missing_parts(); !missing.empty()) { \
            if (::testsupport::in_ci()) {                                     \
                FAIL() << missing;                                            \
            }                                                                 \
            GTEST_SKIP() << missing;                                          \
        }                                                                     \
    } while (0)

// Empty when Wine, the session (prefix and display) and the Windows programs are all
// there; otherwise what is missing.
std::string missing_parts();

// A Windows program built into bin/, as bytes.
const std::string& windows_program(const std::string& name);

// The Windows path of a POSIX path (Wine's drive Z: is the root).
std::string windows_path(const fs::path& path);

// One message box as tvnstub_boxes.exe recorded it.
struct box {
    std::string caption, text, buttons, pressed;
    std::string owner = "launcher";  // or the program file name of the process that showed it
    bool operator==(const box&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const box& b) {
    return out << "[" << b.caption << "] " << b.buttons << " pressed " << b.pressed << " by " << b.owner;
}

// A process of the run: the launcher, or one it (or such a process) started.
struct process {
    std::string name;  // its program file name
    bool elevated;
    bool operator==(const process&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const process& p) {
    return out << p.name << (p.elevated ? " (elevated)" : " (limited)");
}

struct launch {
    std::vector<box> boxes;
    std::vector<process> processes;                    // the launcher first
    std::optional<int> exit_code;                      // none: no exit recorded (a timeout)
    std::string runner_output;                         // Wine's and the runner's own output
    std::vector<launcher_fixture::tool_start> starts;
    std::set<std::string> windows_names;               // every file name in C:\windows
    std::map<std::string, std::string> windows_files;  // the tool's files and RORORUDI.EXE, by name
    std::set<std::string> temp_names;                  // every name in the user's Temp folder
};

// A fresh prefix for one test, and the launcher's place:
//   prefix/      the copy (hard links to the session's prefix; its registry copied)
//   bin/setup.exe
//   record       the stand-in tool's record of its starts
struct world {
    testsupport::temp_dir root;
    fs::path prefix, windows, temp, launcher, record;
    std::set<std::string> windows_names_before;
    bool unprivileged = false;  // Wine runs as the unprivileged user 65534
    bool windows_refuses = false;
    world();
    // Lets the Windows directory be removed with the rest again.
    ~world();
    world(const world&) = delete;
    world& operator=(const world&) = delete;
    // Makes the Windows directory refuse the launcher's new files, as C:\Windows refuses
    // a user without administrator rights: Wine then runs as a user who may not write it
    // (as root: user 65534, who owns the rest of the prefix's copy).
    void refuse_windows_writes();
    void put_launcher(const std::string& bytes);
    void put_windows_file(const std::string& name, const std::string& bytes);
};

// How the launcher is run: its arguments, the buttons to press in its boxes in turn
// ("OK", "Cancel", or "CloseOK": end the running tool, then press OK), and whether a
// Tolvane.exe is running (from another folder) while it runs.
struct run_options {
    std::vector<std::string> args{};
    std::vector<std::string> answers{};
    bool tool_running = false;
    std::size_t expected_starts = 0;  // waited for (at most 20 seconds)
    std::string dll_overrides{};      // added to WINEDLLOVERRIDES ("version=n,b")
    bool limited = false;             // the launcher without administrator rights (a limited token)
    std::string temp{};               // the launcher's TEMP and TMP (a Windows path), when not empty
    bool move_away = false;           // the launcher's file renamed as soon as it runs
};
launch run_launcher(world& w, const run_options& options);

// Runs a Windows program of bin/ (by name) with args under Wine in the world's prefix,
// and ends what it left running there.
testsupport::run_result run_windows_program(world& w, const std::string& name, const std::vector<std::string>& args);

}  // namespace wine_world
