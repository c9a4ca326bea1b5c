// The text X parser and the converter's model writer over arbitrary text:
// a file is refused or parsed whole, and a parsed tree either writes a whole
// model image or fails with a reason.
#include "FuzzQuiet.h"
#include "engine/model/XFileConverter.h"
#include "engine/model/XModel.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 18))
        return 0;
    static const bool quiet = (SilenceMessageBoxes(), true);
    (void)quiet;
    CXFileConverter converter;
    if (!converter.LoadMemory(data, static_cast<std::uint32_t>(size)))
        return 0;
    CqenXModel tree;
    if (!converter.ParseLoaded(&tree)) {
        if (tree.GetNodeCount() != 0 || converter.GetErrorText().empty())
            std::abort();
        return 0;
    }
    std::string image;
    if (converter.WriteMdl(image, tree)) {
        if (image.size() < 23)
            std::abort();
    } else if (!image.empty() || converter.GetErrorText().empty()) {
        std::abort();
    }
    return 0;
}
