#include "base/ProcessMemory.h"

// Included first for what it defines: __GLIBC__ comes from the C library's headers.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace ProcessMemory {

bool keepFreedMemoryAtHand()
{
#if defined(__GLIBC__)
    // Setting either turns off glibc's own sliding of the large-block
    // threshold, so both are set: a list's row arrays (about a megabyte)
    // then stay on the heap instead of being mapped and unmapped each fill.
    return ::mallopt(M_TOP_PAD, kKeptReserve) == 1 && ::mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom) == 1;
#else
    return false;
#endif
}

} // namespace ProcessMemory
