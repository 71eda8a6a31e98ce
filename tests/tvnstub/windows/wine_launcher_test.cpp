// The Windows launcher under Wine: the launcher's scenarios on the real system. Each case
// has a fresh prefix; the checks are the message boxes (caption, text, buttons), the exit
// code, what the tool was started with, and the files left in C:\windows and in the
// user's temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "formats/copy_header.h"
#include "support/peers.h"
#include "tvnstub/texts.h"
#include "wine_world.h"

namespace {

using namespace wine_world;
using launcher_fixture::pack_launcher;
using launcher_fixture::pattern;

const std::string obsolete_name = "RORORUDI.EXE";

// The stand-in tool with the version resource windres gave it ("Comments" value), or
// none; and a library with "Comments" 127, which the shell cannot start.
const std::string& tool(const char* comments) {
    return windows_program(comments == nullptr ? "tvnstub_record_tool.exe"
                                               : std::string("tvnstub_record_tool_") + comments + ".exe");
}
const std::string& not_startable_127() { return windows_program("tvnstub_version_only.exe"); }

const std::string carried_sig = pattern(1234, 1);

box ok_box(const char* caption, const char* text) { return {caption, text, "OK", "OK"}; }

// szdd_cut: the tool's piece an SZDD file cut short by a byte, stored as it is, so that
// it expands to less than its header says.
// bare: tvnstub.exe itself, its "Z1" all zeros.
// *_flipped: one byte of that piece changed where its expansion keeps its length, which
// only the piece's checksum tells.
enum class carried { szdd, stored, none, szdd_cut, bare, tool_szdd_flipped, tool_stored_flipped, sig_szdd_flipped,
                     sig_stored_flipped };

// Changes one byte of the tool's piece (or the companion's) of a launcher: in the middle
// of a stored one, the first literal of a compressed one (after its first flag byte).
void flip_piece_byte(std::string& launcher, bool in_sig, bool stored) {
    const std::size_t header = launcher.find("tvnpack copy header 1");
    ASSERT_NE(header, std::string::npos);
    formats::copy_header_view view;
    const auto* bytes = reinterpret_cast<const uint8_t*>(launcher.data());
    ASSERT_TRUE(formats::copy_header_read(bytes + header - 8, launcher.size() - (header - 8), view));
    const std::size_t tool_position = view.header.header_paragraph * 16u + 8u + view.header.data_offset;
    const std::size_t position = in_sig ? tool_position + view.header.tool_size : tool_position;
    const std::size_t size = in_sig ? view.header.sig_size : view.header.tool_size;
    std::size_t at = position + size / 2;
    if (!stored) {
        ASSERT_EQ(launcher.substr(position, 4), "SZDD");
        ASSERT_EQ(launcher[position + 14] & 1, 1) << "the first item is a literal";
        at = position + 15;
    }
    launcher[at] = static_cast<char>(launcher[at] ^ 0x20);
}

std::string szdd_cut(const std::string& file) {
    testsupport::run_request request;
    request.args = {"compress", "in", "out"};
    request.files = {{"in", file}};
    const auto result = testsupport::run_program("tvnpack", request);
    EXPECT_EQ(result.status, 0) << result.err;
    const auto it = result.files.find("out");
    return it != result.files.end() && !it->second.empty() ? it->second.substr(0, it->second.size() - 1) : "";
}

struct scenario {
    const char* name;
    std::optional<std::string> present;  // Tolvane.exe in C:\windows before the run
    const std::string* copy;             // the tool the launcher carries
    carried pieces;
    std::vector<std::string> args;
    bool tool_running;
    std::vector<std::string> answers;
    bool installs;
    std::size_t starts;
    std::vector<box> boxes;
    std::size_t own_path_length = 0;     // of the launcher's Windows path; 0: Z:\...\bin\setup.exe
    const char* launcher_name = nullptr; // the launcher's file name in place of setup.exe
};

std::ostream& operator<<(std::ostream& out, const scenario& s) { return out << s.name; }

std::vector<scenario> scenarios() {
    const box cant_run = ok_box(tvnstub::cant_run_caption, tvnstub::cant_run_text);
    const box required = ok_box(tvnstub::required_caption, tvnstub::required_text);
    const box close_forms = {tvnstub::close_forms_caption, tvnstub::close_forms_text, "OK Cancel", "Cancel"};
    box close_forms_ok = close_forms;
    close_forms_ok.pressed = "OK";
    const box still_running = ok_box(tvnstub::still_running_caption, tvnstub::still_running_text);
    const std::string* old = &tool("5");
    const std::vector<std::string> command = {"C:\\FORMS\\TAX.TVN", "two  spaces"};
    return {
        {"Comments127", tool("127"), old, carried::szdd, {}, false, {}, false, 1, {}},
        {"Comments4223Low12BitsAre127", tool("4223"), old, carried::szdd, {}, false, {}, false, 1, {}},
        {"Comments126", tool("126"), old, carried::szdd, {}, false, {}, true, 1, {}},
        {"NoVersionResource", tool(nullptr), old, carried::szdd, {}, false, {}, true, 1, {}},
        {"MissingInstalledFromSZDDPieces", std::nullopt, old, carried::szdd, {}, false, {}, true, 1, {}},
        {"MissingInstalledFromStoredPieces", std::nullopt, old, carried::stored, {}, false, {}, true, 1, {}},
        // Passes the version test but does not start: installed, and tested again.
        {"NewEnoughButNotStartableCopyTooOld", not_startable_127(), old, carried::szdd, {}, false, {}, true, 0,
         {cant_run}},
        {"NewEnoughButNotStartableCopyNew", not_startable_127(), &tool("300"), carried::szdd, {}, false, {}, true, 1,
         {}},
        {"NoCopyCarried", std::nullopt, old, carried::none, {}, false, {}, false, 0, {required}},
        {"TheBareStubCarriesNoCopy", std::nullopt, old, carried::bare, {}, false, {}, false, 0, {required}},
        // A command line goes to the tool in place of the launcher's path, untested.
        {"CommandLineToAToolTooOld", tool("5"), old, carried::szdd, command, false, {}, false, 1, {}},
        {"CommandLineToAMissingTool", std::nullopt, old, carried::szdd, command, false, {}, true, 1, {}},
        // Quotes and backslashes survive the tool's command line.
        {"CommandLineWithQuotesAndBackslashes", tool("5"), old, carried::szdd, {"say \"hi\" \\\"", "C:\\My Forms\\"},
         false, {}, false, 1, {}},
        // A running tool holds its files: the user closes it, or gives up.
        {"RunningToolCancel", tool("126"), old, carried::szdd, {}, true, {"Cancel"}, false, 0, {close_forms}},
        {"RunningToolOKWhileItStillRuns", tool("126"), old, carried::szdd, {}, true, {"OK"}, false, 0,
         {close_forms_ok, still_running}},
        // A damaged piece installs nothing: the tool found stays as it was.
        {"DamagedPieceLeavesTheOldTool", tool("126"), old, carried::szdd_cut, {}, false, {}, false, 0, {cant_run}},
        {"DamagedPieceWithoutATool", std::nullopt, old, carried::szdd_cut, {}, false, {}, false, 0, {cant_run}},
        {"ChangedByteInTheCompressedTool", tool("126"), old, carried::tool_szdd_flipped, {}, false, {}, false, 0,
         {cant_run}},
        {"ChangedByteInTheStoredTool", tool("126"), old, carried::tool_stored_flipped, {}, false, {}, false, 0,
         {cant_run}},
        {"ChangedByteInTheCompressedCompanion", tool("126"), old, carried::sig_szdd_flipped, {}, false, {}, false, 0,
         {cant_run}},
        {"ChangedByteInTheStoredCompanion", std::nullopt, old, carried::sig_stored_flipped, {}, false, {}, false, 0,
         {cant_run}},
        {"RunningToolClosedThenOK", tool("126"), old, carried::szdd, {}, true, {"CloseOK"}, true, 1,
         {close_forms_ok}},
        // The launcher's own path is kept in 144 bytes: one that does not fit cannot be
        // handed to the tool, and nothing is installed.
        {"OwnPathOf143Characters", tool("127"), old, carried::szdd, {}, false, {}, false, 1, {}, 143},
        {"OwnPathOf144Characters", tool("127"), old, carried::szdd, {}, false, {}, false, 0, {cant_run}, 144},
        // The running-tool check does not count the launcher itself, whatever its name.
        {"ALauncherNamedLikeTheToolIsNotTheRunningTool", tool("126"), old, carried::szdd, {}, false, {}, true, 1, {}, 0,
         "Tolvane.exe"},
    };
}

class WineLauncher : public testing::TestWithParam<scenario> {};

TEST_P(WineLauncher, Runs) {
    if (const std::string missing = missing_parts(); !missing.empty()) {
        if (testsupport::in_ci()) FAIL() << missing;
        GTEST_SKIP() << missing;
    }
    const scenario& s = GetParam();
    world w;
    if (s.own_path_length > 0) {
        const std::size_t folder_length = windows_path(w.launcher.parent_path()).size() + 1;
        ASSERT_LT(folder_length + 4, s.own_path_length) << "the temporary folder's path is too long for this case";
        w.launcher = w.launcher.parent_path() / (std::string(s.own_path_length - folder_length - 4, 's') + ".exe");
        ASSERT_EQ(windows_path(w.launcher).size(), s.own_path_length);
    }
    if (s.launcher_name != nullptr) w.launcher = w.launcher.parent_path() / s.launcher_name;
    const bool carry = s.pieces != carried::none && s.pieces != carried::bare;
    const bool cut = s.pieces == carried::szdd_cut;
    const bool stored = s.pieces == carried::stored || cut || s.pieces == carried::tool_stored_flipped ||
                        s.pieces == carried::sig_stored_flipped;
    if (s.pieces == carried::bare) {
        w.put_launcher(windows_program("tvnstub.exe"));
    } else {
        std::string launcher = pack_launcher({.carry = carry,
                                              .tool = cut ? szdd_cut(*s.copy) : *s.copy,
                                              .sig = carried_sig,
                                              .store = stored,
                                              .stub = "tvnstub.exe"});
        if (s.pieces == carried::tool_szdd_flipped || s.pieces == carried::tool_stored_flipped)
            flip_piece_byte(launcher, false, stored);
        if (s.pieces == carried::sig_szdd_flipped || s.pieces == carried::sig_stored_flipped)
            flip_piece_byte(launcher, true, stored);
        w.put_launcher(launcher);
    }
    if (s.present) w.put_windows_file("Tolvane.exe", *s.present);
    w.put_windows_file(obsolete_name, "left by an old version");

    const launch l = run_launcher(w, {.args = s.args, .answers = s.answers, .tool_running = s.tool_running,
                                      .expected_starts = s.starts});
    // 0 exactly when the tool was started (as its own record shows), 1 on every other path.
    EXPECT_EQ(l.exit_code, std::optional<int>(s.starts > 0 ? 0 : 1)) << l.runner_output;
    EXPECT_EQ(l.boxes, s.boxes);
    ASSERT_EQ(l.starts.size(), s.starts) << l.runner_output;
    std::string parameter = windows_path(w.launcher);
    if (!s.args.empty()) {
        parameter = s.args[0];
        for (std::size_t i = 1; i < s.args.size(); ++i) parameter += " " + s.args[i];
    }
    for (const auto& start : l.starts) {
        // One parameter, the launcher's path or its arguments joined by single spaces;
        // the tool starts in its own folder.
        EXPECT_EQ(start.args, std::vector<std::string>{parameter});
        EXPECT_EQ(start.cwd, "C:\\windows");
    }

    if (s.installs) {
        ASSERT_EQ(l.windows_files.count("Tolvane.exe"), 1u);
        ASSERT_EQ(l.windows_files.count("Tolvane.SIG"), 1u);
        EXPECT_TRUE(l.windows_files.at("Tolvane.exe") == *s.copy) << "Tolvane.exe differs from the carried copy";
        EXPECT_TRUE(l.windows_files.at("Tolvane.SIG") == carried_sig) << "Tolvane.SIG differs from the carried copy";
        EXPECT_EQ(l.windows_files.count(obsolete_name), 0u);
        std::set<std::string> expected = w.windows_names_before;
        expected.erase(obsolete_name);
        expected.insert({"Tolvane.exe", "Tolvane.SIG"});
        EXPECT_EQ(l.windows_names, expected);
    } else {
        std::map<std::string, std::string> before = {{obsolete_name, "left by an old version"}};
        if (s.present) before["Tolvane.exe"] = *s.present;
        EXPECT_TRUE(l.windows_files == before) << "the tool's files changed";
        EXPECT_EQ(l.windows_names, w.windows_names_before);
    }
    // The installation's temporary folder and files are gone, whatever the outcome.
    EXPECT_TRUE(l.temp_names.empty()) << "the temporary folder holds " << *l.temp_names.begin();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, WineLauncher, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<scenario>& param) { return std::string(param.param.name); });

// What earlier runs that ended in the middle of an installation left (under a process id
// that no process has): the Windows launcher first completes the pair whose pieces were
// both whole, removes another run's half-made file and their temporary folder, then
// finds the tool new enough and starts it.
TEST(WineRecovery, WhatEndedRunsLeftIsCompletedOrRemovedFirst) {
    if (const std::string missing = missing_parts(); !missing.empty()) {
        if (testsupport::in_ci()) FAIL() << missing;
        GTEST_SKIP() << missing;
    }
    world w;
    w.put_launcher(pack_launcher({.tool = tool("5"), .sig = carried_sig, .stub = "tvnstub.exe"}));
    w.put_windows_file("Tolvane.exe", tool("126"));
    w.put_windows_file("Tolvane.SIG", "the old companion");
    w.put_windows_file("TVNFFFFFFF0.NTL", tool("127"));
    w.put_windows_file("TVNFFFFFFF0.NSG", "the new companion");
    w.put_windows_file("TVNFFFFFFE0.PTL", "half a tool");
    fs::create_directories(w.temp / "TVN1234.TMP");
    testsupport::write_file(w.temp / "TVN1234.TMP" / "TVN5678.TMP", "a copy");
    testsupport::write_file(w.temp / "TVN1234.TMP.FFFFFFF0", "");

    const launch l = run_launcher(w, {.expected_starts = 1});
    EXPECT_EQ(l.exit_code, std::optional<int>(0)) << l.runner_output;
    EXPECT_TRUE(l.boxes.empty());
    EXPECT_EQ(l.starts.size(), 1u) << l.runner_output;
    EXPECT_TRUE(l.windows_files.at("Tolvane.exe") == tool("127")) << "the new pair was not completed";
    EXPECT_EQ(l.windows_files.at("Tolvane.SIG"), "the new companion");
    for (const auto& name : l.windows_names) EXPECT_NE(name.rfind("TVN", 0), 0u) << name << " left in C:\\windows";
    EXPECT_TRUE(l.temp_names.empty()) << *l.temp_names.begin() << " left in the temporary folder";
}

}  // namespace
