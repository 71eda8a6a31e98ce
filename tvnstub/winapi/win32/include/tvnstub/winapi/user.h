// USER on Win32: message boxes and cursors are the real user32 calls.
#pragma once

#include "tvnstub/winapi/kernel.h"
