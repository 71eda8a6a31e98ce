// LZEXPAND on Win32: the real lz32 calls.
#pragma once

#include "tvnstub/winapi/kernel.h"

// After windows.h, which it builds on.
#include <lzexpand.h>

namespace winapi {

using ::LZClose;
using ::LZCopy;
using ::LZInit;

}  // namespace winapi
