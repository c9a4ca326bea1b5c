#include "platform/win32/Allocator.h"

// Any C library header defines __GLIBC__; without one the test below is
// always false.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qplat {

bool FixLargeBlockMapping()
{
#ifdef __GLIBC__
    return mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes) != 0;
#else
    return false;
#endif
}

bool KeepFreeHeapTop(int bytes)
{
#ifdef __GLIBC__
    return FixLargeBlockMapping() && mallopt(M_TRIM_THRESHOLD, bytes) != 0;
#else
    (void)bytes;
    return false;
#endif
}

} // namespace qplat
