// Bounds on what the image code decodes and allocates, so that a file's
// header can never make it ask for more memory than a real texture needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qplat {

// Largest side of an image or texture we accept.
constexpr std::uint32_t kMaxImageDimension = 8192;
// Largest number of texels in one image (64 MiB as 32-bit ARGB).
constexpr std::uint64_t kMaxImagePixels = std::uint64_t(4096) * 4096;
// Largest single block the decoders may allocate.
constexpr std::size_t kMaxImageAllocation = std::size_t(256) << 20;

// Notes a request for an allocation of this many bytes; false when it is
// above kMaxImageAllocation (the caller then fails instead of allocating).
bool NoteImageAllocation(std::size_t bytes);

// Test seam: the largest request noted on this thread since the last reset.
std::size_t ImageAllocationPeak();
void ResetImageAllocationPeak();

// Resizes a vector through NoteImageAllocation; false (and unchanged) when
// the size is refused or memory runs out.
template <class T>
bool ResizeImageBuffer(std::vector<T>& v, std::size_t count) {
    if (count > kMaxImageAllocation / sizeof(T) || !NoteImageAllocation(count * sizeof(T))) {
        return false;
    }
    try {
        v.resize(count);
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace qplat
