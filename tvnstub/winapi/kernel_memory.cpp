// KERNEL's local memory: fixed blocks from the run-time heap.
#include <cstdlib>

#include "tvnstub/winapi/kernel.h"

namespace winapi {

HLOCAL LocalAlloc(UINT flags, UINT size) {
    // A block of 0 bytes is still a distinct block.
    std::size_t bytes = size == 0 ? 1 : size;
    if ((flags & LMEM_ZEROINIT) != 0) return std::calloc(1, bytes);
    return std::malloc(bytes);
}

HLOCAL LocalFree(HLOCAL block) {
    std::free(block);
    return nullptr;
}

}  // namespace winapi
