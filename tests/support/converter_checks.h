// End-to-end checks that flatchar and linemend make alike, each run over the program's
// own names, input and messages: the help and version, the pipe forms, a destination
// replaced whole, a run stopped by a signal mid-write, and a destination that can no
// longer take the finished file.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// What a two-name converter is given and says in these checks.
struct converter_case {
    std::string program;
    std::string ext;                                         // of "in", "out", "link" and "target"
    std::string input;                                       // what "in" + ext holds
    std::string converted;                                   // the program's output for it
    std::function<std::string(const std::string& dest)> messages;  // of a successful run into `dest`
};

// The folder of the in-place runs: a.txt, b.txt and target.txt (reached through the link
// link.txt), unreadable.txt, readonly.txt, shut/c.txt (a folder that takes no new file),
// sticky/d.txt (the superuser's, in a sticky folder that keeps it from being renamed
// over) and the folder adir; every file holds `text`, and all but sticky/d.txt belong
// to the user the run drops to.
struct in_place_folder {
    std::map<std::string, std::string> files;
    std::function<void(const std::filesystem::path&)> prepare;
};
in_place_folder in_place_folder_of(const std::string& text);

// After an in-place run in that folder: every file has its mode still, and link.txt is
// still a link.
void expect_in_place_modes_kept(const std::filesystem::path& dir);

// --help and -h show `help`, --version `version_line`, on standard output with status 0,
// and nothing else is written.
void expect_opening_answered(const std::string& program, const std::string& help, const std::string& version_line);

// "-" reads standard input or writes standard output; for each of `inputs` the data then
// come out byte for byte as the file form ("in" + ext into "out" + ext) writes them, and
// the messages, `messages(in, out, file_form_messages)`, move to standard error whenever
// standard output carries the data.
void expect_pipe_forms_give_file_forms_bytes(
    const std::string& program, const std::string& ext, const std::vector<std::string>& inputs,
    const std::function<std::string(const std::string& in, const std::string& out, const std::string& file_form)>&
        messages);

// A destination that exists is replaced whole and keeps its permission bits; a link is
// written through; a device is written directly.
void expect_destination_replaced_whole(const converter_case& c);

// Stopped by SIGINT, SIGTERM or SIGHUP in the middle of writing (part of the input read
// from a FIFO and converted), the run leaves the old destination and no temporary file.
void expect_signal_mid_write_keeps_old_output(const converter_case& c);

// A destination that can no longer take the finished file (a folder now stands under its
// name) fails the run at its end with `status`, saying `out` (standard output of a run
// without -q) or `quiet_err` (standard error under -q), and leaves no temporary file.
void expect_vanished_destination_fails(const converter_case& c, int status, const std::string& out,
                                       const std::string& quiet_err);

}  // namespace testsupport
