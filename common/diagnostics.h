// Where a converter's messages go: its own texts on standard output (or standard error
// when standard output carries the data), and under -q only its errors, on standard
// error, each followed by one line "PROGRAM: NAME: REASON" that a script can read.
//
// A driver fills one record at start and passes it to every function that prints:
//     common::diagnostics d{"flatchar"};
//     d.quiet = asked for -q;
//     if (data on standard output) d.messages = stderr;
//     common::say(d, "\n\nConverting %s...", name);            // banner, progress, report
//     common::say_error(d, "\n\nERROR:  Unable to open %s", name);  // an error's own text
//     common::error_line(d, path, std::strerror(errno));      // its line for scripts (-q)
//     common::note(d, path, "input looks like UTF-8, not code page 437");
#pragma once

#include <cstdio>

namespace common {

struct diagnostics {
    const char* program;              // starts every line for scripts: "flatchar"
    bool quiet = false;               // -q: no banner, progress or report
    std::FILE* messages = stdout;     // the program's own texts, errors included without -q
    bool error_unended = false;       // an error text on standard error lacks its line feed
};

// Banner, progress and report: printed to d.messages unless quiet.
[[gnu::format(printf, 2, 3)]] void say(diagnostics& d, const char* format, ...);

// An error's own text: to d.messages, or under quiet to standard error without the line
// feeds it starts with (there is no banner or progress there to set it apart from),
// unless it goes on from an error text said before and not yet ended.
[[gnu::format(printf, 2, 3)]] void say_error(diagnostics& d, const char* format, ...);

// Under quiet, the line "PROGRAM: NAME: REASON" on standard error, after the error text
// said before it (ended first if it has no line feed of its own). `name` is the path
// exactly as given; `reason` the system's text (strerror) or the program's own. Without
// quiet, nothing: standard output alone tells the error, as it always has.
void error_line(diagnostics& d, const char* name, const char* reason);

// The same for an error that concerns no file: "PROGRAM: REASON".
void error_line(diagnostics& d, const char* reason);

// A note on standard error, quiet or not: "PROGRAM: NAME: TEXT".
void note(diagnostics& d, const char* name, const char* text);

}  // namespace common
