// How tvnpack writes its output: never over one of its inputs, whatever name leads to
// it; never over a read-only file; directly into a FIFO; and an interrupted run leaves
// the old output and no temporary file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "formats/szdd_compress.h"
#include "ground_support.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using testsupport::run_program;

// Every input any of the commands below reads, written before each run.
std::map<std::string, std::string> input_files() {
    const ground::bytes text = ground::mixed_bytes(3000, 4);
    const ground::bytes packed = formats::szdd_compress(text.data(), text.size(), 't');
    return {{"a.sz", ground::to_string(packed)}, {"a.txt", ground::to_string(text)}, {"a.exe", "a program"},
            {"stub", "\x7f" "ELF the stub's bytes"}, {"pkg", "the package"}, {"tool.exe", "the tool"}, {"tool.sig", "its sig"}};
}

// A command and the input its OUT is made to lead to.
struct command_case {
    const char* name;
    std::vector<std::string> args;  // "OUT" stands for the output's name
    std::string input;
};

const std::vector<command_case>& commands() {
    static const std::vector<std::string> launcher = {"launcher", "--stub", "stub", "--package", "pkg", "--tool",
                                                      "tool.exe", "--sig", "tool.sig", "-o", "OUT"};
    static const std::vector<command_case> cases = {
        {"expand", {"expand", "a.sz", "OUT"}, "a.sz"},
        {"compress", {"compress", "a.txt", "OUT"}, "a.txt"},
        {"version -o", {"version", "a.exe", "--comments", "1", "-o", "OUT"}, "a.exe"},
        {"launcher over its stub", launcher, "stub"},
        {"launcher over its package", launcher, "pkg"},
        {"launcher over its tool", launcher, "tool.exe"},
        {"launcher over its sig", launcher, "tool.sig"},
    };
    return cases;
}

std::vector<std::string> with_out(const std::vector<std::string>& args, const std::string& out) {
    std::vector<std::string> result = args;
    for (std::string& a : result)
        if (a == "OUT") a = out;
    return result;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Whether this file system takes names without regard to case, asked of it directly.
bool folder_ignores_case() {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.path / "probe", "x");
    return fs::exists(dir.path / "PROBE");
}

enum alias_kind { same_name, dot_slash, other_case, symlink_to, hard_link, proc_fd };

struct alias_case {
    const char* name;
    alias_kind kind;
};

// Runs tvnpack with OUT leading to the command's input by the given alias.
testsupport::run_result run_aliased(const command_case& c, alias_kind kind, std::string& out) {
    const std::string& in = c.input;
    testsupport::run_request request;
    request.files = input_files();
    switch (kind) {
        case same_name: out = in; break;
        case dot_slash: out = "./" + in; break;
        case other_case: out = upper(in); break;
        case symlink_to:
            out = "link";
            request.prepare = [in](const fs::path& dir) { fs::create_symlink(in, dir / "link"); };
            break;
        case hard_link:
            out = "hard";
            request.prepare = [in](const fs::path& dir) { fs::create_hard_link(dir / in, dir / "hard"); };
            break;
        case proc_fd: out = "/proc/self/fd/3"; break;
    }
    std::vector<std::string> args = with_out(c.args, out);
    if (kind != proc_fd) {
        request.args = args;
        return run_program("tvnpack", request);
    }
    // The input held open on descriptor 3 by the shell that starts tvnpack.
    request.args = {"-c", "exec \"$0\" \"$@\" 3<'" + in + "'", testsupport::program_path("tvnpack")};
    request.args.insert(request.args.end(), args.begin(), args.end());
    return run_program("/bin/sh", request);
}

TEST(TvnpackWrites, AnOutputThatIsAnInputIsRefused) {
    const alias_case aliases[] = {
        {"the same name", same_name}, {"./name", dot_slash},       {"the name in other case", other_case},
        {"a symlink", symlink_to},    {"a hard link", hard_link}, {"/proc/self/fd/3", proc_fd},
    };
    const bool ignores_case = folder_ignores_case();
    for (const command_case& c : commands()) {
        for (const alias_case& a : aliases) {
            SCOPED_TRACE(std::string(c.name) + ", OUT " + a.name);
            std::string out;
            const auto r = run_aliased(c, a.kind, out);
            std::map<std::string, std::string> expected = input_files();
            if (a.kind == hard_link) expected["hard"] = expected.at(c.input);
            // Another case names another file where the file system minds case.
            const bool one_file = a.kind != other_case || ignores_case;
            if (one_file) {
                EXPECT_EQ(r.status, 2) << r.err;
                EXPECT_NE(r.err.find(" is the input "), std::string::npos) << r.err;
                EXPECT_TRUE(r.files == expected) << "an input or the folder changed";
            } else {
                EXPECT_EQ(r.status, 0) << r.err;
                if (r.files.count(out) != 1) {
                    ADD_FAILURE() << "no output " << out;
                    continue;
                }
                expected[out] = r.files.at(out);
                EXPECT_TRUE(r.files == expected) << "only the new output may appear";
                EXPECT_NE(r.files.at(out), r.files.at(c.input));
            }
        }
    }
}

// An input named in another case is another file: where the file system minds case it
// is not found, and nothing is written (no name is looked up without regard to case).
TEST(TvnpackWrites, NamesAreUsedAsTyped) {
    if (folder_ignores_case()) GTEST_SKIP() << "this file system takes names without regard to case";
    const std::vector<std::vector<std::string>> cases = {
        {"expand", "A.SZ", "out"},
        {"compress", "A.TXT", "out"},
        {"version", "A.EXE", "--comments", "1", "-o", "out"},
        {"launcher", "--stub", "STUB", "--package", "pkg", "-o", "out"},
        {"launcher", "--stub", "stub", "--package", "pkg", "--tool", "TOOL.EXE", "--sig", "tool.sig", "-o", "out"},
        {"list", "A.EXE"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const std::string& a : args) line += a + " ";
        SCOPED_TRACE(line);
        const auto r = run_program("tvnpack", {.args = args, .files = input_files()});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("cannot "), std::string::npos) << r.err;
        EXPECT_TRUE(r.files == input_files()) << "nothing is written";
    }
}

// Starts tvnpack in dir with its output streams on /dev/null, as an ordinary user when
// asked (root may write any file); its process id.
pid_t start_tvnpack(const fs::path& dir, const std::vector<std::string>& args, bool as_user = false) {
    std::string program = testsupport::program_path("tvnpack");
    std::vector<std::string> store = {program};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir.c_str()) != 0) _exit(126);
        if (as_user && geteuid() == 0) {
            // Opened while still privileged: the user may not be let into the folders
            // above the program, only into the run folder.
            const int image = open(program.c_str(), O_RDONLY | O_CLOEXEC);
            if (image < 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
            fexecve(image, argv.data(), environ);
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status of a started tvnpack, or 128 + the signal that ended it.
int exit_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TvnpackWrites, AReadOnlyOutputIsRefused) {
    for (const command_case& c : commands()) {
        // The launcher's rows differ only in the input OUT leads to: one is enough here.
        if (std::string(c.name).starts_with("launcher") && c.input != "stub") continue;
        SCOPED_TRACE(c.name);
        testsupport::temp_dir dir;
        fs::permissions(dir.path, fs::perms(0777));
        for (const auto& [name, bytes] : input_files()) testsupport::write_file(dir.path / name, bytes);
        testsupport::write_file(dir.path / "out", "old");
        fs::permissions(dir.path / "out", fs::perms(0444));
        EXPECT_EQ(exit_status(start_tvnpack(dir.path, with_out(c.args, "out"), true)), 2);
        EXPECT_EQ(testsupport::read_file(dir.path / "out"), "old");
        EXPECT_EQ(fs::status(dir.path / "out").permissions(), fs::perms(0444));
        const auto count = std::distance(fs::directory_iterator(dir.path), fs::directory_iterator());
        EXPECT_EQ(count, static_cast<long>(input_files().size() + 1)) << "no file left beside the output";
    }
}

TEST(TvnpackWrites, AFifoIsWrittenDirectly) {
    const auto files = input_files();
    const ground::bytes text = ground::to_bytes(files.at("a.txt"));
    for (const char* command : {"expand", "compress"}) {
        SCOPED_TRACE(command);
        const std::string in = std::string(command) == "expand" ? "a.sz" : "a.txt";
        testsupport::run_request request;
        request.files = files;
        request.prepare = [](const fs::path& dir) { ASSERT_EQ(mkfifo((dir / "out").c_str(), 0644), 0); };
        // The reader ends with the writer; should the FIFO be gone, it is stopped instead.
        request.args = {"-c",
                        "cat out > got & c=$!; \"$0\" " + std::string(command) + " " + in +
                            " out; s=$?; if [ -p out ]; then exec 3<>out; exec 3>&-; else kill $c; fi; wait; exit $s",
                        testsupport::program_path("tvnpack")};
        request.timeout_seconds = 20;
        request.keep_dir = true;
        const auto r = run_program("/bin/sh", request);
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(lstat((r.dir / "out").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO stays a FIFO";
        const std::string expected = std::string(command) == "expand"
                                         ? files.at("a.txt")
                                         : ground::to_string(formats::szdd_compress(text.data(), text.size(), 't'));
        EXPECT_TRUE(r.files.at("got") == expected);
        fs::remove_all(r.dir);
    }
}

// tvnpack compress reading a FIFO that never ends, stopped by a signal: the exit status
// says which, the old output is whole and the temporary file is gone.
TEST(TvnpackWrites, ASignalLeavesTheOldOutput) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        testsupport::temp_dir dir;
        ASSERT_EQ(mkfifo((dir.path / "in").c_str(), 0600), 0);
        testsupport::write_file(dir.path / "out", "old");
        const pid_t pid = start_tvnpack(dir.path, {"compress", "in", "out"});
        int writer = open((dir.path / "in").c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        const ground::bytes block = ground::mixed_bytes(100000, 8);
        ASSERT_EQ(write(writer, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        // The temporary file appears beside the output once tvnpack has opened it.
        bool temp_seen = false;
        for (int i = 0; i < 500 && !temp_seen; ++i) {
            for (const auto& e : fs::directory_iterator(dir.path))
                if (e.path().filename().string().starts_with(".out.")) temp_seen = true;
            if (!temp_seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(temp_seen);
        kill(pid, sig);
        EXPECT_EQ(exit_status(pid), 128 + sig) << "tvnpack ends as the signal says";
        close(writer);
        EXPECT_EQ(testsupport::read_file(dir.path / "out"), "old");
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"in", "out"}));
    }
}

// Twenty compressions of one input into one output at once: each makes a temporary
// file of its own, so every one succeeds and the output is one whole file.
TEST(TvnpackWrites, ConcurrentRunsEachSucceed) {
    testsupport::temp_dir dir;
    const auto files = input_files();
    testsupport::write_file(dir.path / "a.txt", files.at("a.txt"));
    testsupport::write_file(dir.path / "out", "old");
    std::vector<pid_t> runs;
    for (int i = 0; i < 20; ++i) runs.push_back(start_tvnpack(dir.path, {"compress", "a.txt", "out"}));
    for (pid_t pid : runs) EXPECT_EQ(exit_status(pid), 0);
    const ground::bytes text = ground::to_bytes(files.at("a.txt"));
    EXPECT_TRUE(testsupport::read_file(dir.path / "out") ==
                ground::to_string(formats::szdd_compress(text.data(), text.size(), 't')));
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.txt", "out"}));
}

}  // namespace
