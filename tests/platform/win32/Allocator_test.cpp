// The process's allocator settings, read back from glibc's own count of the
// blocks it has mapped.
#include "platform/win32/Allocator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>

namespace {

std::size_t MappedBytes() { return mallinfo2().hblkhd; }

// Seen from outside, so the compiler cannot drop a block that is freed at once.
void* volatile s_escaped = nullptr;

// A block of this size, written so that it is really there.
void* Touched(std::size_t bytes)
{
    void* p = std::malloc(bytes);
    if (p != nullptr)
        std::memset(p, 1, bytes);
    s_escaped = p;
    return p;
}

TEST(Allocator, LargeBlocksStayMappedAfterALargerOneIsFreed)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's and takes no settings";
#endif
    ASSERT_TRUE(qplat::FixLargeBlockMapping());
    // Left to adapt, freeing this would raise the bar to 16 MB and the next
    // block would come from the heap, its hole kept resident when freed.
    std::free(Touched(16u << 20));
    const std::size_t before = MappedBytes();
    void* picture = Touched(static_cast<std::size_t>(qplat::kMappedBlockBytes) + 4096);
    ASSERT_NE(picture, nullptr);
    EXPECT_GE(MappedBytes(), before + static_cast<std::size_t>(qplat::kMappedBlockBytes)) << "mapped on its own";
    std::free(picture);
    EXPECT_EQ(MappedBytes(), before) << "given back whole";

    // Below the bar a block comes from the heap, and keeping the heap top
    // leaves the bar where it is.
    ASSERT_TRUE(qplat::KeepFreeHeapTop(64 << 20));
    void* small = Touched(static_cast<std::size_t>(qplat::kMappedBlockBytes) / 2);
    EXPECT_EQ(MappedBytes(), before);
    std::free(small);
    std::free(Touched(16u << 20));
    void* again = Touched(static_cast<std::size_t>(qplat::kMappedBlockBytes) + 4096);
    EXPECT_GE(MappedBytes(), before + static_cast<std::size_t>(qplat::kMappedBlockBytes));
    std::free(again);
}

} // namespace
#endif
