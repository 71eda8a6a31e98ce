// The console's plain and terminal forms.
#include "tetrapal/run/console.h"

#include <unistd.h>

#include <cstdio>

namespace tetrapal {

console console_start()
{
    return console{isatty(STDOUT_FILENO) != 0};
}

void print_row_counter(const console& con, int32_t count, int32_t image_height)
{
    if (!con.is_terminal) {
        std::printf("%3d\b\b\b", count);
        return;
    }
    // Three places, or as many as the row count has: a count of fewer digits then
    // covers every digit of the one before it.
    int width = 3;
    for (int32_t rows = image_height; rows >= 1000; rows /= 10) ++width;
    const int shown = std::printf("%*d", width, count);
    for (int i = 0; i < shown; ++i) std::putchar('\b');
}

void end_console_line(const console& con)
{
    if (con.is_terminal) std::printf("\n");
}

void note_out_of_range(const console& con, const char* arg, int64_t lo, int64_t hi, int16_t used)
{
    if (!con.is_terminal) return;
    std::fprintf(stderr, "%s is outside %lld..%lld; using %d\n", arg, static_cast<long long>(lo),
                 static_cast<long long>(hi), used);
}

void note_weights(const console& con, const char* arg, const char* why, int16_t red, int16_t green,
                  int16_t blue)
{
    if (!con.is_terminal) return;
    std::fprintf(stderr, "%s %s; using %d%d%d\n", arg, why, red, green, blue);
}

}  // namespace tetrapal
