// The Windows launcher under Wine, where it meets the system rather than the tool: which
// DLLs it loads. Each case has a fresh prefix, as the scenarios do.
#include <gtest/gtest.h>

#include <string>

#include "wine_world.h"

namespace {

using namespace wine_world;
using launcher_fixture::pack_launcher;
using launcher_fixture::pattern;

const std::string& tool_127() { return windows_program("tvnstub_record_tool_127.exe"); }

// A DLL named like a system DLL beside the launcher (as in a downloads folder), with the
// search order that takes such a DLL first: it is never loaded, whether the tool is
// started as found (the version test reads version.dll) or installed first (lz32.dll).
TEST(WineSystem, APlantedSystemDllBesideTheLauncherNeverRuns) {
    REQUIRE_WINE();
    for (const bool tool_present : {true, false}) {
        const std::string label = tool_present ? "tool present" : "tool installed";
        world w;
        w.put_launcher(pack_launcher({.tool = tool_127(), .sig = pattern(300, 2), .stub = "tvnstub.exe"}));
        for (const char* name : {"version.dll", "lz32.dll"})
            testsupport::write_file(w.launcher.parent_path() / name, windows_program("tvnstub_planted.dll"));
        if (tool_present) w.put_windows_file("Tolvane.exe", tool_127());

        const launch l = run_launcher(w, {.expected_starts = 1, .dll_overrides = "version,lz32=n,b"});
        EXPECT_TRUE(l.boxes.empty()) << label;
        EXPECT_EQ(l.exit_code, std::optional<int>(0)) << label;
        EXPECT_EQ(l.starts.size(), 1u) << label << ": " << l.runner_output;
        // The mark is named after the DLL as it was loaded ("LZ32.dll.ran", in any case).
        for (const auto& entry : fs::directory_iterator(w.launcher.parent_path()))
            EXPECT_NE(entry.path().extension(), ".ran") << label << ": loaded " << entry.path().filename();
        EXPECT_EQ(l.windows_files.count("Tolvane.exe"), 1u) << label;
    }
}

}  // namespace
