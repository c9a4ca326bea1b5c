// The effect text parser over arbitrary bytes: it must end, stay inside the
// text and either refuse it or describe what it declares.
#include "platform/d3d9/D3DX9Effect.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::string error;
    std::vector<ID3DXEffect::ParameterInfo> params;
    std::vector<std::string> techniques;
    const bool ok = qplat::ParseEffectText(data, size, &error, &params, &techniques);
    if (ok == !error.empty())
        std::abort(); // a refusal always says why, an acceptance never does
    if (ok && techniques.empty())
        std::abort(); // a well-formed effect has a technique
    for (const auto& p : params)
        if (p.type != "sampler" && p.type != "texture" && p.defaults.empty())
            std::abort();
    return 0;
}
