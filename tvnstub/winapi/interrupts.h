// Interruptions of the launcher from outside (the signals of this system that end a
// process, and that a program may catch), held back while an installation changes the
// Windows directory, so that the installation is whole or absent. Not a Windows call:
// a Windows program without a window has nothing of the kind, and there these do nothing.
#pragma once

namespace winapi {

// From here on, every such interruption waits instead of ending the process.
void hold_interruptions();

// The number of an interruption that is waiting, or 0 when none is.
int pending_interruption();

// Lets interruptions through again: one that has been waiting ends the process now, as
// it would have when it came.
void release_interruptions();

}  // namespace winapi
