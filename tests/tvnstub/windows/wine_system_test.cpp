// The Windows launcher under Wine, where it meets the system rather than the tool: the
// DLLs it loads, its manifest and image flags, the rights it asks for. Each case has a
// fresh prefix, as the scenarios do.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tvnstub/texts.h"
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

// The launcher as tvnpack makes it carries its application manifest, and the system reads
// from it: the user's own rights, Windows 7 to 11, DPI per monitor, UTF-8 as the ANSI
// code page and the common controls 6 (whichever 6.0 the system has).
TEST(WineSystem, TheManifestIsReadAsWritten) {
    REQUIRE_WINE();
    world w;
    w.put_launcher(pack_launcher({.tool = tool_127(), .sig = pattern(300, 2), .stub = "tvnstub.exe"}));
    const fs::path record = w.root.path / "manifest";
    const auto run = run_windows_program(w, "tvnstub_manifest_probe.exe", {windows_path(record), windows_path(w.launcher)});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string fields = testsupport::read_file(record);
    const std::string common_controls = "assembly Microsoft.Windows.Common-Controls,";
    const std::size_t at = fields.find(common_controls);
    EXPECT_EQ(fields.substr(0, at),
              "run_level 1 0\n"
              "supported_os {35138b9a-5d96-4fbd-8e2d-a2440225f93a}\n"
              "supported_os {4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\n"
              "supported_os {1f676c76-80e1-4239-95bb-83d0f6d0da78}\n"
              "supported_os {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\n"
              "setting dpiAware true/pm\n"
              "setting dpiAwareness PerMonitorV2, PerMonitor\n"
              "setting activeCodePage UTF-8\n");
    ASSERT_NE(at, std::string::npos) << fields;
    const std::string assembly = fields.substr(at, fields.find('\n', at) - at);
    EXPECT_NE(assembly.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos) << assembly;
    EXPECT_NE(assembly.find("version=\"6.0."), std::string::npos) << assembly;
}

// The image is marked aware of Terminal Services (IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE
// in the optional header), so that a remote desktop host gives it the system's Windows
// directory.
TEST(WineSystem, TheLauncherIsTerminalServerAware) {
    REQUIRE_WINE();
    const std::string& image = windows_program("tvnstub.exe");
    ASSERT_GT(image.size(), 0x40u);
    const auto byte = [&](std::size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(image.at(at))); };
    const uint32_t pe = byte(0x3C) | byte(0x3D) << 8 | byte(0x3E) << 16 | byte(0x3F) << 24;
    ASSERT_EQ(image.substr(pe, 4), std::string("PE\0\0", 4));
    // DllCharacteristics: 70 bytes into the optional header, which follows the 4-byte
    // signature and the 20-byte file header.
    const uint32_t characteristics = byte(pe + 24 + 70) | byte(pe + 24 + 71) << 8;
    EXPECT_EQ(characteristics & 0x8000u, 0x8000u);
}

// The launcher with its manifest out of the system's sight (the resource type of the
// manifest, RT_MANIFEST, renumbered in the resource directory): it runs with the
// system's ANSI code page, 1252 under Wine's C locale, where Cyrillic has no place.
std::string without_manifest(std::string image) {
    const auto u16 = [&](std::size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(image.at(at)) | static_cast<uint8_t>(image.at(at + 1)) << 8); };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const uint32_t pe = u32(0x3C);
    const uint32_t sections = u16(pe + 6), optional_size = u16(pe + 20);
    // The resource directory: data directory 2 of the PE32+ optional header.
    const uint32_t resources = u32(pe + 24 + 112 + 2 * 8);
    for (uint32_t i = 0; i < sections; ++i) {
        const std::size_t section = pe + 24 + optional_size + 40 * i;
        const uint32_t address = u32(section + 12), raw_size = u32(section + 16), raw = u32(section + 20);
        if (resources < address || resources >= address + raw_size) continue;
        const std::size_t root = raw + (resources - address);
        const uint32_t named = u16(root + 12), numbered = u16(root + 14);
        for (uint32_t e = named; e < named + numbered; ++e) {
            const std::size_t entry = root + 16 + 8 * e;
            if (u32(entry) != 24) continue;
            image[entry] = '\x01';
            image[entry + 1] = '\x7F';  // type 0x7F01: no type the system knows
            return image;
        }
    }
    ADD_FAILURE() << "no manifest in the launcher";
    return image;
}

// Paths with characters outside the ANSI code page (Cyrillic, under code page 1252): the
// launcher's own folder, TEMP and the command line. The tool is installed and receives
// the path exactly, with the manifest's UTF-8 code page and without it (the wide calls).
TEST(WineSystem, AnyPathReachesTheToolExactly) {
    REQUIRE_WINE();
    const std::string cyrillic = "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";  // "Папка"
    const struct {
        const char* name;
        bool launcher_folder;  // the launcher in a Cyrillic folder
        bool temp;             // TEMP a Cyrillic folder
        bool argument;         // a Cyrillic path as the command line
    } cases[] = {
        {"launcher in a Cyrillic folder", true, false, false},
        {"a Cyrillic TEMP", false, true, false},
        {"a Cyrillic command line", false, false, true},
    };
    for (const bool manifest : {true, false}) {
        for (const auto& c : cases) {
            const std::string label = std::string(c.name) + (manifest ? "" : ", no manifest");
            world w;
            if (c.launcher_folder) w.launcher = w.launcher.parent_path() / cyrillic / "setup.exe";
            const std::string launcher = pack_launcher({.tool = tool_127(), .sig = pattern(300, 2), .stub = "tvnstub.exe"});
            w.put_launcher(manifest ? launcher : without_manifest(launcher));
            const fs::path temp = w.root.path / ("temp " + cyrillic);
            if (c.temp) fs::create_directories(temp);
            const std::string argument = "Z:\\" + cyrillic + "\\TAX.TVN";

            const launch l = run_launcher(w, {.args = c.argument ? std::vector<std::string>{argument} : std::vector<std::string>{},
                                              .expected_starts = 1,
                                              .temp = c.temp ? windows_path(temp) : std::string()});
            EXPECT_TRUE(l.boxes.empty()) << label << ": " << (l.boxes.empty() ? "" : l.boxes[0].caption);
            EXPECT_EQ(l.exit_code, std::optional<int>(0)) << label;
            ASSERT_EQ(l.starts.size(), 1u) << label << ": " << l.runner_output;
            EXPECT_EQ(l.starts[0].args, std::vector<std::string>{c.argument ? argument : windows_path(w.launcher)}) << label;
            EXPECT_TRUE(l.windows_files.count("Tolvane.exe") == 1 && l.windows_files.at("Tolvane.exe") == tool_127())
                << label;
            if (c.temp) {
                std::error_code ec;
                EXPECT_TRUE(fs::is_empty(temp, ec)) << label << ": the temporary folder keeps files";
            }
        }
    }
}

// An old tool, its companion and the obsolete file marked read-only (a Unix file without
// write permission, as Wine shows that attribute): the tool is upgraded all the same, and
// nothing stays behind in the Windows directory.
TEST(WineSystem, ReadOnlyOldFilesAreReplaced) {
    REQUIRE_WINE();
    world w;
    w.put_launcher(pack_launcher({.tool = tool_127(), .sig = pattern(300, 2), .stub = "tvnstub.exe"}));
    w.put_windows_file("Tolvane.exe", windows_program("tvnstub_record_tool_126.exe"));
    w.put_windows_file("Tolvane.SIG", "the old companion");
    w.put_windows_file("RORORUDI.EXE", "left by an old version");
    for (const char* name : {"Tolvane.exe", "Tolvane.SIG", "RORORUDI.EXE"})
        fs::permissions(w.windows / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const launch l = run_launcher(w, {.expected_starts = 1});
    EXPECT_TRUE(l.boxes.empty()) << (l.boxes.empty() ? "" : l.boxes[0].caption);
    EXPECT_EQ(l.exit_code, std::optional<int>(0));
    EXPECT_EQ(l.starts.size(), 1u) << l.runner_output;
    ASSERT_EQ(l.windows_files.count("Tolvane.exe"), 1u);
    EXPECT_TRUE(l.windows_files.at("Tolvane.exe") == tool_127()) << "the old tool was kept";
    EXPECT_EQ(l.windows_files.at("Tolvane.SIG"), pattern(300, 2));
    std::set<std::string> expected = w.windows_names_before;
    expected.erase("RORORUDI.EXE");
    EXPECT_EQ(l.windows_names, expected) << "names left in the Windows directory";
}

// A folder the launcher makes (its private temporary folder among them) is its user's
// alone. Wine keeps no descriptor of its own for a folder: it turns the DACL into the
// folder's Unix permissions and reads them back as a DACL. Both are looked at: the user
// has full access, nobody else (no Everyone, no Users) any.
TEST(WineSystem, FoldersAreMadeForTheirOwnerOnly) {
    REQUIRE_WINE();
    world w;
    const fs::path folder = w.root.path / "private";
    const fs::path record = w.root.path / "folder";
    const auto run = run_windows_program(w, "tvnstub_folder_probe.exe", {windows_path(record), windows_path(folder)});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(testsupport::read_file(record));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos) fields[line.substr(0, blank)] = line.substr(blank + 1);
    }
    EXPECT_EQ(fields["made"], "1");
    const std::string& dacl = fields["dacl"];
    EXPECT_NE(dacl.find("(A;OICI;FA;;;" + fields["user"] + ")"), std::string::npos) << dacl;
    for (const char* other : {";;;WD)", ";;;BU)", ";;;AU)"}) EXPECT_EQ(dacl.find(other), std::string::npos) << dacl;
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::others_all, fs::perms::none);
}

// A TEMP as long as one the launcher's temporary file name ever fitted with: 87
// characters as GetTempPath gives it (with its final backslash), the longest with which
// a 12-character file name and its zero fit in the 100-byte name. The installation's
// private folder and the copies in it still fit.
TEST(WineSystem, TheLongestTempOfOldStillInstalls) {
    REQUIRE_WINE();
    world w;
    w.put_launcher(pack_launcher({.tool = tool_127(), .sig = pattern(300, 2), .stub = "tvnstub.exe"}));
    const std::size_t longest = 87;
    const std::size_t base = windows_path(w.root.path).size() + 1;
    ASSERT_LT(base + 1, longest - 1) << "the test's folder is too long for this case";
    const fs::path temp = w.root.path / std::string(longest - 1 - base, 't');
    fs::create_directories(temp);
    ASSERT_EQ(windows_path(temp).size() + 1, longest);

    const launch l = run_launcher(w, {.expected_starts = 1, .temp = windows_path(temp)});
    EXPECT_TRUE(l.boxes.empty()) << (l.boxes.empty() ? "" : l.boxes[0].caption);
    EXPECT_EQ(l.exit_code, std::optional<int>(0));
    EXPECT_EQ(l.starts.size(), 1u) << l.runner_output;
    EXPECT_EQ(l.windows_files.count("Tolvane.exe"), 1u);
    EXPECT_TRUE(fs::is_empty(temp)) << "the temporary folder keeps files";
}

// Rights are asked for only when an installation is due and the Windows directory refuses
// the launcher's new file: then the launcher starts one copy of itself with the verb
// "runas" and ends with its answer; that copy, refused too, shows the box instead of
// asking again. A launcher that holds the rights already, or may write the directory,
// installs itself; one whose tool is new enough asks for nothing. A copy that cannot be
// started (the user says no; here the launcher's file is gone from its name) ends the
// run with the "Can't run" box. (Wine starts a "runas" copy without asking and without
// raising its rights: the copy's own elevation is not looked at.)
TEST(WineSystem, RightsAreAskedForOnceAndOnlyToInstall) {
    REQUIRE_WINE();
    const box copys_box = {tvnstub::cant_run_caption, tvnstub::cant_run_text, "OK", "OK", "setup.exe"};
    const box own_box = {tvnstub::cant_run_caption, tvnstub::cant_run_text, "OK", "OK"};
    const struct {
        const char* name;
        bool refuses;         // the Windows directory refuses the launcher's new files
        bool limited_token;   // the launcher runs without administrator rights
        bool tool_present;    // a tool new enough is there
        bool no_copy;         // the copy for rights cannot be started (as when the user says no)
        std::size_t launchers;  // processes of the launcher's file: itself and its copies
        std::vector<box> boxes;
        std::size_t starts;
    } cases[] = {
        {"refused without rights: one copy for rights, then its box", true, true, false, false, 2, {copys_box}, 0},
        {"refused without rights, no copy started: the box", true, true, false, true, 1, {own_box}, 0},
        {"refused with rights: the box, no copy", true, false, false, false, 1, {own_box}, 0},
        {"a tool new enough: no rights asked for", true, true, true, false, 1, {}, 1},
        {"a directory open to the user: installed without rights", false, true, false, false, 1, {}, 1},
    };
    for (const auto& c : cases) {
        world w;
        w.put_launcher(pack_launcher({.tool = tool_127(), .sig = pattern(300, 2), .stub = "tvnstub.exe"}));
        if (c.tool_present) w.put_windows_file("Tolvane.exe", tool_127());
        if (c.refuses) w.refuse_windows_writes();

        const launch l =
            run_launcher(w, {.expected_starts = c.starts, .limited = c.limited_token, .move_away = c.no_copy});
        std::vector<process> launchers;
        for (const process& p : l.processes)
            if (p.name == "setup.exe") launchers.push_back(p);
        ASSERT_EQ(launchers.size(), c.launchers) << c.name << ": " << l.runner_output;
        EXPECT_EQ(launchers[0].elevated, !c.limited_token) << c.name;
        EXPECT_EQ(l.boxes, c.boxes) << c.name;
        EXPECT_EQ(l.exit_code, std::optional<int>(c.starts > 0 ? 0 : 1)) << c.name;
        EXPECT_EQ(l.starts.size(), c.starts) << c.name;
        EXPECT_EQ(l.windows_files.count("Tolvane.exe"), c.tool_present || c.starts > 0 ? 1u : 0u) << c.name;
        EXPECT_TRUE(l.temp_names.empty()) << c.name << ": the temporary folder holds " << *l.temp_names.begin();
    }
}

}  // namespace
