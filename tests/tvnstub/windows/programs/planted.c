/* A DLL planted beside the launcher, under the name of a system DLL (version.dll or
   lz32.dll): when any process loads it, it writes the file "<its own path>.ran". It
   exports the calls the launcher takes from both DLLs, each failing, so that a launcher
   that imports them still starts with it. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH + 8] = {0};
        const DWORD length = GetModuleFileNameA(instance, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            lstrcatA(path, ".ran");
            HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
        }
    }
    return TRUE;
}

__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR path, DWORD* handle) {
    (void)path;
    (void)handle;
    return 0;
}
__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR path, DWORD* handle) {
    (void)path;
    (void)handle;
    return 0;
}
__declspec(dllexport) BOOL WINAPI GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID block) {
    (void)path;
    (void)handle;
    (void)size;
    (void)block;
    return FALSE;
}
__declspec(dllexport) BOOL WINAPI GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, LPVOID block) {
    (void)path;
    (void)handle;
    (void)size;
    (void)block;
    return FALSE;
}
__declspec(dllexport) BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR path, LPVOID* value, PUINT length) {
    (void)block;
    (void)path;
    (void)value;
    (void)length;
    return FALSE;
}
__declspec(dllexport) BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR path, LPVOID* value, PUINT length) {
    (void)block;
    (void)path;
    (void)value;
    (void)length;
    return FALSE;
}
__declspec(dllexport) INT WINAPI LZInit(INT file) {
    (void)file;
    return -5;
}
__declspec(dllexport) LONG WINAPI LZCopy(INT source, INT destination) {
    (void)source;
    (void)destination;
    return -1;
}
__declspec(dllexport) void WINAPI LZClose(INT file) { (void)file; }
