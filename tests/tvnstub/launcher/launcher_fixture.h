// What the launcher's end-to-end tests share: the stand-in tool, launchers built by
// tvnpack around it, the copy header inside a launcher, and a fresh folder per run that
// serves as the Windows directory and the temporary folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace launcher_fixture {

namespace fs = std::filesystem;

// Every regular file directly inside folder, by name.
std::map<std::string, std::string> folder_files(const fs::path& folder);

// The names of everything directly inside folder (files, folders, links, FIFOs), sorted.
std::vector<std::string> entry_names(const fs::path& folder);

// The stub the launchers are built around: tvnstub as built.
const std::string& stub_bytes();

// The stand-in tool's program file as built (no version resource).
const std::string& record_tool();

// The stand-in tool with a version resource whose "Comments" value is comments.
std::string stamped_tool(const std::string& comments);

// What tvnpack is asked to build, around the stub of that name in bin/.
struct pack_options {
    bool carry = true;  // false: a launcher that carries no copy of the tool
    std::string tool{};  // the two files carried
    std::string sig{};
    bool store = false; // stored plain instead of compressed
    std::string package = "the distribution package";
    std::string stub = "tvnstub";
};

// The launcher tvnpack builds (the current test fails when tvnpack refuses).
std::string pack_launcher(const pack_options& options);

// The copy header of a launcher, as the installer reads it, and where it lies.
struct header_view {
    uint32_t position = 0;          // file position of "Z1"'s first byte
    uint16_t header_paragraph = 0;
    uint16_t data_offset = 0;
    uint16_t copy_flags = 0;
    uint32_t strings_end = 0;       // file position of the first byte after the 30 strings
    uint32_t tool_size = 0;
    uint32_t sig_size = 0;
    uint32_t tool_position() const { return header_paragraph * 16u + 8u + data_offset; }
    uint32_t sig_position() const { return tool_position() + tool_size; }
};
header_view read_header(const std::string& launcher);

// Little-endian fields written into a launcher's bytes.
void put_word(std::string& bytes, uint32_t position, uint16_t value);
void put_dword(std::string& bytes, uint32_t position, uint32_t value);

// One start of the stand-in tool, as it recorded it.
struct tool_start {
    std::string cwd;
    std::vector<std::string> args;
};

// The complete blocks of the stand-in tool's record file (its lines end in LF, or in
// CR LF where the tool runs on Windows).
std::vector<tool_start> read_record(const fs::path& record);

// A fresh folder for one run (its paths free of links, as the system names them):
//   windows/     the Windows directory (WINDIR), named as asked
//   tmp/         the temporary folder (TMPDIR)
//   bin/setup    the launcher
//   record       the stand-in tool's record of its starts
// With use_default_windows, WINDIR is unset for the run and the Windows directory is the
// per-user default under data/ (XDG_DATA_HOME), not made beforehand.
struct world {
    testsupport::temp_dir root;
    fs::path windows, temp, launcher, record;
    bool default_windows = false;
    explicit world(const std::string& windows_name = "windows");
    void use_default_windows();
    void put_launcher(const std::string& bytes);
    void put_windows_file(const std::string& name, const std::string& bytes, bool executable = false);
};

struct launch {
    testsupport::run_result run;
    std::vector<tool_start> starts;
    std::map<std::string, std::string> windows_files;  // name -> bytes
    std::map<std::string, std::string> temp_files;
    std::vector<std::string> windows_entries;          // every name, files or not
    std::vector<std::string> temp_entries;
};

// The environment a launcher of the world runs with.
std::map<std::string, std::string> launcher_env(const world& w);

// An earlier test's tool still ending (tests of one program run in one world of
// processes, own_processes.h) would bring up the running-tool box: a run that means no
// tool to be running waits (at most 10 seconds) until none is.
void wait_until_no_tool_runs();

// Runs the world's launcher with args and the message box answers, and waits (at most
// 10 seconds) until the tool has recorded expected_starts starts.
launch run_launcher(world& w, const std::vector<std::string>& args = {}, const std::string& answers = "",
                    std::size_t expected_starts = 0);

// A message box as the launcher shows it on standard error.
std::string box(const char* caption, const char* text);
// The same for a box that asks OK or Cancel.
std::string ok_cancel_box(const char* caption, const char* text);

// Bytes that differ from one position to the next.
std::string pattern(std::size_t size, unsigned seed);

// A stamped tool, made once per value.
const std::string& tool_with(const std::string& comments);

// The copy the launchers carry: older than 127, so that a version test after the
// installation would refuse it and show up as the "Can't run" box.
const std::string& carried_tool();
const std::string& carried_sig();

inline const std::string obsolete_name = "RORORUDI.EXE";

// The tool parameter and working folder a launcher of the world starts the tool with.
std::string own_path(const world& w);
std::string windows_cwd(const world& w);

// The "Can't run Tolvane.exe!" box.
const std::string& cant_run();

// After one installation: the two files as carried, the obsolete file gone, and nothing
// left in the temporary folder.
void expect_installed(const launch& l, const std::string& tool, const std::string& sig, const std::string& label);

// Nothing installed, copied or deleted: the Windows directory as it was before (every
// name in it, and its files byte for byte), the temporary folder empty.
void expect_untouched(const launch& l, const std::map<std::string, std::string>& before, const std::string& label);

// A process whose program file is named Tolvane.exe, running until the object goes.
struct running_tool {
    pid_t pid = -1;
    explicit running_tool(const fs::path& folder);
    running_tool(const running_tool&) = delete;
    running_tool& operator=(const running_tool&) = delete;
    ~running_tool();
};

}  // namespace launcher_fixture
