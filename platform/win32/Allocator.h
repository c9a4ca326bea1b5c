// The C library's allocator, set once for the whole process: the game sets
// the mapping threshold at start-up through here. The free heap top is left
// to the C library's trimming: keeping 64 MB of it for the software
// renderer's frames cost 10 to 20 MB at a race's peak and saved no
// measurable page faults per frame (docs/platform-d3d9.md).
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
