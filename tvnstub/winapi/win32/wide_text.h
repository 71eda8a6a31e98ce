// The launcher's text is UTF-8 on Windows, whatever the system's ANSI code page: the
// shims convert each path once to UTF-16 for the system's wide calls, and each answer
// back to UTF-8, so that no character outside the ANSI code page becomes "?".
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace winapi {

// text (UTF-8, zero-terminated) as UTF-16 in wide; false when it is no valid UTF-8 or
// memory runs out.
bool to_wide(const char* text, std::wstring& wide);

// wide (count characters, or up to its zero when count is -1) as UTF-8 with its zero in
// buffer of size bytes: the length without the zero; 0 with an empty buffer (when size
// > 0) when it is no valid UTF-16 or does not fit.
int to_utf8(const wchar_t* wide, int count, char* buffer, std::size_t size);

// The same into a string; false when it is no valid UTF-16 or memory runs out.
bool to_utf8(const wchar_t* wide, std::string& text);

}  // namespace winapi
