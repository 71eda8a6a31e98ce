// The console: where the messages go (standard output, or standard error when
// standard output carries the picture; none but errors under -q) and its two
// forms. Files and pipes get the plain bytes: the row counter as "%3d" and three
// backspaces, the last line without a line end. On a terminal the counter is as
// wide as the image's row count and steps back over all it printed, and the last
// line ends with a line end. A switch value replaced by a default is noted on
// standard error either way.
#pragma once

#include <cstdint>

#include "common/diagnostics.h"

namespace tetrapal {

// Which form the console takes, decided once, when the program starts
// (console_start): the messages' stream is a terminal or not. `diag` is the
// program's one diagnostics record (its stream, -q, the state of an error text).
struct console {
    common::diagnostics* diag = nullptr;
    bool is_terminal = false;
};
console console_start(common::diagnostics& diag);

// The number of rows not yet loaded of a picture of `image_height` rows, written
// so that the next count overwrites it.
void print_row_counter(const console& con, int32_t count, int32_t image_height);

// Ends the last line of a run on a terminal.
void end_console_line(const console& con);

// Notes on standard error that the switch argument `arg` gave a number outside
// lo..hi (`read_as` says how the switch was read, or is empty) and `used` took its
// place.
void note_out_of_range(const console& con, const char* arg, const char* read_as, int64_t lo, int64_t hi,
                       int16_t used);

// Notes on standard error that the -w argument `arg` did not give its own
// weights, with `why`, and the weights now set.
void note_weights(const console& con, const char* arg, const char* why, int16_t red, int16_t green,
                  int16_t blue);

}  // namespace tetrapal
