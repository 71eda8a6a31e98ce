/*
 * Makes a throwaway Wine prefix from a prepared session prefix, runs a launcher in it and gathers
 * what the run left behind. A world's constructor copies the prefix; a test then puts files in
 * place, may make the Windows directory refuse writes, and calls run_launcher, which runs Wine,
 * reads the boxes and the tool's record, ends the prefix's processes and lists its folders.
 * refuse_windows_writes has to come before the runs it should affect, because the unprivileged
 * flag it may set decides how commands are built. The worlds share the session's state folder,
 * which supplies the display number and the files copied.
 */
#include "wine_world.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "support/peers.h"

namespace wine_world {

using testsupport::program_path;
using testsupport::read_file;
using testsupport::run_program;
using testsupport::run_request;
using testsupport::write_file;

namespace {

const fs::path state_dir = WINE_STATE_DIR;

// Takes the first folder of PATH that holds the name, or gives an empty string when none does.
// Existence is enough, the execute bit is not looked at, and empty PATH entries are skipped.
std::string command_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::error_code ec;
        if (!folder.empty() && fs::exists(fs::path(folder) / name, ec)) return (fs::path(folder) / name).string();
    }
    return {};
}

// A file holding "99" and a line end gives ":99". A missing or blank file gives an empty string,
// which the session checks below read as no display.
std::string display() {
    std::error_code ec;
    if (!fs::exists(state_dir / "display", ec)) return {};
    std::string number = read_file(state_dir / "display");
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    return number.empty() ? number : ":" + number;
}

std::map<std::string, std::string> wine_env(const world& w) {
    // Empty overrides for mscoree and mshtml turn those libraries off, so Wine does not stop to
    // offer its Mono and Gecko installers. run_launcher appends further overrides to this value.
    std::map<std::string, std::string> env = {{"WINEPREFIX", w.prefix.string()},
                                              {"WINEDEBUG", "-all"},
                                              {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                                              {"DISPLAY", display()}};
    // The inherited HOME belongs to root; this one is made and handed over by
    // refuse_windows_writes.
    if (w.unprivileged) env["HOME"] = (w.root.path / "home").string();
    return env;
}

// The user of an unprivileged world, and how a command runs as that user.
constexpr unsigned nobody = 65534;

// A run of one of Wine's commands (wine, wineserver) in the world's prefix, as the
// world's user: as root, an unprivileged world's commands go through setpriv.
run_request wine_command(const world& w, const std::string& command, const std::vector<std::string>& args) {
    run_request request;
    request.env = wine_env(w);
    if (w.unprivileged) {
        const std::string id = std::to_string(nobody);
        // These are setpriv's own arguments, followed by the command's full path and then its
        // arguments. Without --clear-groups the command would keep root's supplementary groups.
        request.args = {"--reuid", id, "--regid", id, "--clear-groups", command_path(command)};
        // The run's folder is its working folder.
        request.prepare = [](const fs::path& folder) {
            // Mode 0755 lets user 65534 enter the folder, which it does not own.
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        };
    }
    request.args.insert(request.args.end(), args.begin(), args.end());
    return request;
}

// The request has to come from wine_command for the same world and command. In an unprivileged
// world the program is setpriv and the command already stands in the arguments; otherwise the
// command itself is the program.
testsupport::run_result run_wine(const world& w, const std::string& command, run_request request) {
    return run_program(w.unprivileged ? command_path("setpriv") : command_path(command), request);
}

// Ends everything still running in the world's prefix.
void end_wine(const world& w) { run_wine(w, "wineserver", wine_command(w, "wineserver", {"-k"})); }

// "\\" and "\n" as the runner writes them.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both characters of a pair are used up together, so an escaped backslash followed by n
        // stays a backslash and an n instead of turning into a line break. A lone backslash at the
        // end is kept.
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i + 1] == 'n' ? '\n' : text[i + 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Fields gather in one box from a "box" line until "end" stores it, so a box cut off before its
// "end" is dropped. Process and exit lines go straight to the result, and unknown lines are passed
// over. Without the file the exit code stays unset.
void read_boxes(const fs::path& path, launch& result) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    std::istringstream lines(read_file(path));
    std::string line;
    box current;
    const auto value = [&](const char* key) {
        // The blank belongs to the prefix, so a key does not match a longer word that begins with
        // it, and "caption " with nothing after it is an empty caption, not a missing one.
        const std::string prefix = std::string(key) + " ";
        return line.rfind(prefix, 0) == 0 ? std::optional<std::string>(line.substr(prefix.size())) : std::nullopt;
    };
    while (std::getline(lines, line)) {
        if (line == "box") current = box{};
        else if (line == "end") result.boxes.push_back(current);
        else if (const auto caption = value("caption")) current.caption = *caption;
        else if (const auto text = value("text")) current.text = unescaped(*text);
        else if (const auto buttons = value("buttons")) current.buttons = *buttons;
        else if (const auto pressed = value("pressed")) current.pressed = *pressed;
        else if (const auto owner = value("owner")) current.owner = *owner;
        else if (const auto seen = value("process")) {
            // Split at the last blank, since a program name may hold blanks itself: "my tool.exe
            // 1" gives "my tool.exe", elevated.
            const std::size_t blank = seen->rfind(' ');
            if (blank != std::string::npos) result.processes.push_back({seen->substr(0, blank), seen->substr(blank + 1) == "1"});
        }
        else if (const auto code = value("exit")) result.exit_code = std::atoi(code->c_str());
    }
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty set through the error code instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

// Run outside ctest (the binary on its own), the tests have no session: they make one
// for this run, with the same script, and end it afterwards.
struct own_session : testing::Environment {
    // Set when SetUp itself made the session, so that TearDown leaves a session made by ctest
    // running.
    bool started = false;
    void SetUp() override {
        std::error_code ec;
        if (!display().empty() || !fs::exists(program_path("tvnstub.exe"), ec)) return;
        run_request request;
        request.args = {"start", state_dir.string(), TEST_BIN_DIR};
        const auto run = run_program(WINE_SESSION_SCRIPT, request);
        started = run.status == 0 && !display().empty();
        if (run.status != 0) std::fprintf(stderr, "%s%s", run.out.c_str(), run.err.c_str());
    }
    void TearDown() override {
        if (!started) return;
        run_request request;
        request.args = {"stop", state_dir.string()};
        run_program(WINE_SESSION_SCRIPT, request);
    }
};

// The variable exists for its initialiser, which registers the environment before main runs the
// tests. GoogleTest owns the object and deletes it.
testing::Environment* const session_environment = testing::AddGlobalTestEnvironment(new own_session);

}  // namespace

std::string missing_parts() {
    if (command_path("wine").empty() || command_path("wineserver").empty()) {
        return "wine is missing (Debian packages: wine wine64)";
    }
    std::error_code ec;
    if (!fs::exists(program_path("tvnstub.exe"), ec)) {
        return "no tvnstub.exe was built (needs g++-mingw-w64-x86-64 and WINDOWS_LAUNCHER=ON)";
    }
    // Both are needed: a world copies this prefix, and wine_env passes the display on.
    if (!fs::exists(state_dir / "prefix" / "system.reg", ec) || display().empty()) {
        return "no Wine session (the test tvnstub_wine.session_start makes it; Xvfb: Debian package xvfb)";
    }
    return {};
}

const std::string& windows_program(const std::string& name) {
    // Each program is read from disk once. References into a std::map survive later insertions, so
    // the returned one stays valid, but nothing locks the map against use from several threads.
    static std::map<std::string, std::string> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) it = loaded.emplace(name, read_file(program_path(name))).first;
    return it->second;
}

std::string windows_path(const fs::path& path) {
    // /tmp/w/boxes becomes Z:\tmp\w\boxes. The path has to be absolute, or it would depend on the
    // current folder of drive Z:.
    std::string text = "Z:" + path.string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

world::world() {
    const fs::path base = fs::canonical(root.path);
    prefix = base / "prefix";
    launcher = base / "bin" / "setup.exe";
    record = base / "record";
    // Hard links to the session's files with its links kept as links (drive Z: is a link
    // to "/") and its folders' times (by which Wine tells a prepared prefix); the
    // registry, which Wine rewrites, as copies of its own.
    const fs::path session = state_dir / "prefix";
    run_request copy;
    // Hard links cannot cross file systems, so the state folder and the temporary folder have to
    // share one. The target must not exist yet, or cp would put the copy inside it.
    copy.args = {"-al", session.string(), prefix.string()};
    const auto copied = run_program("/bin/cp", copy);
    EXPECT_EQ(copied.status, 0) << "cp -al: " << copied.err;
    for (const auto& entry : fs::directory_iterator(session)) {
        if (entry.path().extension() != ".reg") continue;
        const fs::path own = prefix / entry.path().filename();
        // The name is still a hard link to the session's file. Removing it first gives the copy a
        // file of its own, and copy_file would refuse an existing target.
        fs::remove(own);
        fs::copy_file(entry.path(), own);
    }
    windows = prefix / "drive_c" / "windows";
    for (const auto& entry : fs::directory_iterator(prefix / "drive_c" / "users")) {
        // The user's folder is named after whoever made the prefix, so it is found as the one that
        // is not Public.
        if (entry.path().filename() != "Public") temp = entry.path() / "Temp";
    }
    fs::create_directories(launcher.parent_path());
    windows_names_before = names_in(windows);
}

world::~world() {
    std::error_code ec;
    // This runs before the member root is destroyed, so the write bit is back by then. Root needs
    // no such help, and the error code keeps the destructor from throwing.
    if (windows_refuses && !unprivileged) fs::permissions(windows, fs::perms::owner_write, fs::perm_options::add, ec);
}

void world::refuse_windows_writes() {
    windows_refuses = true;
    // Permission bits do not hold root back, so taking them away is enough only for an ordinary
    // user.
    if (geteuid() != 0) {
        fs::permissions(windows, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        return;
    }
    // Wine runs as another user, who owns the copy's folders and registry (never the
    // files linked to the session's prefix) but not the Windows directory. The prefix's
    // note of the session's own server goes.
    unprivileged = true;
    fs::remove(prefix / "wineserver");
    fs::create_directories(root.path / "home");
    const auto give = [](const fs::path& path) {
        // lchown changes a link itself and not its target, so a drive link cannot pass the new
        // owner on to the folder it points to.
        if (lchown(path.c_str(), nobody, nobody) != 0) ADD_FAILURE() << "chown " << path;
    };
    for (const fs::path& own : {root.path, root.path / "home", launcher.parent_path(), prefix}) give(own);
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        // is_directory follows links, hence the link test before it. Other files are left out
        // because a hard link shares its owner with the session's file; the registry files at the
        // top are copies and may change hands.
        if (!entry.is_symlink(ec) && entry.is_directory(ec)) give(entry.path());
        else if (entry.path().extension() == ".reg" && entry.path().parent_path() == prefix) give(entry.path());
    }
    // The loop above gave this directory away with the others, so it is taken back afterwards.
    // Mode 0755 then lets the user read it but not add to it.
    if (lchown(windows.c_str(), 0, 0) != 0) ADD_FAILURE() << "chown " << windows;
    fs::permissions(windows, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
}

void world::put_launcher(const std::string& bytes) { write_file(launcher, bytes); }

void world::put_windows_file(const std::string& name, const std::string& bytes) {
    write_file(windows / name, bytes);
    // Counted as there before, so a comparison with the names after a run does not take it for the
    // launcher's work.
    windows_names_before.insert(name);
}

// A Windows program of the build where the world's Wine can read it: the build folder
// itself, or for an unprivileged world a copy in its own folder (the build folder may lie
// where that user cannot enter, as a clone in a private temporary folder does).
std::string reachable_program(const world& w, const std::string& name) {
    if (!w.unprivileged) return program_path(name);
    const fs::path copy = w.root.path / "programs" / name;
    std::error_code ec;
    if (!fs::exists(copy, ec)) {
        fs::create_directories(copy.parent_path());
        // Set outright, as the umask may have removed bits the other user needs.
        fs::permissions(copy.parent_path(), fs::perms(0755));
        write_file(copy, windows_program(name));
        fs::permissions(copy, fs::perms(0755));
    }
    return copy.string();
}

launch run_launcher(world& w, const run_options& options) {
    const fs::path boxes = w.root.path / "boxes";
    std::string answers;
    // OK and Cancel become "OK,Cancel"; with no answers a "-" fills the place, so the arguments
    // after it do not shift.
    for (const auto& a : options.answers) answers += (answers.empty() ? "" : ",") + a;
    run_request request = wine_command(w, "wine", {});
    request.args.insert(request.args.end(),
                        {reachable_program(w, "tvnstub_boxes.exe"), windows_path(boxes), answers.empty() ? "-" : answers});
    if (options.tool_running) {
        const fs::path elsewhere = w.root.path / "elsewhere";
        fs::create_directories(elsewhere);
        write_file(elsewhere / "Tolvane.exe", windows_program("tvnstub_record_tool.exe"));
        request.args.insert(request.args.end(),
                            {"--running", windows_path(elsewhere / "Tolvane.exe"), windows_path(elsewhere / "held")});
    }
    if (options.limited) request.args.push_back("--limited");
    if (!options.temp.empty()) request.args.insert(request.args.end(), {"--temp", options.temp});
    if (options.move_away) request.args.push_back("--move-away");
    request.args.push_back(windows_path(w.launcher));
    request.args.insert(request.args.end(), options.args.begin(), options.args.end());
    // With "version=n,b" the value becomes "mscoree,mshtml=;version=n,b".
    if (!options.dll_overrides.empty()) request.env["WINEDLLOVERRIDES"] += ";" + options.dll_overrides;
    request.env["TVNSTUB_TOOL_RECORD"] = windows_path(w.record);
    request.unset_env = {"TVNSTUB_TOOL_HOLD"};
    request.timeout_seconds = 120;

    launch result;
    const auto run = run_wine(w, "wine", request);
    result.runner_output = run.out + run.err + (run.status != 0 ? "wine: status " + std::to_string(run.status) : "");
    read_boxes(boxes, result);
    // The launcher does not wait for the tool; its record is complete once the tool has
    // written its last start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    result.starts = launcher_fixture::read_record(w.record);
    // With no expected starts the record is read just once. When the deadline passes, the shorter
    // list is returned and it is left to the test to notice.
    while (result.starts.size() < options.expected_starts && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        result.starts = launcher_fixture::read_record(w.record);
    }
    // Everything still running in the prefix ends here.
    end_wine(w);

    // Read after end_wine, so files written up to the end of the run are included.
    result.windows_names = names_in(w.windows);
    for (const char* name : {"Tolvane.exe", "Tolvane.SIG", "RORORUDI.EXE"}) {
        std::error_code ec;
        // A file that is absent gets no entry, and the spelling has to match in case, since the
        // lookup goes through the POSIX folder.
        if (fs::is_regular_file(w.windows / name, ec)) result.windows_files[name] = read_file(w.windows / name);
    }
    // This is the prefix user's Temp folder even when options.temp sends the launcher elsewhere.
    result.temp_names = names_in(w.temp);
    return result;
}

testsupport::run_result run_windows_program(world& w, const std::string& name, const std::vector<std::string>& args) {
    // The program runs directly, without the box runner, so message boxes are neither recorded nor
    // answered here.
    run_request request = wine_command(w, "wine", {reachable_program(w, name)});
    request.args.insert(request.args.end(), args.begin(), args.end());
    const auto result = run_wine(w, "wine", request);
    end_wine(w);
    return result;
}

}  // namespace wine_world
