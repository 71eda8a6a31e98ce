// LZEXPAND's calls through lz32.dll taken from System32 (see system_library.h).
#include "tvnstub/winapi/lzexpand.h"

#include "system_library.h"

namespace winapi {

namespace {

// lz32's calls as its header declares them.
using lz_init = INT(WINAPI*)(INT);
using lz_copy = LONG(WINAPI*)(INT, INT);
using lz_close = void(WINAPI*)(INT);

}  // namespace

HFILE LZInit(HFILE file) {
    static const auto call = system_function<lz_init>(L"lz32.dll", "LZInit");
    return call != nullptr ? call(file) : LZERROR_GLOBALLOC;
}

LONG LZCopy(HFILE source, HFILE destination) {
    static const auto call = system_function<lz_copy>(L"lz32.dll", "LZCopy");
    return call != nullptr ? call(source, destination) : LZERROR_BADINHANDLE;
}

void LZClose(HFILE file) {
    static const auto call = system_function<lz_close>(L"lz32.dll", "LZClose");
    if (call != nullptr) call(file);
}

}  // namespace winapi
