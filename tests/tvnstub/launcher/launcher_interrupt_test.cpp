// Installations that end in the middle: the files an interrupted run leaves, by their
// reserved names, put back or completed by the next launcher; launchers stopped by a
// signal at random moments, then run again. At every end the Windows directory holds the
// old pair or the new pair, and after the next run nothing of the interrupted one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "launcher_fixture.h"
#include "tvnstub/installer.h"

namespace {

using namespace launcher_fixture;
using testsupport::write_file;

// A process id that no process has: that of a child that has ended and been waited for.
pid_t ended_pid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

std::string hex(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(pid));
    return text;
}

// The recovery a launcher makes before anything else, run here with the world's
// temporary folder.
void recover(const world& w) {
    const char* saved = std::getenv("TMPDIR");
    const std::string saved_text = saved != nullptr ? saved : "";
    setenv("TMPDIR", w.temp.c_str(), 1);
    const std::string tool_path = w.windows.string() + "\\Tolvane.exe";
    tvnstub::recover_earlier_installations(tool_path.c_str());
    if (saved != nullptr) setenv("TMPDIR", saved_text.c_str(), 1);
    else unsetenv("TMPDIR");
}

const std::string old_tool = "the old tool's program file";
const std::string old_sig = "the old tool's companion";
const std::string new_tool = "the new tool's program file";
const std::string new_sig = "the new tool's companion";

// The pair in the Windows directory: "old", "new", "none" (neither file), or what else
// it is.
std::string pair_in(const world& w, const std::string& tool, const std::string& sig) {
    const auto files = folder_files(w.windows);
    const auto exe = files.find("Tolvane.exe");
    const auto companion = files.find("Tolvane.SIG");
    if (exe == files.end() && companion == files.end()) return "none";
    if (exe == files.end() || companion == files.end()) return "half a pair";
    if (exe->second == tool_with("126") && companion->second == old_sig) return "old";
    if (exe->second == old_tool && companion->second == old_sig) return "old";
    if (exe->second == tool && companion->second == sig) return "new";
    return "a mixed pair";
}

// Names of an interrupted run's that are left: reserved names in the Windows directory,
// anything in the temporary folder.
std::vector<std::string> leftovers(const world& w) {
    std::vector<std::string> left;
    for (const auto& name : entry_names(w.windows))
        if (name.rfind("TVN", 0) == 0) left.push_back("windows/" + name);
    for (const auto& name : entry_names(w.temp)) left.push_back("tmp/" + name);
    return left;
}

// What each moment of an installation leaves behind, when the run is killed there, and
// what the next launcher makes of it: the new pair where both new pieces were whole
// (the tool's ".NTL" is there, or the parked ".OSG" says the tool is in), the old pair
// otherwise. Each with and without an old pair to begin with.
TEST(LauncherInterrupted, TheNextRunPutsBackTheOldPairOrCompletesTheNewOne) {
    struct file {
        const char* name;  // "TVN*" names get the ended run's id in place of the "*"
        const std::string* bytes;
    };
    const std::string half_tool = new_tool.substr(0, 5);
    const struct {
        const char* moment;
        bool old_pair;            // the old pair was there before the run
        std::vector<file> files;  // besides the old pair (where it is still in place)
        bool sig_in_place;        // the old companion is still in place
        bool tool_in_place;       // the old tool is still in place
        const char* expected;
    } cases[] = {
        {"expanding the tool", true, {{"TVN*.PTL", &half_tool}}, true, true, "old"},
        {"expanding the companion", true, {{"TVN*.PTL", &new_tool}, {"TVN*.PSG", &new_sig}}, true, true, "old"},
        {"between the ready names", true, {{"TVN*.PTL", &new_tool}, {"TVN*.NSG", &new_sig}}, true, true, "old"},
        {"both ready", true, {{"TVN*.NTL", &new_tool}, {"TVN*.NSG", &new_sig}}, true, true, "new"},
        {"old companion parked", true,
         {{"TVN*.NTL", &new_tool}, {"TVN*.NSG", &new_sig}, {"TVN*.OSG", &old_sig}}, false, true, "new"},
        {"new companion in place", true,
         {{"TVN*.NTL", &new_tool}, {"Tolvane.SIG", &new_sig}, {"TVN*.OSG", &old_sig}}, false, true, "new"},
        {"new tool in place", true,
         {{"Tolvane.exe", &new_tool}, {"Tolvane.SIG", &new_sig}, {"TVN*.OSG", &old_sig}}, false, false, "new"},
        {"no old pair, expanding", false, {{"TVN*.PTL", &new_tool}, {"TVN*.PSG", &half_tool}}, false, false, "none"},
        {"no old pair, both ready", false, {{"TVN*.NTL", &new_tool}, {"TVN*.NSG", &new_sig}}, false, false, "new"},
        {"no old pair, new companion in place", false,
         {{"TVN*.NTL", &new_tool}, {"Tolvane.SIG", &new_sig}}, false, false, "new"},
    };
    for (const auto& c : cases) {
        world w;
        const std::string id = hex(ended_pid());
        if (c.old_pair && c.tool_in_place) w.put_windows_file("Tolvane.exe", old_tool);
        if (c.old_pair && c.sig_in_place) w.put_windows_file("Tolvane.SIG", old_sig);
        for (const file& f : c.files) {
            std::string name = f.name;
            if (const auto star = name.find('*'); star != std::string::npos) name.replace(star, 1, id);
            w.put_windows_file(name, *f.bytes);
        }
        // The run's temporary folder, with a copy in it, and its mark.
        fs::create_directory(w.temp / "TVN1A2B.TMP");
        write_file(w.temp / "TVN1A2B.TMP" / "TVN3C4D.TMP", "a copy");
        write_file(w.temp / ("TVN1A2B.TMP." + id), "");

        recover(w);
        EXPECT_EQ(pair_in(w, new_tool, new_sig), c.expected) << c.moment;
        EXPECT_EQ(leftovers(w), std::vector<std::string>{}) << c.moment;
    }
}

// What a run that still exists is making is its own: a later launcher leaves it alone,
// and a temporary folder without a mark too.
TEST(LauncherInterrupted, ARunThatStillExistsIsLeftAlone) {
    // A run that still exists: a child that waits until it is ended.
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    world w;
    w.put_windows_file("Tolvane.exe", old_tool);
    const std::string live = hex(child);
    w.put_windows_file("TVN" + live + ".NTL", new_tool);
    w.put_windows_file("TVN" + live + ".PSG", new_sig);
    fs::create_directory(w.temp / "TVN0001.TMP");
    write_file(w.temp / ("TVN0001.TMP." + live), "");
    fs::create_directory(w.temp / "TVN0002.TMP");
    const auto windows_before = entry_names(w.windows);
    const auto temp_before = entry_names(w.temp);

    recover(w);
    EXPECT_EQ(entry_names(w.windows), windows_before);
    EXPECT_EQ(folder_files(w.windows).at("Tolvane.exe"), old_tool);
    EXPECT_EQ(entry_names(w.temp), temp_before);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

// Starts the world's launcher without a command line, its messages into a file, as the
// fixture runs it, in a process group of its own (as a shell starts a command), so that
// a signal can reach it and what it starts, as one from the terminal would.
pid_t spawn_launcher(const world& w) {
    std::vector<std::string> env_text = {"PATH=/usr/bin:/bin"};
    for (const auto& [name, value] : launcher_env(w)) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = w.launcher.string();
    char* argv[] = {program.data(), nullptr};
    const std::string err = (w.root.path / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// Launchers that install a large companion, stopped by a signal at a random moment of
// their run (from the start to a little past the time a whole run takes). A signal that
// can be caught leaves the old pair or the new pair and nothing else; after SIGKILL the
// next launcher's recovery does. Then a whole run installs the new pair, and nothing of
// the interrupted run is left.
TEST(LauncherInterrupted, SignalsAtRandomMomentsLeaveTheOldPairOrTheNewPair) {
    const std::string sig = pattern(1 << 20, 7);
    const std::string& tool = carried_tool();
    const std::string launcher = pack_launcher({.tool = tool, .sig = sig});

    // How long a whole run of the launcher takes here, from its start to its end: the
    // middle one of the last three timed runs. Other work on the machine changes that
    // while the test runs, so a run that ended before its signal is followed by another
    // timed run, and the moments follow the machine's pace.
    std::vector<long> times;
    const auto time_a_run = [&] {
        world timing;
        timing.put_launcher(launcher);
        const auto start = std::chrono::steady_clock::now();
        const pid_t timed = spawn_launcher(timing);
        EXPECT_GT(timed, 0);
        int timed_status = 0;
        EXPECT_EQ(waitpid(timed, &timed_status, 0), timed);
        times.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
        EXPECT_EQ(folder_files(timing.windows).count("Tolvane.exe"), 1u) << "the timed run installed nothing";
    };
    const auto run_time = [&] {
        std::vector<long> last(times.end() - 3, times.end());
        std::sort(last.begin(), last.end());
        return last[1];
    };
    for (int i = 0; i < 3; ++i) time_a_run();
    if (testing::Test::HasFailure()) return;

    std::mt19937 random(20270102);
    int interrupted = 0;
    for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
        // Sixteen runs, and more (a bounded number) until four of them were stopped in
        // the middle.
        int stopped = 0;
        for (int i = 0; i < 16 || (stopped < 4 && i < 64); ++i) {
            const std::string label = std::string(strsignal(signal)) + ", run " + std::to_string(i);
            std::uniform_int_distribution<long> moment(0, run_time() * 5 / 4);
            world w;
            w.put_launcher(launcher);
            const bool old_pair = i % 2 == 0;
            if (old_pair) {
                w.put_windows_file("Tolvane.exe", tool_with("126"), true);
                w.put_windows_file("Tolvane.SIG", old_sig);
            }
            wait_until_no_tool_runs();
            const pid_t pid = spawn_launcher(w);
            ASSERT_GT(pid, 0) << label;
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            // The whole group: a tool the launcher was starting goes too, and cannot come
            // up later beside the next run.
            kill(-pid, signal);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid) << label;
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), signal) << label;
                ++interrupted;
                ++stopped;
            } else {
                // Ended before its signal: it installed the tool and started it.
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label;
                time_a_run();
            }

            if (signal == SIGKILL) recover(w);
            const std::string pair = pair_in(w, tool, sig);
            EXPECT_TRUE(pair == "new" || pair == (old_pair ? "old" : "none")) << label << ": " << pair;
            EXPECT_EQ(leftovers(w), std::vector<std::string>{}) << label;

            const launch again = run_launcher(w, {}, "", 0);
            EXPECT_EQ(again.run.err, "") << label;
            expect_installed(again, tool, sig, label + ", run again");
        }
        EXPECT_GE(stopped, 4) << strsignal(signal) << ": too few runs were stopped in the middle";
    }
    // Many runs are stopped in the middle (the rest had ended before their signal).
    EXPECT_GE(interrupted, 16);
}

}  // namespace
