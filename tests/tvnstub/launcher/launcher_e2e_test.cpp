// End-to-end runs of launchers built by tvnpack around the stand-in tool. Each run has a
// fresh folder as its Windows directory and its temporary folder; the checks are the
// message boxes (standard error), the exit code, what the tool was started with, and the
// files left in both folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "formats/resource_directory.h"
#include "formats/version_block.h"
#include "launcher_fixture.h"
#include "tvnstub/texts.h"

namespace {

using namespace launcher_fixture;
using testsupport::read_file;

// The stand-in tool with a version resource whose string table holds strings, under
// the key table_key.
std::string tool_with_strings(const std::vector<std::pair<std::string, std::string>>& strings,
                              const std::string& table_key = "040904E4") {
    std::vector<uint8_t> block = formats::version_resource(strings);
    const std::string standard = "040904E4";
    auto at = std::search(block.begin(), block.end(), standard.begin(), standard.end());
    if (at == block.end()) {
        ADD_FAILURE() << "no string table in the version resource";
        return {};
    }
    std::copy(table_key.begin(), table_key.end(), at);
    std::string bytes = record_tool();
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, '\0');
    const auto offset = static_cast<uint32_t>(bytes.size());
    bytes.append(block.begin(), block.end());
    const std::vector<uint8_t> directory = formats::resource_write_directory(
        {{"#16", "#1", offset, static_cast<uint32_t>(block.size())}}, static_cast<uint32_t>(bytes.size()));
    bytes.append(directory.begin(), directory.end());
    return bytes;
}

const std::string required = box(tvnstub::required_caption, tvnstub::required_text);

TEST(LauncherFlow, TheBoxTextsAreTheSystemsOwn) {
    EXPECT_EQ(std::string(tvnstub::required_text), std::string("Use your Web Browser and get it from: \n\n") +
                                                        tvnstub::download_address_1 + ", or\n" +
                                                        tvnstub::download_address_2 + ", or\n" +
                                                        tvnstub::download_address_3);
    EXPECT_EQ(std::string(tvnstub::cant_run_text), std::string("Report problem to: ") + tvnstub::support_address);
}

// The tool as found, or missing, and what the launcher does about it.
TEST(LauncherFlow, StartsTheToolAsFoundOrInstallsItFirst) {
    struct Case {
        const char* name;
        std::optional<std::string> present;  // Tolvane.exe in the Windows directory
        bool executable;
        std::string carried;                 // the copy in the launcher
        bool installs;
        std::size_t starts;
        std::string boxes;
    };
    const Case cases[] = {
        {"Comments 127", tool_with("127"), true, carried_tool(), false, 1, ""},
        {"Comments 4223, whose low 12 bits are 127", tool_with("4223"), true, carried_tool(), false, 1, ""},
        {"Comments \" +300 forms\"", tool_with(" +300 forms"), true, carried_tool(), false, 1, ""},
        {"Comments 126", tool_with("126"), true, carried_tool(), true, 1, ""},
        {"Comments 4222, whose low 12 bits are 126", tool_with("4222"), true, carried_tool(), true, 1, ""},
        {"Comments without a number", tool_with("new"), true, carried_tool(), true, 1, ""},
        {"no version resource", record_tool(), true, carried_tool(), true, 1, ""},
        // The text is read to its 49th character: the 50th digit is not seen.
        {"Comments of 49 characters", tool_with(std::string(46, '0') + "127"), true, carried_tool(), false, 1, ""},
        {"Comments of 50 characters", tool_with(std::string(47, '0') + "127"), true, carried_tool(), true, 1, ""},
        // A version resource without "Comments" in the U.S. English, code page 1252 table
        // does not count against the tool.
        {"no Comments value", tool_with_strings({{"FileVersion", "1"}}), true, carried_tool(), false, 1, ""},
        {"Comments 5 in another language's table", tool_with_strings({{"Comments", "5"}}, "040704E4"), true,
         carried_tool(), false, 1, ""},
        {"missing", std::nullopt, false, carried_tool(), true, 1, ""},
        // Installed once; the second start fails too.
        {"missing, the copy is no program", std::nullopt, false, "MZ but not a program here", true, 0, cant_run()},
        {"no version resource, the copy is no program", record_tool(), true, "not a program", true, 0, cant_run()},
        // Passes the version test but does not start: installed, then tested again.
        {"new enough but not startable, copy too old", tool_with("127"), false, carried_tool(), true, 0, cant_run()},
        {"new enough but not startable, copy new", tool_with("127"), false, tool_with("300"), true, 1, ""},
    };
    for (const Case& c : cases) {
        world w;
        w.put_launcher(pack_launcher({.tool = c.carried, .sig = carried_sig()}));
        if (c.present) w.put_windows_file("Tolvane.exe", *c.present, c.executable);
        w.put_windows_file(obsolete_name, "left by an old version");
        const auto found = folder_files(w.windows);

        const launch l = run_launcher(w, {}, "", c.starts);
        EXPECT_EQ(l.run.status, c.starts > 0 ? 0 : 1) << c.name;
        EXPECT_EQ(l.run.out, "") << c.name;
        EXPECT_EQ(l.run.err, c.boxes) << c.name;
        ASSERT_EQ(l.starts.size(), c.starts) << c.name;
        for (const auto& start : l.starts) {
            EXPECT_EQ(start.args, std::vector<std::string>{own_path(w)}) << c.name;
            EXPECT_EQ(start.cwd, windows_cwd(w)) << c.name;
        }
        if (c.installs) expect_installed(l, c.carried, carried_sig(), c.name);
        else expect_untouched(l, found, c.name);
    }
}

// A command line replaces the program's own path and skips the version test.
TEST(LauncherFlow, PassesTheCommandLineWithoutAVersionTest) {
    const struct {
        const char* name;
        std::optional<std::string> present;
        bool installs;
    } cases[] = {
        {"a tool too old for the version test", tool_with("5"), false},
        {"no version resource", record_tool(), false},
        {"missing: the first start fails, the tool is installed and started", std::nullopt, true},
    };
    const std::vector<std::string> args = {"C:\\FORMS\\TAX.TVN", "two  spaces"};
    for (const auto& c : cases) {
        world w;
        w.put_launcher(pack_launcher({.tool = carried_tool(), .sig = carried_sig()}));
        if (c.present) w.put_windows_file("Tolvane.exe", *c.present, true);
        const auto found = folder_files(w.windows);

        const launch l = run_launcher(w, args, "", 1);
        EXPECT_EQ(l.run.status, 0) << c.name;
        EXPECT_EQ(l.run.err, "") << c.name;
        ASSERT_EQ(l.starts.size(), 1u) << c.name;
        // The arguments joined by single spaces, handed over as one parameter.
        EXPECT_EQ(l.starts[0].args, std::vector<std::string>{"C:\\FORMS\\TAX.TVN two  spaces"}) << c.name;
        EXPECT_EQ(l.starts[0].cwd, windows_cwd(w)) << c.name;
        if (c.installs) expect_installed(l, carried_tool(), carried_sig(), c.name);
        else expect_untouched(l, found, c.name);
    }
}

// Paths kept in 144-byte buffers: one that does not fit is a tool that cannot be
// started, with nothing installed.
TEST(LauncherFlow, PathsThatDoNotFitMeanTheToolCannotRun) {
    enum what { windows_directory, command_line, own_path_length };
    const struct {
        const char* name;
        what kind;
        std::size_t length;  // of the Windows directory, the command line or the own path
        bool fits;
    } cases[] = {
        {"Windows directory of 131 characters", windows_directory, 131, true},
        {"Windows directory of 132 characters", windows_directory, 132, false},
        {"Windows directory of 300 characters", windows_directory, 300, false},
        {"command line of 143 characters", command_line, 143, true},
        {"command line of 144 characters", command_line, 144, false},
        {"own path of 143 characters", own_path_length, 143, true},
        {"own path of 144 characters", own_path_length, 144, false},
    };
    for (const auto& c : cases) {
        world probe;
        const std::size_t root_length = fs::canonical(probe.root.path).string().size();
        ASSERT_LT(root_length + 20, 131u) << "the temporary folder's path is too long for these cases";

        // A long directory as folders of at most 100 characters, each name within the
        // file system's limit.
        std::string windows_name = "windows";
        if (c.kind == windows_directory) {
            windows_name = std::string(c.length - root_length - 1, 'w');
            for (std::size_t at = 100; at + 1 < windows_name.size(); at += 101) windows_name[at] = '/';
        }
        world w(windows_name);
        if (c.kind == own_path_length) {
            // root + "/bin/" + a name of the rest of the length
            w.launcher = w.root.path / "bin" / std::string(c.length - root_length - 5, 's');
        }
        w.put_launcher(pack_launcher({.tool = carried_tool(), .sig = carried_sig()}));
        w.put_windows_file("Tolvane.exe", tool_with("127"), true);
        const auto found = folder_files(w.windows);
        std::vector<std::string> args;
        if (c.kind == command_line) args = {std::string(c.length, 'p')};
        if (c.kind == windows_directory) {
            ASSERT_EQ(windows_cwd(w).size(), c.length) << c.name;
        }
        if (c.kind == own_path_length) {
            ASSERT_EQ(own_path(w).size(), c.length) << c.name;
        }

        const launch l = run_launcher(w, args, "", c.fits ? 1 : 0);
        EXPECT_EQ(l.run.status, c.fits ? 0 : 1) << c.name;
        EXPECT_EQ(l.run.err, c.fits ? "" : cant_run()) << c.name;
        EXPECT_EQ(l.starts.size(), c.fits ? 1u : 0u) << c.name;
        if (c.fits && !l.starts.empty()) {
            EXPECT_EQ(l.starts[0].args, std::vector<std::string>{args.empty() ? own_path(w) : args[0]}) << c.name;
        }
        expect_untouched(l, found, c.name);
    }
}

// Bit 15 of copy_flags alone says whether a copy is carried.
TEST(LauncherInstall, CopyFlagsBit15DecidesWhetherACopyIsCarried) {
    const struct {
        uint16_t flags;
        bool installs;
    } cases[] = {{0x8082, true}, {0x8000, true}, {0xFFFF, true}, {0x7FFF, false}, {0x0000, false}, {0x0082, false}};
    const std::string launcher = pack_launcher({.tool = carried_tool(), .sig = carried_sig()});
    const header_view header = read_header(launcher);
    for (const auto& c : cases) {
        const std::string label = "copy_flags " + std::to_string(c.flags);
        std::string patched = launcher;
        put_word(patched, header.position + 6, c.flags);
        world w;
        w.put_launcher(patched);
        w.put_windows_file(obsolete_name, "old");
        const auto found = folder_files(w.windows);

        const launch l = run_launcher(w, {}, "", c.installs ? 1 : 0);
        EXPECT_EQ(l.run.status, c.installs ? 0 : 1) << label;
        EXPECT_EQ(l.run.err, c.installs ? "" : required) << label;
        EXPECT_EQ(l.starts.size(), c.installs ? 1u : 0u) << label;
        if (c.installs) expect_installed(l, carried_tool(), carried_sig(), label);
        else expect_untouched(l, found, label);
    }
}

// A launcher whose copy header is cut short after its flags: the 30 strings never end
// before the file does.
std::string launcher_with_short_header() {
    std::string bytes = stub_bytes();
    bytes.resize((bytes.size() + 15) & ~std::size_t{15}, '\0');
    const auto position = static_cast<uint32_t>(bytes.size());
    std::string header(8, '\0');
    put_word(header, 0, static_cast<uint16_t>(position / 16));
    put_word(header, 6, 0x8000);
    header += "a string that never ends";
    bytes += header;
    const std::vector<uint8_t> directory = formats::resource_write_directory(
        {{"#10", "Z1", position, static_cast<uint32_t>(header.size())}}, static_cast<uint32_t>(bytes.size()));
    bytes.append(directory.begin(), directory.end());
    return bytes;
}

// Launchers that carry no readable copy: the "Tolvane.exe Required!" box.
TEST(LauncherInstall, WithoutACopyShowsWhereToGetTheTool) {
    const std::string& stub = stub_bytes();
    std::string stub_with_version;
    {
        testsupport::run_request request;
        request.args = {"version", "stub", "--comments", "1"};
        request.files = {{"stub", stub}};
        stub_with_version = testsupport::run_program("tvnpack", request).files["stub"];
    }
    const std::string short_header = launcher_with_short_header();
    // The case holds only if fewer than 30 zero bytes follow the header's first 8.
    const auto strings_at = static_cast<std::ptrdiff_t>(short_header.find("a string that never ends"));
    ASSERT_LT(std::count(short_header.begin() + strings_at, short_header.end(), '\0'), 30);
    const struct {
        const char* name;
        std::string launcher;
    } cases[] = {
        {"no copy carried", pack_launcher({.carry = false})},
        {"no resources at all (no \"Z1\")", stub},
        {"a version resource but no \"Z1\"", stub_with_version},
        {"a copy header that ends within its strings", short_header},
    };
    for (const auto& c : cases) {
        world w;
        w.put_launcher(c.launcher);
        w.put_windows_file(obsolete_name, "old");
        const auto found = folder_files(w.windows);
        const launch l = run_launcher(w);
        EXPECT_FALSE(l.run.timed_out) << c.name;
        EXPECT_EQ(l.run.status, 1) << c.name;
        EXPECT_EQ(l.run.err, required) << c.name;
        EXPECT_TRUE(l.starts.empty()) << c.name;
        expect_untouched(l, found, c.name);
    }
}

// The 30 strings are skipped by counting zero bytes: empty strings count as well.
TEST(LauncherInstall, EmptyStringsCountAmongThe30) {
    const std::string launcher = pack_launcher({.tool = carried_tool(), .sig = carried_sig()});
    const header_view header = read_header(launcher);
    const struct {
        const char* name;
        std::vector<std::string> strings;
    } cases[] = {
        {"30 empty strings", std::vector<std::string>(30)},
        {"empty first, between and last",
         {"", "Tolvane", "", "", "forms", "", "x", "", "", "", "", "", "", "", "", "",
          "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
        {"none empty", std::vector<std::string>(30, "s")},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.strings.size(), 30u) << c.name;
        // The new strings and the three values after them, where the old ones were; the
        // pieces stay where data_offset puts them.
        std::string area;
        for (const auto& s : c.strings) area += s + '\0';
        area += std::string(4, '\x55');
        std::string sizes(8, '\0');
        put_dword(sizes, 0, header.tool_size);
        put_dword(sizes, 4, header.sig_size);
        area += sizes;
        ASSERT_LE(header.position + 8 + area.size(), header.tool_position()) << c.name;
        std::string patched = launcher;
        patched.replace(header.position + 8, area.size(), area);

        world w;
        w.put_launcher(patched);
        const launch l = run_launcher(w, {}, "", 1);
        EXPECT_EQ(l.run.status, 0) << c.name;
        EXPECT_EQ(l.run.err, "") << c.name;
        EXPECT_EQ(l.starts.size(), 1u) << c.name;
        expect_installed(l, carried_tool(), carried_sig(), c.name);
    }
}

// Each piece, compressed or stored, of sizes around the 500-byte copy block: the
// installed files equal the originals (and the temporary copies are gone with their
// folder). An empty file is carried compressed even when stored: a stored piece of 0
// bytes would read as a missing one.
TEST(LauncherInstall, InstallsEachPieceExactly) {
    const struct {
        std::size_t sig_size;
        bool store;
    } cases[] = {
        {0, true},     {1, true},     {499, true},   {500, true},  {501, true},
        {1001, true},  {0, false},    {777, false},  {5000, false},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.store ? "stored" : "SZDD") + ", SIG of " + std::to_string(c.sig_size);
        const std::string sig = pattern(c.sig_size, static_cast<unsigned>(c.sig_size));
        const std::string launcher = pack_launcher({.tool = carried_tool(), .sig = sig, .store = c.store});
        const header_view header = read_header(launcher);
        const std::string tool_piece = launcher.substr(header.tool_position(), header.tool_size);
        const std::string sig_piece = launcher.substr(header.sig_position(), header.sig_size);
        if (c.store && c.sig_size == 0) {
            EXPECT_EQ(sig_piece.substr(0, 4), "SZDD") << label;
        } else if (c.store) {
            EXPECT_TRUE(tool_piece == carried_tool()) << label;
            EXPECT_TRUE(sig_piece == sig) << label;
        } else {
            EXPECT_EQ(tool_piece.substr(0, 4), "SZDD") << label;
            EXPECT_EQ(sig_piece.substr(0, 4), "SZDD") << label;
        }

        world w;
        w.put_launcher(launcher);
        const launch l = run_launcher(w, {}, "", 1);
        EXPECT_EQ(l.run.status, 0) << label;
        EXPECT_EQ(l.run.err, "") << label;
        EXPECT_EQ(l.starts.size(), 1u) << label;
        expect_installed(l, carried_tool(), sig, label);
    }
}

// A dot in the Windows directory's name is not the tool's extension.
// A launcher made before its copy header carried checksums (the sixth string is not the
// checksum string) installs its pieces as they come, as it always has.
TEST(LauncherInstall, WithoutChecksumsThePiecesInstallUnchecked) {
    std::string launcher = pack_launcher({.tool = carried_tool(), .sig = carried_sig(), .store = true});
    const std::size_t marker = launcher.find("CRC-32 ");
    ASSERT_NE(marker, std::string::npos);
    launcher[marker] = 'X';
    const header_view header = read_header(launcher);
    launcher[header.sig_position()] = static_cast<char>(launcher[header.sig_position()] ^ 0x20);
    std::string sig = carried_sig();
    sig[0] = static_cast<char>(sig[0] ^ 0x20);

    world w;
    w.put_launcher(launcher);
    const launch l = run_launcher(w, {}, "", 1);
    EXPECT_EQ(l.run.err, "");
    EXPECT_EQ(l.starts.size(), 1u);
    expect_installed(l, carried_tool(), sig, "no checksums");
}

TEST(LauncherInstall, AWindowsDirectoryWithADot) {
    world w("win.dir");
    w.put_launcher(pack_launcher({.tool = carried_tool(), .sig = carried_sig()}));
    w.put_windows_file("Rororudi.Exe", "old, in another case");
    const launch l = run_launcher(w, {}, "", 1);
    EXPECT_EQ(l.run.status, 0);
    EXPECT_EQ(l.run.err, "");
    ASSERT_EQ(l.starts.size(), 1u);
    EXPECT_EQ(l.starts[0].cwd, windows_cwd(w));
    EXPECT_EQ(l.starts[0].args, std::vector<std::string>{own_path(w)});
    expect_installed(l, carried_tool(), carried_sig(), "win.dir");
    EXPECT_EQ(l.windows_files.count("Rororudi.Exe"), 0u);
    // Nothing lands beside the directory.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(w.root.path)) beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"bin", "record", "tmp", "win.dir"}));
}

// A running tool holds its files: the user closes it, or gives up.
TEST(LauncherInstall, ARunningToolIsNotReplaced) {
    const std::string close_forms = ok_cancel_box(tvnstub::close_forms_caption, tvnstub::close_forms_text);
    const std::string still_running = box(tvnstub::still_running_caption, tvnstub::still_running_text);
    const struct {
        const char* name;
        std::string answers;
        std::string boxes;
    } cases[] = {
        {"Cancel", "cancel\n", close_forms},
        {"no answer", "", close_forms},
        {"OK while it still runs", "ok\n", close_forms + still_running},
    };
    for (const auto& c : cases) {
        world w;
        w.put_launcher(pack_launcher({.tool = carried_tool(), .sig = carried_sig()}));
        w.put_windows_file("Tolvane.exe", tool_with("126"), true);
        w.put_windows_file(obsolete_name, "old");
        const auto found = folder_files(w.windows);
        const running_tool running(w.root.path / "elsewhere");

        const launch l = run_launcher(w, {}, c.answers);
        EXPECT_EQ(l.run.status, 1) << c.name;
        EXPECT_EQ(l.run.err, c.boxes) << c.name;
        EXPECT_TRUE(l.starts.empty()) << c.name;
        expect_untouched(l, found, c.name);
    }
}

}  // namespace
