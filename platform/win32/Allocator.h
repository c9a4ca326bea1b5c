// The C library's allocator, set once for the whole process: the game sets
// the mapping threshold at start-up and the GL back end keeps the heap top
// for the software renderer's frames, both through here.
#pragma once

namespace qplat {

// Blocks of this size and more (decoded pictures, an upload's texels) are
// mapped one by one and given back to the system whole when freed. It lies
// above every block a frame allocates (mapping one costs its page faults
// again at every use) and at the size of a 1024 x 1024 picture's top level.
constexpr int kMappedBlockBytes = 4 * 1024 * 1024;

// Fixes the mapping threshold at kMappedBlockBytes. Left to itself glibc
// raises it to the largest block freed so far and serves later ones from
// its heaps, where the holes they leave stay resident. False where it
// cannot be set.
bool FixLargeBlockMapping();

// Keeps up to `bytes` of free heap top for the next use instead of handing
// it back at once. Fixing the trim threshold stops glibc adapting the mapping
// threshold too, so that is fixed as well. False where they cannot be set.
bool KeepFreeHeapTop(int bytes);

} // namespace qplat
