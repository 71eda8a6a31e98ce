// Conversions between the launcher's UTF-8 and the system's UTF-16 (see wide_text.h).
#include "wide_text.h"

#include <new>

namespace winapi {

bool to_wide(const char* text, std::wstring& wide) {
    wide.clear();
    if (text == nullptr) return false;
    if (*text == '\0') return true;
    const int count = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (count <= 0) return false;
    try {
        wide.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), count) != count) return false;
    wide.pop_back();  // the zero, which the string keeps on its own
    return true;
}

int to_utf8(const wchar_t* wide, int count, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (wide == nullptr || count == 0 || size > 0x7FFFFFFFu) return 0;
    const int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, count, nullptr, 0, nullptr, nullptr);
    // With count -1 the zero is converted, and counted, too.
    const int length = count == -1 ? needed - 1 : needed;
    if (length <= 0 || static_cast<std::size_t>(length) + 1 > size) return 0;
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, count, buffer, needed, nullptr, nullptr) != needed) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[length] = '\0';
    return length;
}

bool to_utf8(const wchar_t* wide, std::string& text) {
    text.clear();
    if (wide == nullptr) return false;
    if (*wide == L'\0') return true;
    const int count = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return false;
    try {
        text.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, text.data(), count, nullptr, nullptr) != count)
        return false;
    text.pop_back();
    return true;
}

}  // namespace winapi
