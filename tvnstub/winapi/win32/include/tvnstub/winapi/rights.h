// Rights to install on Windows (win32/elevation_shim.cpp). A launcher started by a user
// without administrator rights (every user under UAC, as the manifest asks for nothing
// more) cannot write the Windows directory. Only when an installation is due and the
// Windows directory refuses a new file for lack of rights does the launcher start itself
// again through ShellExecuteEx with the verb "runas" (the system asks the user), with the
// same command line after a marker argument, waits for that copy and ends with its
// status. The copy, seeing the marker (or holding the rights already), never asks again:
// a folder that refuses it too leads to the "Can't run" box, not to a loop.
#pragma once

#include <cstdint>

#include "tvnstub/winapi/kernel.h"

namespace winapi {

enum : int16_t {
    rights_held = 0,      // this run installs itself
    rights_handed = 1,    // a copy with administrator rights ran; its status is the run's
    rights_declined = 2,  // the copy could not be started (the user said no)
};

// The first argument of the copy with administrator rights.
inline constexpr wchar_t elevated_marker[] = L"/tvnstub:elevated";

// Whether the folder of file (UTF-8) takes this run's new files; when it refuses them
// with "access denied" and this run is neither elevated nor the elevated copy, runs the
// copy, waits for it and sets *status to 0 when it answered 0, else 1.
int16_t hand_to_elevated_copy(LPCSTR file, int16_t* status);

}  // namespace winapi
