// End-to-end runs of launchers whose installation cannot succeed, or whose Windows
// directory holds things that are not the tool's files, or that run many at once: an
// installation is whole or absent, nothing is written through a link, and no launcher
// takes itself for the running tool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "launcher_fixture.h"
#include "tvnstub/texts.h"

namespace {

using namespace launcher_fixture;
using testsupport::read_file;
using testsupport::write_file;

// A compressed file of the file compression utility, made by hand: a group of three
// literals "abc" and a match of 6 bytes from the window position where "abc" went.
const std::string szdd_abc = std::string("SZDD\x88\xF0\x27\x33" "A_", 10) + std::string("\x09\0\0\0", 4) +
                             std::string("\x07" "abc" "\xF0\xF3", 6);

std::string szdd_abc_with(std::size_t at, char value) {
    std::string bytes = szdd_abc;
    bytes[at] = value;
    return bytes;
}

// How a row runs its launcher: as it is, with the temporary directory missing, or under
// a file-size limit far below the tool's size.
enum run_kind { run_plain, run_without_temp, run_size_limited };

struct damage {
    const char* name;
    std::function<std::string()> launcher;
    run_kind kind = run_plain;
};

// A launcher carrying the stand-in tool and carried_sig(), stored or compressed, with the
// field at the copy header's size fields (tool_size, sig_size) changed by change.
std::string with_sizes(bool store, const std::function<void(header_view&)>& change) {
    std::string launcher = pack_launcher({.tool = carried_tool(), .sig = carried_sig(), .store = store});
    header_view header = read_header(launcher);
    change(header);
    put_dword(launcher, header.strings_end + 4, header.tool_size);
    put_dword(launcher, header.strings_end + 8, header.sig_size);
    return launcher;
}

// A launcher whose tool piece (or companion piece) has one byte changed where the
// expansion still comes out at its stated length: in the middle of a stored piece, or
// in the first literal of a compressed one (the first item after the first flag byte).
std::string with_flipped_byte(bool store, bool in_sig) {
    std::string launcher = pack_launcher({.tool = carried_tool(), .sig = carried_sig(), .store = store});
    const header_view h = read_header(launcher);
    const uint32_t position = in_sig ? h.sig_position() : h.tool_position();
    const uint32_t size = in_sig ? h.sig_size : h.tool_size;
    uint32_t at = position + size / 2;
    if (!store) {
        EXPECT_EQ(launcher.substr(position, 4), "SZDD");
        EXPECT_EQ(launcher[position + 14] & 1, 1) << "the first item is a literal";
        at = position + 15;
    }
    launcher[at] = static_cast<char>(launcher[at] ^ 0x20);
    return launcher;
}

// Stored pieces that are themselves SZDD files are expanded when installed: so each
// fault of the compressed form is carried as bytes made here.
std::string carrying(const std::string& tool, const std::string& sig) {
    return pack_launcher({.tool = tool, .sig = sig, .store = true});
}

const std::vector<damage>& damages() {
    static const std::vector<damage> rows = {
        {"stored tool piece of 0xFFFFFFFF bytes",
         [] { return with_sizes(true, [](header_view& h) { h.tool_size = 0xFFFFFFFFu; }); }},
        {"stored tool piece running 1000 bytes past the end",
         [] {
             return with_sizes(true, [](header_view& h) { h.tool_size = h.tool_size + h.sig_size + 1000u; });
         }},
        {"stored SIG piece one byte past the end",
         [] {
             std::string launcher = pack_launcher({.tool = carried_tool(), .sig = carried_sig(), .store = true});
             const header_view h = read_header(launcher);
             put_dword(launcher, h.strings_end + 8, static_cast<uint32_t>(launcher.size() - h.sig_position() + 1));
             return launcher;
         }},
        {"empty pieces beyond the file's end",
         [] {
             std::string launcher = with_sizes(true, [](header_view& h) { h.tool_size = h.sig_size = 0; });
             const header_view h = read_header(launcher);
             // The furthest place the copy header can state: past the end of every
             // launcher but one larger than that reach (the sanitizer build's stub),
             // whose row then shows the empty pieces alone.
             put_word(launcher, h.position, 0xFFFF);
             put_word(launcher, h.position + 2, 0xFFFF);
             if (launcher.size() < 0xFFFFu * 16u + 8u + 0xFFFFu) {
                 EXPECT_GT(read_header(launcher).tool_position(), launcher.size());
             }
             return launcher;
         }},
        // Pieces placed inside the launcher's own code or its copy header, and pieces
        // that must exist stated as empty.
        {"header_paragraph 0: the pieces inside the stub",
         [] {
             std::string launcher = pack_launcher({.tool = carried_tool(), .sig = carried_sig(), .store = true});
             put_word(launcher, read_header(launcher).position, 0);
             return launcher;
         }},
        {"data_offset 0: the pieces inside the copy header",
         [] {
             std::string launcher = pack_launcher({.tool = carried_tool(), .sig = carried_sig(), .store = true});
             put_word(launcher, read_header(launcher).position + 2, 0);
             return launcher;
         }},
        {"data_offset one byte short of the header's end",
         [] {
             std::string launcher = pack_launcher({.tool = carried_tool(), .sig = carried_sig(), .store = true});
             const header_view h = read_header(launcher);
             const uint32_t header_length = h.strings_end + 12 - h.position;
             put_word(launcher, h.position + 2, static_cast<uint16_t>(header_length - 8 - 1));
             return launcher;
         }},
        {"tool_size 0", [] { return with_sizes(true, [](header_view& h) { h.tool_size = 0; }); }},
        {"sig_size 0", [] { return with_sizes(true, [](header_view& h) { h.sig_size = 0; }); }},
        {"stored tool piece with a byte changed", [] { return with_flipped_byte(true, false); }},
        {"stored companion piece with a byte changed", [] { return with_flipped_byte(true, true); }},
        {"compressed tool piece with a byte changed", [] { return with_flipped_byte(false, false); }},
        {"compressed companion piece with a byte changed", [] { return with_flipped_byte(false, true); }},
        {"compressed tool piece cut to half its size",
         [] { return with_sizes(false, [](header_view& h) { h.tool_size /= 2; }); }},
        {"compressed tool piece one byte short",
         [] { return with_sizes(false, [](header_view& h) { h.tool_size -= 1; }); }},
        {"tool cut inside a match", [] { return carrying(szdd_abc.substr(0, szdd_abc.size() - 1), "sig"); }},
        {"tool whose header states one byte more", [] { return carrying(szdd_abc_with(10, 10), "sig"); }},
        {"tool whose header states one byte less", [] { return carrying(szdd_abc_with(10, 8), "sig"); }},
        {"tool of compression mode 'B'", [] { return carrying(szdd_abc_with(8, 'B'), "sig"); }},
        {"tool whole, SIG cut inside a match",
         [] { return carrying(carried_tool(), szdd_abc.substr(0, szdd_abc.size() - 1)); }},
        {"tool whole, SIG of compression mode 'B'", [] { return carrying(carried_tool(), szdd_abc_with(8, 'B')); }},
        {"no temporary directory", [] { return pack_launcher({.tool = carried_tool(), .sig = carried_sig()}); },
         run_without_temp},
        {"a file-size limit below the tool's size",
         [] { return pack_launcher({.tool = carried_tool(), .sig = carried_sig()}); }, run_size_limited},
    };
    return rows;
}

// Puts the launcher in place as the world's, or, for a size-limited run, behind a shell
// that sets the limit (512-byte blocks) and then becomes the launcher.
void put_for_run(world& w, const std::string& launcher, run_kind kind) {
    if (kind != run_size_limited) {
        w.put_launcher(launcher);
        return;
    }
    const fs::path real = w.launcher.string() + ".real";
    write_file(real, launcher);
    fs::permissions(real, fs::perms::owner_all);
    w.put_launcher("#!/bin/sh\nulimit -f 4\nexec \"$0.real\" \"$@\"\n");
}

// A damaged installation changes nothing: the tool found (a working older one, or none)
// and its companion stay byte for byte, no new file is left in the Windows directory or
// the temporary folder, nothing is started, and the "Can't run" box is shown.
TEST(LauncherSafety, ADamagedInstallationChangesNothing) {
    for (const damage& d : damages()) {
        const std::string launcher = d.launcher();
        for (const bool older_present : {true, false}) {
            const std::string label = std::string(d.name) + (older_present ? ", older tool present" : ", no tool");
            world w;
            put_for_run(w, launcher, d.kind);
            if (older_present) {
                w.put_windows_file("Tolvane.exe", tool_with("126"), true);
                w.put_windows_file("Tolvane.SIG", "the older tool's companion");
            }
            w.put_windows_file(obsolete_name, "left by an old version");
            if (d.kind == run_without_temp) fs::remove(w.temp);
            const auto before = folder_files(w.windows);

            const launch l = run_launcher(w);
            EXPECT_FALSE(l.run.timed_out) << label;
            EXPECT_EQ(l.run.status, 1) << label;
            EXPECT_EQ(l.run.err, cant_run()) << label;
            EXPECT_TRUE(l.starts.empty()) << label << ": a tool was started";
            expect_untouched(l, before, label);
        }
    }
}

// Things planted in the Windows directory under the tool's names are replaced by the
// installation, never written through; what a link points at stays as it was. A folder
// in the tool's place cannot be replaced: nothing changes and the "Can't run" box says so.
TEST(LauncherSafety, PlantedThingsInTheWindowsDirectory) {
    enum planted { symlink_to_victim, dangling_symlink, fifo, folder };
    const struct {
        const char* name;
        const char* file;  // Tolvane.exe or Tolvane.SIG
        planted what;
        bool installs;
        bool companion = false;  // an older Tolvane.SIG beside it
    } cases[] = {
        {"Tolvane.exe a link to a file outside", "Tolvane.exe", symlink_to_victim, true},
        {"Tolvane.exe a dangling link", "Tolvane.exe", dangling_symlink, true},
        {"Tolvane.exe a FIFO", "Tolvane.exe", fifo, true},
        {"Tolvane.exe a folder", "Tolvane.exe", folder, false},
        {"Tolvane.exe a folder, an older companion beside it", "Tolvane.exe", folder, false, true},
        {"Tolvane.SIG a link to a file outside", "Tolvane.SIG", symlink_to_victim, true},
        {"Tolvane.SIG a dangling link", "Tolvane.SIG", dangling_symlink, true},
        {"Tolvane.SIG a FIFO", "Tolvane.SIG", fifo, true},
    };
    const std::string victim_bytes = "a file of the user's, outside the Windows directory";
    for (const auto& c : cases) {
        for (const bool command_line : {false, true}) {
            const std::string label = std::string(c.name) + (command_line ? ", with a command line" : "");
            world w;
            w.put_launcher(pack_launcher({.tool = tool_with("300"), .sig = carried_sig()}));
            const fs::path victim = w.root.path / "victim.txt";
            const fs::path outside = w.root.path / "outside";
            write_file(victim, victim_bytes);
            fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
            const fs::path at = w.windows / c.file;
            switch (c.what) {
                case symlink_to_victim: fs::create_symlink("../victim.txt", at); break;
                case dangling_symlink: fs::create_symlink("../outside", at); break;
                case fifo: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0) << label; break;
                case folder: fs::create_directory(at); break;
            }
            w.put_windows_file(obsolete_name, "left by an old version");
            if (c.companion) w.put_windows_file("Tolvane.SIG", "the older companion");
            const auto before = folder_files(w.windows);
            const std::vector<std::string> names_before = entry_names(w.windows);

            const std::vector<std::string> args = command_line ? std::vector<std::string>{"FORM.TVN"}
                                                               : std::vector<std::string>{};
            const launch l = run_launcher(w, args, "", c.installs ? 1 : 0);
            EXPECT_FALSE(l.run.timed_out) << label;
            EXPECT_EQ(l.run.status, c.installs ? 0 : 1) << label;
            EXPECT_EQ(read_file(victim), victim_bytes) << label;
            EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
                << label;
            EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << label << ": a file was made outside";
            if (c.installs) {
                EXPECT_EQ(l.run.err, "") << label;
                EXPECT_EQ(l.starts.size(), 1u) << label;
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at))) << label;
                expect_installed(l, tool_with("300"), carried_sig(), label);
            } else {
                EXPECT_EQ(l.run.err, cant_run()) << label;
                EXPECT_TRUE(l.starts.empty()) << label;
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(at))) << label;
                EXPECT_TRUE(l.windows_files == before) << label;
                EXPECT_EQ(l.windows_entries, names_before) << label;
                EXPECT_TRUE(l.temp_entries.empty()) << label;
            }
        }
    }
}

// With WINDIR unset the per-user Windows directory is made only by an installation, and
// only one that succeeds leaves it.
TEST(LauncherSafety, TheDefaultWindowsDirectoryIsMadeOnlyToInstall) {
    enum carried { nothing, a_whole_copy, a_damaged_copy };
    for (const carried c : {nothing, a_whole_copy, a_damaged_copy}) {
        world w;
        w.use_default_windows();
        if (c == nothing) w.put_launcher(pack_launcher({.carry = false}));
        if (c == a_whole_copy) w.put_launcher(pack_launcher({.tool = tool_with("300"), .sig = carried_sig()}));
        if (c == a_damaged_copy)
            w.put_launcher(with_sizes(true, [](header_view& h) { h.tool_size = 0xFFFFFFFFu; }));
        const launch l = run_launcher(w, {}, "", c == a_whole_copy ? 1 : 0);
        EXPECT_EQ(l.run.status, c == a_whole_copy ? 0 : 1) << c;
        if (c == a_whole_copy) {
            EXPECT_EQ(l.run.err, "");
            ASSERT_EQ(l.starts.size(), 1u);
            EXPECT_EQ(l.starts[0].cwd, windows_cwd(w));
            expect_installed(l, tool_with("300"), carried_sig(), "default Windows directory");
            continue;
        }
        EXPECT_EQ(l.run.err, c == nothing ? box(tvnstub::required_caption, tvnstub::required_text) : cant_run()) << c;
        EXPECT_TRUE(l.starts.empty()) << c;
        EXPECT_FALSE(fs::exists(w.root.path / "data")) << c << ": left without an installation";
        EXPECT_TRUE(l.temp_entries.empty()) << c;
    }
}

// The launcher's own file named like the tool is not a running tool: it installs.
TEST(LauncherSafety, ALauncherNamedLikeTheToolIsNotTheTool) {
    for (const char* name : {"Tolvane.setup", "tolvane.run", "TOLVANE", "Tolvane.exe"}) {
        world w;
        w.launcher = w.launcher.parent_path() / name;
        w.put_launcher(pack_launcher({.tool = tool_with("300"), .sig = carried_sig()}));
        const launch l = run_launcher(w, {}, "", 1);
        EXPECT_EQ(l.run.status, 0) << name;
        EXPECT_EQ(l.run.err, "") << name;
        ASSERT_EQ(l.starts.size(), 1u) << name;
        EXPECT_EQ(l.starts[0].args, std::vector<std::string>{own_path(w)}) << name;
        expect_installed(l, tool_with("300"), carried_sig(), name);
    }
}

// Twenty launchers at once on an empty Windows directory: each starts the tool or, when
// it finds another one's tool running, asks to close it (the answer is Cancel); none
// fails to start it. Tolvane.exe is at every moment absent or whole.
TEST(LauncherSafety, TwentyLaunchersAtOnce) {
    constexpr int count = 20;
    world w;
    w.put_launcher(pack_launcher({.tool = tool_with("300"), .sig = carried_sig()}));
    const std::string& tool = tool_with("300");

    // Each launcher waits behind a shell reading a pipe until all are there.
    std::vector<std::string> env_text = {"PATH=/usr/bin:/bin"};
    for (const auto& [name, value] : launcher_env(w)) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const std::string out = (w.root.path / ("err" + std::to_string(i))).string();
        std::string script = "read go; exec \"$0\" </dev/null 2>" + out;
        std::string shell = "/bin/sh", dash_c = "-c", program = w.launcher.string();
        char* argv[] = {shell.data(), dash_c.data(), script.data(), program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, gate[0], 0);
        posix_spawn_file_actions_addclose(&actions, gate[1]);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        pids.push_back(pid);
    }
    close(gate[0]);

    // The watcher looks at Tolvane.exe from before the gate opens until after the last
    // launcher has ended, and once more then: on a loaded machine it may get no turn
    // while the launchers run, but it always sees what they left.
    std::atomic<bool> looking{false};
    std::atomic<bool> ended{false};
    std::atomic<int> torn{0};
    std::atomic<int> seen{0};
    std::thread watcher([&] {
        const fs::path exe = w.windows / "Tolvane.exe";
        for (bool last = false; !last;) {
            last = ended;
            looking = true;
            const int fd = open(exe.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            std::string bytes;
            char block[4096];
            for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<std::size_t>(n));
            close(fd);
            ++seen;
            if (bytes != tool) ++torn;
        }
    });
    while (!looking) std::this_thread::yield();
    wait_until_no_tool_runs();
    const std::string go(count, '\n');
    ASSERT_EQ(write(gate[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
    close(gate[1]);
    std::vector<int> statuses;
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        statuses.push_back(status);
    }
    ended = true;
    watcher.join();

    const std::string close_forms = ok_cancel_box(tvnstub::close_forms_caption, tvnstub::close_forms_text);
    std::size_t started = 0;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const std::string err = read_file(w.root.path / ("err" + std::to_string(i)));
        // Started (0), or stopped at the running-tool box (1).
        EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == (err.empty() ? 0 : 1)) << "launcher " << i;
        if (err.empty()) ++started;
        else EXPECT_EQ(err, close_forms) << "launcher " << i;
    }
    // The tool's record is complete once every started tool has written it.
    launch l = run_launcher(w, {"one more"}, "", started + 1);
    EXPECT_EQ(l.starts.size(), started + 1);
    EXPECT_GT(started, 0u);
    EXPECT_EQ(torn, 0) << "Tolvane.exe was seen part-written";
    EXPECT_GT(seen, 0);
    expect_installed(l, tool, carried_sig(), "after twenty launchers");
}

}  // namespace
