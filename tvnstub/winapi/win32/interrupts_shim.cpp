// Interruptions on Win32: a program without a window or console receives none that it
// could hold back (it is ended by TerminateProcess alone), so there is nothing to do.
#include "tvnstub/winapi/interrupts.h"

namespace winapi {

void hold_interruptions() {}
int pending_interruption() { return 0; }
void release_interruptions() {}

}  // namespace winapi
