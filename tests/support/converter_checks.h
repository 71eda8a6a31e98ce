// End-to-end checks that flatchar and linemend make alike, each run over the program's
// own names, input and messages: a destination replaced whole, a run stopped by a signal
// mid-write, and a destination that can no longer take the finished file.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// What a two-name converter is given and says in these checks.
struct converter_case {
    std::string program;
    std::string ext;                                         // of "in", "out", "link" and "target"
    std::string input;                                       // what "in" + ext holds
    std::string converted;                                   // the program's output for it
    std::function<std::string(const std::string& dest)> messages;  // of a successful run into `dest`
};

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
