// Rights to install. Where a folder refuses the user's new files only for lack of rights,
// and the system can run a program again with more rights at the user's word (Windows:
// administrator rights, asked for by the system), the launcher hands its installation to
// such a copy of itself. POSIX has no such step: a launcher is never run again with more
// rights than its user gave it, and every installation is its own.
#pragma once

#include <cstdint>

#include "tvnstub/winapi/kernel.h"

namespace winapi {

// The answers of hand_to_elevated_copy.
enum : int16_t {
    rights_held = 0,      // this run installs itself
    rights_handed = 1,    // a copy with more rights ran; its status is the run's
    rights_declined = 2,  // the copy could not be started (the user said no)
};

// Whether the folder of file takes this run's new files; when it does not for lack of
// rights, runs this program again with more rights and the same command line, waits for
// it and sets *status to its exit status (0 or 1). POSIX: always rights_held.
inline int16_t hand_to_elevated_copy(LPCSTR file, int16_t* status) {
    (void)file;
    (void)status;
    return rights_held;
}

}  // namespace winapi
