// The console's plain and terminal forms, over the program's diagnostics.
#include "tetrapal/run/console.h"

#include <unistd.h>

#include <cstdio>

namespace tetrapal {

console console_start(common::diagnostics& diag)
{
    return console{&diag, isatty(fileno(diag.messages)) != 0};
}

void print_row_counter(const console& con, int32_t count, int32_t image_height)
{
    if (con.diag == nullptr || con.diag->quiet) return;
    if (!con.is_terminal) {
        common::say(*con.diag, "%3d\b\b\b", count);
        return;
    }
    // Three places, or as many as the row count has: a count of fewer digits then
    // covers every digit of the one before it.
    int width = 3;
    for (int32_t rows = image_height; rows >= 1000; rows /= 10) ++width;
    const int shown = std::fprintf(con.diag->messages, "%*d", width, count);
    for (int i = 0; i < shown; ++i) std::fputc('\b', con.diag->messages);
}

void end_console_line(const console& con)
{
    if (con.is_terminal && con.diag != nullptr) common::say(*con.diag, "\n");
}

void note_out_of_range(const console& con, const char* arg, const char* read_as, int64_t lo, int64_t hi,
                       int16_t used)
{
    if (con.diag != nullptr) std::fflush(con.diag->messages);
    std::fprintf(stderr, "%s%s is outside %lld..%lld; using %d\n", arg, read_as, static_cast<long long>(lo),
                 static_cast<long long>(hi), used);
}

void note_weights(const console& con, const char* arg, const char* why, int16_t red, int16_t green,
                  int16_t blue)
{
    if (con.diag != nullptr) std::fflush(con.diag->messages);
    std::fprintf(stderr, "%s %s; using %d%d%d\n", arg, why, red, green, blue);
}

}  // namespace tetrapal
