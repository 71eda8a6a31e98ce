// The system DLLs that Windows does not always take from System32 (version.dll and
// lz32.dll are no known DLLs): the launcher loads them itself, by their full System32
// path, so that a DLL of the same name beside the launcher (a file planted in a
// downloads folder) is never loaded in its place.
#pragma once

#include <windows.h>

namespace winapi {

// The library of that name in the system folder (System32), loaded on first use and kept
// for the run; null when it cannot be had.
HMODULE system_library(const wchar_t* name);

// A function of that system library, as a pointer of the type Function (decltype of the
// function declared by the system's header); null when the library or the function is
// missing. Each caller keeps its pointer in a local constant, so each is looked up once.
template <typename Function>
Function system_function(const wchar_t* library, const char* name) {
    const HMODULE module = system_library(library);
    if (module == nullptr) return nullptr;
    // Through the generic function pointer type, which any function pointer converts to.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// The first thing the launcher does: later loads of DLLs by name, its own and those the
// system's DLLs make for it, search System32 only. Without the call (an old Windows 7),
// system_library's full paths still hold for the launcher's own loads.
void restrict_dll_search();

}  // namespace winapi
