// End-to-end checks that flatchar and linemend make alike, run over each one's own names,
// input and messages.
#include "support/converter_checks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "support/faults.h"
#include "support/run_program.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// One row of the in-place table: a name relative to the run folder and the permission bits the
// file starts with and must end with. The mode holds only the low nine bits, since the check masks
// with 0777.
struct file_mode {
    const char* name;
    unsigned mode;
};
// Shared by the set-up and the check, so a new row is created, given its mode and verified without
// other changes. A row in a further folder also needs that folder's mode considered in the set-up.
constexpr file_mode in_place_modes[] = {{"a.txt", 0640},        {"b.txt", 0604},        {"target.txt", 0600},
                                        {"unreadable.txt", 0200}, {"readonly.txt", 0444}, {"shut/c.txt", 0666},
                                        {"sticky/d.txt", 0666}};

}  // namespace

// Gives each file of the table the same text and leaves the rest to prepare, which captures
// nothing and so may outlive this call.
in_place_folder in_place_folder_of(const std::string& text) {
    in_place_folder f;
    for (const file_mode& m : in_place_modes) f.files[m.name] = text;
    f.prepare = [](const fs::path& d) {
        fs::create_symlink("target.txt", d / "link.txt");
        fs::create_directory(d / "adir");
        for (const file_mode& m : in_place_modes) {
            // sticky/d.txt stays the superuser's: a sticky folder keeps it from being renamed over.
            const bool theirs = std::string(m.name) != "sticky/d.txt";
            // Only the superuser may give files away, so an ordinary user's run keeps its own.
            // FAIL returns from this lambda alone, leaving the later steps undone.
            if (geteuid() == 0 && theirs && chown((d / m.name).c_str(), 65534, 65534) != 0) FAIL() << m.name;
            fs::permissions(d / m.name, fs::perms(m.mode));
        }
        // The folder modes come last, after the link and adir have been made. For an ordinary user
        // 0555 allows no new name in shut, though c.txt itself is 0666; in sticky, 01777 lets
        // anyone add files but only an owner or the superuser replace them.
        fs::permissions(d, fs::perms::all);
        fs::permissions(d / "shut", fs::perms(0555));
        fs::permissions(d / "sticky", fs::perms(01777));
    };
    return f;
}

// Stat needs no read permission on the file, so the 0200 row is checked like the others. If it
// fails, the zeroed st gives mode 0, which no row has.
void expect_in_place_modes_kept(const fs::path& dir) {
    for (const file_mode& m : in_place_modes) {
        struct stat st {};
        EXPECT_EQ(stat((dir / m.name).c_str(), &st), 0) << m.name;
        EXPECT_EQ(st.st_mode & 0777, m.mode) << m.name;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
}

void expect_opening_answered(const std::string& program, const std::string& help, const std::string& version_line) {
    // The pairs hold references to the caller's strings, not copies.
    const std::pair<const char*, const std::string&> cases[] = {
        {"--help", help}, {"-h", help}, {"--version", version_line}};
    for (const auto& [arg, out] : cases) {
        auto r = run_program(program, {.args = {arg}});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(r.out, out) << arg;
        EXPECT_EQ(r.err, "") << arg;
        EXPECT_TRUE(r.files.empty()) << arg;
    }
}

// Converts each input from file to file first, then compares the three forms using "-" with that
// run. The messages callback derives the expected text from the file form's standard output.
void expect_pipe_forms_give_file_forms_bytes(
    const std::string& program, const std::string& ext, const std::vector<std::string>& inputs,
    const std::function<std::string(const std::string& in, const std::string& out, const std::string& file_form)>&
        messages) {
    const std::string in = "in" + ext;
    const std::string out = "out" + ext;
    const std::pair<std::string, std::string> forms[] = {{"-", "-"}, {"-", out}, {in, "-"}};
    for (const std::string& input : inputs) {
        auto file = run_program(program, {.args = {in, out}, .files = {{in, input}}});
        ASSERT_EQ(file.status, 0);
        for (const auto& [from, to] : forms) {
            SCOPED_TRACE(from + " " + to + ", " + std::to_string(input.size()) + " bytes");
            const bool from_pipe = from == "-", to_pipe = to == "-";
            auto r = run_program(program, {.args = {from, to},
                                           .files = {{in, input}},
                                           .stdin_bytes = from_pipe ? input : ""});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(to_pipe ? r.out : r.files[out], file.files[out]);
            // With the bitmap of bytes on standard output, the messages must be on standard error
            // instead.
            EXPECT_EQ(to_pipe ? r.err : r.out, messages(from, to, file.out));
            if (!to_pipe) {
                EXPECT_EQ(r.err, "");
            }
            // Indexing files with a missing name yields an empty string, so for an empty input
            // only this count tells an empty output from none.
            EXPECT_EQ(r.files.count(out), to_pipe ? 0u : 1u);
        }
    }
}

void expect_destination_replaced_whole(const converter_case& c) {
    const std::string in = "in" + c.ext;
    const std::string out = "out" + c.ext;
    const std::string link = "link" + c.ext;
    const std::string target = "target" + c.ext;
    auto prepare = [&](const fs::path& d) {
        fs::permissions(d / out, fs::perms(0640));
        fs::create_symlink(target, d / link);
    };
    // Long enough that a shorter result written over it without truncation would leave a tail of
    // z's.
    const std::string old(50000, 'z');
    for (const std::string& dest : {out, link, std::string("/dev/null")}) {
        // The folder is kept because modes and the link are examined after the run; it is removed
        // by hand at the end of the loop body.
        auto r = run_program(c.program, {.args = {in, dest},
                                         .files = {{in, c.input}, {out, old}, {target, old}},
                                         .prepare = prepare, .keep_dir = true});
        EXPECT_EQ(r.status, 0) << dest;
        EXPECT_EQ(r.out, c.messages(dest)) << dest;
        // Starts from nothing changed, which is what /dev/null must give; writing through the link
        // changes target, not out.
        std::map<std::string, std::string> expected = {{in, c.input}, {out, old}, {target, old}};
        if (dest == out) expected[out] = c.converted;
        if (dest == link) expected[target] = c.converted;
        EXPECT_EQ(r.files, expected) << dest;
        struct stat st {};
        EXPECT_EQ(stat((r.dir / out).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << dest;
        EXPECT_TRUE(fs::is_symlink(r.dir / link)) << dest;
        fs::remove_all(r.dir);
    }
}

void expect_signal_mid_write_keeps_old_output(const converter_case& c) {
    const std::string out = "out" + c.ext;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        bool reached = false;
        auto r = run_mid_write(c.program, {"in.fifo", out}, {{out, "old output"}},
                               [sig](pid_t pid, const fs::path&) { kill(pid, sig); }, reached);
        EXPECT_TRUE(reached) << sig << ": the temporary output held the converted bytes";
        // For example, SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(r.files, (std::map<std::string, std::string>{{out, "old output"}})) << sig;
    }
}

void expect_vanished_destination_fails(const converter_case& c, int status, const std::string& out,
                                       const std::string& quiet_err) {
    const std::string dest = "out" + c.ext;
    for (bool quiet : {false, true}) {
        bool reached = false;
        std::vector<std::string> args = {"in.fifo", dest};
        if (quiet) args.insert(args.begin(), "-q");
        auto r = run_mid_write(
            c.program, args, {{dest, "old output"}},
            [&dest](pid_t, const fs::path& d) {
                // The old file must go first to free its name. A plain file cannot be renamed over
                // a folder, so finishing the output fails.
                fs::remove(d / dest);
                fs::create_directory(d / dest);
            },
            reached);
        EXPECT_TRUE(reached) << quiet;
        EXPECT_EQ(r.status, status) << quiet;
        EXPECT_EQ(r.out, quiet ? "" : out);
        EXPECT_EQ(r.err, quiet ? quiet_err : "");
        // The old output was removed and a folder now has its name, so an entry here would be a
        // leftover.
        EXPECT_TRUE(r.files.empty()) << "no temporary file";
    }
}

}  // namespace testsupport
