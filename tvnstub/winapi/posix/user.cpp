// USER's message boxes on standard error, answered from standard input, and the cursor.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "formats/ascii_case.h"
#include "tvnstub/winapi/user.h"

namespace winapi {

using formats::ascii_lower;

namespace {

// Shows message boxes as text on standard error and takes their answers from standard input, while
// the cursor is just a remembered handle. A box with a choice passes each line from read_line
// through trimmed_lower until one is understood. SetCursor swaps the handle held in
// current_cursor, and nothing is drawn.
constexpr HCURSOR arrow_cursor = 1;
constexpr HCURSOR wait_cursor = 2;

HCURSOR current_cursor = arrow_cursor;

// Reads one line from standard input byte by byte (nothing beyond it is taken); false at
// the end of the input before any byte.
bool read_line(std::string& line) {
    line.clear();
    for (;;) {
        char c;
        ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the line just as the end of input does. Bytes already gathered still
        // count, so a last line without a newline is answered first.
        if (n <= 0) return !line.empty();
        if (c == '\n') return true;
        line += c;
    }
}

std::string trimmed_lower(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t\r");
    // For blank text begin is npos, and substr would throw; the empty result then counts as OK.
    if (begin == std::string::npos) return {};
    std::size_t end = text.find_last_not_of(" \t\r");
    std::string out = text.substr(begin, end - begin + 1);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace

int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    (void)owner;
    std::fprintf(stderr, "[%s]\n%s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::string line;
    // The low four bits choose the buttons: MB_OKCANCEL with MB_ICONSTOP is 0x0011, which masks to
    // 1.
    if ((style & 0x000F) == MB_OKCANCEL) {
        for (;;) {
            std::fprintf(stderr, "OK or Cancel? ");
            std::fflush(stderr);
            // Without this exit a closed input would prompt forever.
            if (!read_line(line)) return IDCANCEL;
            std::string answer = trimmed_lower(line);
            if (answer.empty() || answer == "ok" || answer == "o") return IDOK;
            if (answer == "cancel" || answer == "c") return IDCANCEL;
        }
    }
    if (isatty(0) == 1) {
        std::fprintf(stderr, "Press Enter ");
        std::fflush(stderr);
        read_line(line);
    }
    std::fflush(stderr);
    return IDOK;
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR cursor_name) {
    if (instance != 0) return 0;
    // The names are numbers carried in a pointer, so they are compared as pointers and not read as
    // text.
    if (cursor_name == IDC_WAIT) return wait_cursor;
    if (cursor_name == IDC_ARROW) return arrow_cursor;
    return 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = current_cursor;
    current_cursor = cursor;
    return previous;
}

}  // namespace winapi
