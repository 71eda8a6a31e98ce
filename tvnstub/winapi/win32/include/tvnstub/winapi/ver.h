// VER on Win32: the real version.dll calls read the tool's VERSIONINFO resource.
#pragma once


#include "tvnstub/winapi/kernel.h"

// After windows.h, which it builds on.
#include <winver.h>
