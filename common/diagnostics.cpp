// The converters' messages: their own texts, errors under -q, lines for scripts, notes.
#include "common/diagnostics.h"

#include <cstdarg>
#include <string>

namespace common {

namespace {

[[gnu::format(printf, 1, 0)]] std::string formatted(const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (size <= 0) return std::string();
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Ends an error text left without its line feed, so that the next line starts clean.
void end_error_text(diagnostics& d) {
    if (d.error_unended) std::fputc('\n', stderr);
    d.error_unended = false;
}

}  // namespace

void say(diagnostics& d, const char* format, ...) {
    if (d.quiet) return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(d.messages, format, args);
    va_end(args);
}

void say_error(diagnostics& d, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    if (!d.quiet) {
        std::vfprintf(d.messages, format, args);
        va_end(args);
        return;
    }
    const std::string text = formatted(format, args);
    va_end(args);
    // A text that goes on from one left without its line feed keeps its own line feeds.
    const std::string::size_type start = d.error_unended ? 0 : text.find_first_not_of('\n');
    if (start == std::string::npos || start >= text.size()) return;
    std::fputs(text.c_str() + start, stderr);
    d.error_unended = text.back() != '\n';
}

void error_line(diagnostics& d, const char* name, const char* reason) {
    if (!d.quiet) return;
    end_error_text(d);
    std::fprintf(stderr, "%s: %s: %s\n", d.program, name, reason);
}

void error_line(diagnostics& d, const char* reason) {
    if (!d.quiet) return;
    end_error_text(d);
    std::fprintf(stderr, "%s: %s\n", d.program, reason);
}

void note(diagnostics& d, const char* name, const char* text) {
    end_error_text(d);
    std::fflush(d.messages);
    std::fprintf(stderr, "%s: %s: %s\n", d.program, name, text);
}

}  // namespace common
