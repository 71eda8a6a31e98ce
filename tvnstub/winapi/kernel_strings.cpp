// KERNEL's string calls, as on Windows: lstrcat and lstrcpy trust the caller's buffer;
// lstrcpyn is the bounded copy.
#include <cstdint>
#include <cstring>

#include "tvnstub/winapi/kernel.h"

namespace winapi {

LPSTR lstrcat(LPSTR destination, LPCSTR source) {
    if (destination == nullptr || source == nullptr) return destination;
    std::strcat(destination, source);
    return destination;
}

int16_t lstrlen(LPCSTR text) {
    if (text == nullptr) return 0;
    std::size_t n = std::strlen(text);
    // A string of 40000 characters gives 32767; a plain cast would turn its length negative.
    return n > INT16_MAX ? INT16_MAX : static_cast<int16_t>(n);
}

LPSTR lstrcpy(LPSTR destination, LPCSTR source) {
    if (destination == nullptr || source == nullptr) return destination;
    // The + 1 takes the terminating zero along, and memmove allows the two strings to overlap.
    std::memmove(destination, source, std::strlen(source) + 1);
    return destination;
}

LPSTR lstrcpyn(LPSTR destination, LPCSTR source, int16_t size) {
    if (destination == nullptr || source == nullptr || size <= 0) return destination;
    // One byte is kept for the zero: with size 4, "ABCDEF" becomes "ABC", and size 1 gives an
    // empty string.
    auto limit = static_cast<std::size_t>(size - 1);
    std::size_t n = 0;
    while (n < limit && source[n] != '\0') ++n;
    std::memmove(destination, source, n);
    destination[n] = '\0';
    return destination;
}

}  // namespace winapi
