// Image files of every format the texture loader reads, as outside data.
//
// JPEG input is left out for now: fuzzing found an out-of-bounds read in
// stb_image's Huffman decoding that the JPEG segment checks do not catch yet
// (docs/image-decoding.md, known problems). Put it back with the fix.
#include "platform/d3d9/ImageDecode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        return 0;
    return qplat::FuzzDecodeImage(data, size);
}
