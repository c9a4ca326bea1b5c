// Image files of every format the texture loader reads, as outside data.
#include "platform/d3d9/ImageDecode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return qplat::FuzzDecodeImage(data, size);
}
