// Where the output of the four converters and tvnpack goes, for every kind of
// destination a user may name, after a run that succeeds and after each way one fails:
// the destination's bytes, the exit code and the entries of its folder. A success
// leaves exactly what a run into a new file writes; a failure leaves the destination
// byte for byte (or absent) and no file anywhere that was not there before.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "converter_runs.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using destinations::converter;
using destinations::entries_of;
using testsupport::read_file;
using testsupport::write_file;

namespace {

using destinations::old_bytes;

// A destination as set up for one run.
struct destination {
    std::string arg;                  // the name given to the program
    fs::path file;                    // where its bytes are read afterwards (none for a FIFO)
    std::optional<std::string> old;   // its bytes before the run, when it existed
    fs::path watched;                 // the folder whose entries are compared
    std::string hidden_prefix;        // with `watched` outside the run folder: its leftovers' prefix
    bool appended_log = false;        // standard output is appended to `file`
    bool fifo = false;
    bool as_user = false;             // run as an ordinary user
};

destination at(std::string arg, fs::path file, std::optional<std::string> old, fs::path watched) {
    destination d;
    d.arg = std::move(arg);
    d.file = std::move(file);
    d.old = std::move(old);
    d.watched = std::move(watched);
    return d;
}

struct kind {
    const char* name;
    // Makes the destination in the run folder `run` for a program whose names end in
    // `ext`; nullopt (with the reason in `skip`) where the kind cannot be made here.
    std::optional<destination> (*make)(const fs::path& run, const std::string& ext, std::string& skip);
};

std::optional<destination> regular(const fs::path& run, const std::string& ext, std::string&) {
    write_file(run / ("out" + ext), old_bytes);
    return at("out" + ext, run / ("out" + ext), old_bytes, run);
}

std::optional<destination> new_file(const fs::path& run, const std::string& ext, std::string&) {
    return at("out" + ext, run / ("out" + ext), std::nullopt, run);
}

std::optional<destination> appended_stdout(const fs::path& run, const std::string& ext, std::string& skip) {
    if (ext == ".gif") {
        skip = "tetrapal gives a name without extension \".gif\"; its row is the link's";
        return std::nullopt;
    }
    write_file(run / "log", old_bytes);
    destination d = at("/dev/stdout", run / "log", old_bytes, run);
    d.appended_log = true;
    return d;
}

std::optional<destination> link_to_stdout(const fs::path& run, const std::string& ext, std::string&) {
    write_file(run / "log", old_bytes);
    fs::create_symlink("/dev/stdout", run / ("link" + ext));
    destination d = at("link" + ext, run / "log", old_bytes, run);
    d.appended_log = true;
    return d;
}

std::optional<destination> shm_file(const fs::path& run, const std::string& ext, std::string& skip) {
    if (access("/dev/shm", W_OK | X_OK) != 0) {
        skip = "/dev/shm is not a writable folder here";
        return std::nullopt;
    }
    const std::string name = "destinations-" + std::to_string(getpid()) + "-" + run.parent_path().filename().string();
    const fs::path file = fs::path("/dev/shm") / (name + ext);
    write_file(file, old_bytes);
    destination d = at(file.string(), file, old_bytes, "/dev/shm");
    d.hidden_prefix = "." + name;
    return d;
}

std::optional<destination> dev_dotdot(const fs::path& run, const std::string& ext, std::string&) {
    write_file(run / ("out" + ext), old_bytes);
    return at("/dev/.." + run.string() + "/out" + ext, run / ("out" + ext), old_bytes, run);
}

std::optional<destination> proc_cwd(const fs::path& run, const std::string& ext, std::string&) {
    write_file(run / ("out" + ext), old_bytes);
    return at("/proc/self/cwd/out" + ext, run / ("out" + ext), old_bytes, run);
}

std::optional<destination> dangling_link(const fs::path& run, const std::string& ext, std::string&) {
    fs::create_symlink("target" + ext, run / ("link" + ext));
    return at("link" + ext, run / ("target" + ext), std::nullopt, run);
}

std::optional<destination> fifo(const fs::path& run, const std::string& ext, std::string&) {
    if (mkfifo((run / ("pipe" + ext)).c_str(), 0666) != 0) return std::nullopt;
    destination d = at("pipe" + ext, fs::path(), std::nullopt, run);
    d.fifo = true;
    return d;
}

std::optional<destination> longest_name(const fs::path& run, const std::string& ext, std::string&) {
    const std::string name = std::string(255 - ext.size(), 'n') + ext;
    write_file(run / name, old_bytes);
    return at(name, run / name, old_bytes, run);
}

// Another user's file (root's, mode 0666) in a sticky folder anyone may write, for an
// ordinary user: it may write the file, not rename over it.
std::optional<destination> sticky_folder(const fs::path& run, const std::string& ext, std::string& skip) {
    if (geteuid() != 0) {
        skip = "needs root to make another user's file";
        return std::nullopt;
    }
    const fs::path folder = run / "sticky";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(01777));
    write_file(folder / ("out" + ext), old_bytes);
    fs::permissions(folder / ("out" + ext), fs::perms(0666));
    destination d = at("sticky/out" + ext, folder / ("out" + ext), old_bytes, folder);
    d.as_user = true;
    return d;
}

// A writable file in a folder that takes no new file, for an ordinary user.
std::optional<destination> locked_folder(const fs::path& run, const std::string& ext, std::string&) {
    const fs::path folder = run / "locked";
    fs::create_directory(folder);
    write_file(folder / ("out" + ext), old_bytes);
    fs::permissions(folder / ("out" + ext), fs::perms(0666));
    fs::permissions(folder, fs::perms(0555));
    destination d = at("locked/out" + ext, folder / ("out" + ext), old_bytes, folder);
    d.as_user = true;
    return d;
}

const kind kinds[] = {
    {"a new file", new_file},
    {"a regular file", regular},
    {"/dev/stdout appended to a log", appended_stdout},
    {"a link to /dev/stdout appended to a log", link_to_stdout},
    {"a file in /dev/shm", shm_file},
    {"a /dev/../ path", dev_dotdot},
    {"a /proc/self/cwd path", proc_cwd},
    {"a dangling link", dangling_link},
    {"a FIFO", fifo},
    {"a 255-byte name", longest_name},
    {"another user's file in a sticky folder", sticky_folder},
    {"a file in a folder without write permission", locked_folder},
};

enum class outcome { success, failure, size_limit };

constexpr long size_limit = 2048;

// The entries of the watched folder that matter: all of them, or in a shared folder
// those that begin with the run's own prefix.
std::set<std::string> watched_entries(const destination& d) {
    std::set<std::string> names = entries_of(d.watched);
    if (d.hidden_prefix.empty()) return names;
    std::set<std::string> ours;
    for (const std::string& n : names)
        if (n.rfind(d.hidden_prefix, 0) == 0) ours.insert(n);
    return ours;
}

// One run of `c` into a destination of kind `k` with outcome `o`; failures are reported
// through the test's expectations.
void check(const converter& c, const kind& k, outcome o) {
    testsupport::temp_dir root;
    fs::permissions(root.path, fs::perms(0755));
    const fs::path run = root.path / "run";
    const fs::path tmp = root.path / "tmp";
    fs::create_directory(run);
    fs::create_directory(tmp);
    fs::permissions(run, fs::perms(0777));
    fs::permissions(tmp, fs::perms(0777));
    for (const auto& [name, bytes] : c.inputs) write_file(run / name, bytes);

    std::string skip;
    std::optional<destination> made = k.make(run, c.ext, skip);
    if (!made) {
        if (o == outcome::success) std::cout << c.program << ", " << k.name << ": not tried (" << skip << ")\n";
        return;
    }
    const destination& d = *made;
    if (o == outcome::size_limit && d.fifo) return;  // a pipe has no size to limit
    struct stat before_stat {};
    if (!d.file.empty() && d.old) {
        ASSERT_EQ(stat(d.file.c_str(), &before_stat), 0);
    }
    const std::set<std::string> before = watched_entries(d);

    destinations::run_setup setup;
    setup.dir = run;
    setup.args = o == outcome::failure ? c.failing_args(d.arg) : c.args(d.arg);
    if (d.appended_log) setup.stdout_append = d.file;
    setup.messages = root.path / "messages";
    setup.as_user = d.as_user;
    setup.env["TMPDIR"] = tmp.string();
    if (o == outcome::size_limit) setup.file_size_limit = size_limit;
    int reader = -1;
    if (d.fifo) reader = open((run / d.arg).c_str(), O_RDONLY | O_NONBLOCK);
    std::string piped;
    const int status = destinations::wait_converter(destinations::start_converter(c.program, setup), reader, &piped);
    if (reader >= 0) close(reader);

    const std::string& expected = destinations::reference_output(c);
    const int failed_status = o == outcome::size_limit ? c.size_limit_status : c.failing_status;
    std::set<std::string> after_expected = before;
    if (o == outcome::success && !d.old && !d.fifo) after_expected.insert(d.file.filename().string());

    if (o == outcome::success) {
        EXPECT_EQ(status, 0);
    } else {
        EXPECT_EQ(status, failed_status);
    }
    if (d.fifo) {
        if (o == outcome::success) {
            EXPECT_TRUE(piped == expected) << "the FIFO received " << piped.size() << " bytes";
        }
    } else if (d.appended_log) {
        const std::string log = read_file(d.file);
        EXPECT_EQ(log.substr(0, old_bytes.size()), old_bytes) << "the log's earlier lines";
        const bool has_output = log.find(expected) != std::string::npos;
        const bool has_start = log.find(expected.substr(0, 12)) != std::string::npos;
        if (o == outcome::success) {
            EXPECT_TRUE(has_output) << "the log lacks the output";
        } else {
            EXPECT_FALSE(has_start) << "the log holds part of the output";
        }
        struct stat after_stat {};
        ASSERT_EQ(stat(d.file.c_str(), &after_stat), 0);
        EXPECT_EQ(after_stat.st_ino, before_stat.st_ino) << "the log was replaced";
    } else if (o == outcome::success) {
        ASSERT_TRUE(fs::exists(d.file));
        EXPECT_TRUE(read_file(d.file) == expected) << "the destination holds " << fs::file_size(d.file) << " bytes";
    } else if (d.old) {
        ASSERT_TRUE(fs::exists(d.file));
        EXPECT_EQ(read_file(d.file), *d.old);
    } else {
        EXPECT_FALSE(fs::exists(d.file));
    }
    if (d.as_user && d.old && !d.file.empty()) {
        struct stat after_stat {};
        ASSERT_EQ(stat(d.file.c_str(), &after_stat), 0);
        EXPECT_EQ(after_stat.st_ino, before_stat.st_ino) << "written in place, not replaced";
    }
    EXPECT_EQ(watched_entries(d), after_expected);
    EXPECT_TRUE(entries_of(tmp).empty()) << "a private file was left in TMPDIR";
    if (!d.hidden_prefix.empty()) fs::remove(d.file);
}

class DestinationKinds : public testing::TestWithParam<converter> {};

}  // namespace

namespace destinations {
// Names the program in the test's messages.
void PrintTo(const converter& c, std::ostream* os) { *os << c.program; }
}  // namespace destinations

namespace {

TEST_P(DestinationKinds, EachOutcomeLeavesTheDestinationWholeOrAsItWas) {
    const converter& c = GetParam();
    ASSERT_GT(destinations::reference_output(c).size(), static_cast<std::size_t>(size_limit));
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        {
            SCOPED_TRACE("success");
            check(c, k, outcome::success);
        }
        if (c.failing_args) {
            SCOPED_TRACE("failure: " + c.what_fails);
            check(c, k, outcome::failure);
        }
        {
            SCOPED_TRACE("failure: a file-size limit below the output's size");
            check(c, k, outcome::size_limit);
        }
    }
}

// With standard input, output or error closed, no file the program opens takes their
// number: the output holds what it always holds, never the program's messages.
TEST_P(DestinationKinds, ClosedStandardDescriptorsNeverBecomeTheOutput) {
    const converter& c = GetParam();
    const std::vector<std::vector<int>> closings = {{1}, {0, 1}, {0, 1, 2}, {2}, {0}};
    for (const std::vector<int>& closed : closings) {
        SCOPED_TRACE("closed: " + testing::PrintToString(closed));
        testsupport::temp_dir root;
        for (const auto& [name, bytes] : c.inputs) write_file(root.path / name, bytes);
        destinations::run_setup setup;
        setup.dir = root.path;
        setup.args = c.args("out" + c.ext);
        setup.closed = closed;
        setup.messages = root.path / "messages";
        EXPECT_EQ(destinations::wait_converter(destinations::start_converter(c.program, setup)), 0);
        EXPECT_TRUE(read_file(root.path / ("out" + c.ext)) == destinations::reference_output(c));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DestinationKinds, testing::ValuesIn(destinations::converters()),
                         [](const testing::TestParamInfo<converter>& p) { return p.param.program; });

}  // namespace
