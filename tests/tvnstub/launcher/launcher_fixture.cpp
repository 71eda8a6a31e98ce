#include "launcher_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "formats/resource_directory.h"
#include "own_processes.h"
#include "tvnstub/texts.h"
#include "tvnstub/winapi/kernel.h"

namespace launcher_fixture {

using testsupport::program_path;
using testsupport::read_file;
using testsupport::run_program;
using testsupport::run_request;
using testsupport::write_file;

std::vector<tool_start> read_record(const fs::path& record) {
    std::vector<tool_start> starts;
    std::error_code ec;
    if (!fs::exists(record, ec)) return starts;
    std::istringstream lines(read_file(record));
    std::string line;
    tool_start current;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "start") {
            current = tool_start{};
            inside = true;
        } else if (line == "end" && inside) {
            starts.push_back(current);
            inside = false;
        } else if (line.rfind("cwd ", 0) == 0) {
            current.cwd = line.substr(4);
        } else if (line.rfind("arg ", 0) == 0) {
            current.args.push_back(line.substr(4));
        }
    }
    return starts;
}

namespace {

void make_executable(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The running_tool objects alive in this test.
int running_tools = 0;

}  // namespace

void wait_until_no_tool_runs() {
    // A tool held by this test would not end by itself during the wait, so waiting would only use
    // up the ten seconds. Running out of time is not a failure here: the caller simply goes on.
    if (running_tools > 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (winapi::GetModuleHandle("TOLVANE") != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::map<std::string, std::string> folder_files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // With the error code a missing folder yields an empty map instead of an exception, which runs
    // without a temporary or Windows directory rely on. The file test follows links, so a link to
    // a regular file is listed with its target's bytes, while FIFOs, which could block the read,
    // are skipped.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

std::vector<std::string> entry_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified. Sorting gives the same order as the keys of a std::map,
    // which expect_untouched depends on.
    std::sort(names.begin(), names.end());
    return names;
}

const std::string& stub_bytes() {
    static const std::string bytes = read_file(program_path("tvnstub"));
    return bytes;
}

const std::string& record_tool() {
    static const std::string bytes = read_file(program_path("tvnstub_record_tool"));
    return bytes;
}

std::string stamped_tool(const std::string& comments) {
    run_request request;
    request.args = {"version", "Tolvane.exe", "--comments", comments};
    request.files = {{"Tolvane.exe", record_tool()}};
    const auto result = run_program("tvnpack", request);
    // A function that returns a value cannot use ASSERT, so a failed tvnpack marks the test as
    // failed and the caller goes on, with an empty string if there is no output file.
    EXPECT_EQ(result.status, 0) << "tvnpack version: " << result.out << result.err;
    const auto it = result.files.find("Tolvane.exe");
    return it != result.files.end() ? it->second : std::string();
}

std::string pack_launcher(const pack_options& options) {
    run_request request;
    request.args = {"launcher", "--stub", program_path(options.stub), "--package", "package"};
    request.files = {{"package", options.package}};
    if (options.carry) {
        request.args.insert(request.args.end(), {"--tool", "Tolvane.exe", "--sig", "Tolvane.SIG"});
        request.files["Tolvane.exe"] = options.tool;
        request.files["Tolvane.SIG"] = options.sig;
    }
    if (options.store) request.args.push_back("--store");
    request.args.insert(request.args.end(), {"-o", "launcher"});
    const auto result = run_program("tvnpack", request);
    EXPECT_EQ(result.status, 0) << "tvnpack launcher: " << result.out << result.err;
    const auto it = result.files.find("launcher");
    return it != result.files.end() ? it->second : std::string();
}

header_view read_header(const std::string& launcher) {
    header_view view;
    std::vector<formats::resource_entry> entries;
    const auto* bytes = reinterpret_cast<const uint8_t*>(launcher.data());
    if (formats::resource_read_file(bytes, launcher.size(), entries) != formats::resource_ok) {
        ADD_FAILURE() << "the launcher has no resource directory";
        return view;
    }
    const formats::resource_entry* z1 = formats::resource_find(entries, "Z1", "#10");
    if (z1 == nullptr) {
        ADD_FAILURE() << "the launcher has no \"Z1\"";
        return view;
    }
    const auto word = [&](std::size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
    const auto dword = [&](std::size_t at) { return static_cast<uint32_t>(word(at) | word(at + 2) << 16); };
    view.position = z1->offset;
    view.header_paragraph = word(view.position);
    view.data_offset = word(view.position + 2);
    view.copy_flags = word(view.position + 6);
    std::size_t at = view.position + 8;
    for (int zeros = 0; zeros < 30 && at < launcher.size(); ++at)
        if (bytes[at] == 0) ++zeros;
    view.strings_end = static_cast<uint32_t>(at);
    if (at + 12 > launcher.size()) {
        ADD_FAILURE() << "the copy header runs past the launcher's end";
        return view;
    }
    view.tool_size = dword(at + 4);
    view.sig_size = dword(at + 8);
    return view;
}

void put_word(std::string& bytes, uint32_t position, uint16_t value) {
    // Overwrites in place and never grows the string; at() throws if the position lies outside it.
    bytes.at(position) = static_cast<char>(value & 0xFF);
    bytes.at(position + 1) = static_cast<char>(value >> 8);
}

void put_dword(std::string& bytes, uint32_t position, uint32_t value) {
    put_word(bytes, position, static_cast<uint16_t>(value & 0xFFFF));
    put_word(bytes, position + 2, static_cast<uint16_t>(value >> 16));
}

world::world(const std::string& windows_name) {
    // Links are resolved first because tests compare these paths as text with the working folder
    // and arguments the tool recorded.
    const fs::path base = fs::canonical(root.path);
    windows = base / windows_name;
    temp = base / "tmp";
    launcher = base / "bin" / "setup";
    record = base / "record";
    fs::create_directories(windows);
    fs::create_directories(temp);
    fs::create_directories(launcher.parent_path());
}

void world::use_default_windows() {
    // Removes only an empty folder and throws otherwise, so call this before putting any file in
    // the Windows directory. Only the root is made canonical below, since canonical() fails on a
    // path that does not exist yet.
    fs::remove(windows);
    windows = fs::canonical(root.path) / "data" / "tvnstub" / "windows";
    default_windows = true;
}

std::map<std::string, std::string> launcher_env(const world& w) {
    std::map<std::string, std::string> env = {{"TMPDIR", w.temp.string()}, {"TVNSTUB_TOOL_RECORD", w.record.string()}};
    if (w.default_windows) env["XDG_DATA_HOME"] = (fs::canonical(w.root.path) / "data").string();
    else env["WINDIR"] = w.windows.string();
    // The tests' own process list, where they have one, for launchers run with only this.
    if (const char* list = std::getenv("TVNSTUB_PROCESS_DIR")) env["TVNSTUB_PROCESS_DIR"] = list;
    return env;
}

void world::put_launcher(const std::string& bytes) {
    write_file(launcher, bytes);
    make_executable(launcher);
}

void world::put_windows_file(const std::string& name, const std::string& bytes, bool executable) {
    write_file(windows / name, bytes);
    if (executable) make_executable(windows / name);
}

launch run_launcher(world& w, const std::vector<std::string>& args, const std::string& answers,
                    std::size_t expected_starts) {
    run_request request;
    request.args = args;
    request.stdin_bytes = answers;
    request.env = launcher_env(w);
    // This variable is what running_tool uses to hold its tool, so a value inherited from the
    // test's own environment must not reach the launcher.
    request.unset_env = {"TVNSTUB_TOOL_HOLD"};
    if (w.default_windows) request.unset_env.push_back("WINDIR");
    request.timeout_seconds = 30;

    wait_until_no_tool_runs();
    launch result;
    result.run = run_program(w.launcher.string(), request);
    // The tool is not waited for by the launcher; its record is complete once it has
    // written its last start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Nothing here clears the record between runs, so expected_starts must include the starts of
    // earlier launchers in the same world. With 0 the record is read just once.
    result.starts = read_record(w.record);
    while (result.starts.size() < expected_starts && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        result.starts = read_record(w.record);
    }
    result.windows_files = folder_files(w.windows);
    result.temp_files = folder_files(w.temp);
    result.windows_entries = entry_names(w.windows);
    result.temp_entries = entry_names(w.temp);
    return result;
}

std::string box(const char* caption, const char* text) { return std::string("[") + caption + "]\n" + text + "\n"; }

// No newline follows the question, so comparisons with standard error must end in the blank after
// the question mark.
std::string ok_cancel_box(const char* caption, const char* text) { return box(caption, text) + "OK or Cancel? "; }

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // A linear congruential generator, so the same size and seed give the same bytes again. The
    // top byte is taken because the low bits repeat after short periods. Seed 0 starts with x = 1,
    // steps to 0x41C67EA6 and yields 0x41 first.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

const std::string& tool_with(const std::string& comments) {
    static std::map<std::string, std::string> made;
    auto it = made.find(comments);
    // Inserting into a std::map does not move existing entries, so references returned earlier
    // stay valid when another value is added.
    if (it == made.end()) it = made.emplace(comments, stamped_tool(comments)).first;
    return it->second;
}

const std::string& carried_tool() { return tool_with("5"); }

const std::string& carried_sig() {
    static const std::string bytes = pattern(1234, 1);
    return bytes;
}

std::string own_path(const world& w) { return w.launcher.string(); }
std::string windows_cwd(const world& w) { return w.windows.string(); }

const std::string& cant_run() {
    static const std::string text = box(tvnstub::cant_run_caption, tvnstub::cant_run_text);
    return text;
}

void expect_installed(const launch& l, const std::string& tool, const std::string& sig, const std::string& label) {
    const auto exe = l.windows_files.find("Tolvane.exe");
    const auto companion = l.windows_files.find("Tolvane.SIG");
    // A failed ASSERT leaves only this function; the calling test continues. It keeps the
    // comparisons below from using an end iterator.
    ASSERT_NE(exe, l.windows_files.end()) << label;
    ASSERT_NE(companion, l.windows_files.end()) << label;
    // Compared inside EXPECT_TRUE so that a mismatch does not print both files' bytes.
    EXPECT_TRUE(exe->second == tool) << label << ": Tolvane.exe differs from the carried copy";
    EXPECT_TRUE(companion->second == sig) << label << ": Tolvane.SIG differs from the carried copy";
    EXPECT_EQ(l.windows_files.count(obsolete_name), 0u) << label;
    for (const auto& name : l.windows_entries)
        EXPECT_TRUE(name.rfind("TVN", 0) != 0) << label << ": " << name << " left in the Windows directory";
    EXPECT_TRUE(l.temp_entries.empty()) << label << ": the temporary folder holds " << l.temp_entries.size()
                                        << " entries";
}

void expect_untouched(const launch& l, const std::map<std::string, std::string>& before, const std::string& label) {
    EXPECT_TRUE(l.windows_files == before) << label << ": the Windows directory's files changed";
    std::vector<std::string> names;
    // The expected names come from the regular files in before, so this suits only a Windows
    // directory that held nothing else. One with a folder or FIFO needs its entry_names taken
    // beforehand.
    for (const auto& [name, bytes] : before) names.push_back(name);
    EXPECT_EQ(l.windows_entries, names) << label << ": names came or went in the Windows directory";
    EXPECT_TRUE(l.temp_entries.empty()) << label << ": the temporary folder is not empty";
}

running_tool::running_tool(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path program = folder / "Tolvane.exe";
    const fs::path held = folder / "held";
    write_file(program, record_tool());
    make_executable(program);

    // Everything the child needs is made before it is forked.
    std::string program_text = program.string();
    std::vector<std::string> env_text = {"TVNSTUB_TOOL_HOLD=60", "TVNSTUB_TOOL_RECORD=" + held.string()};
    std::vector<char*> argv = {program_text.data(), nullptr};
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    ++running_tools;
    pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execve(program_text.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return;
    }
    list_process(pid);
    // Running once it has written its record.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    while (!fs::exists(held, ec) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(held, ec)) << "the running tool did not start";
}

running_tool::~running_tool() {
    --running_tools;
    if (pid <= 0) return;
    unlist_process(pid);
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace launcher_fixture
