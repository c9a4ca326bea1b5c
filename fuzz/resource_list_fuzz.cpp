// The .grc list reader and the .sce scene reader over arbitrary bytes. The
// first byte picks the reader and the load-assets flag; records reach a
// hook that only counts them, so no asset is looked for on the disk.
#include "FuzzQuiet.h"
#include "FuzzFile.h"

#include "engine/app/ResourceController.h"
#include "engine/app/SceneData.h"
#include "platform/win32/File.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class CountingController : public CResourceController {
public:
    int LoadUserResource(CqenPackFile*, const char* name, int) override
    {
        // Every name handed on is a string inside its record.
        if (std::strlen(name) >= kRecordSize)
            std::abort();
        ++count;
        return 1;
    }
    std::uint32_t count = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    static const bool quiet = (SilenceMessageBoxes(), true);
    (void)quiet;
    const bool scene = (data[0] & 1) != 0;
    static ScratchRemover grc{FuzzScratchPath(".grc")};
    static ScratchRemover sce{FuzzScratchPath(".sce")};
    const std::string& path = scene ? sce.path : grc.path;
    if (!WriteScratch(path, data + 1, size - 1))
        return 0;
    const std::string enginePath = qplat::ToEnginePath(path);
    if (scene) {
        CSceneData s;
        if (s.Read(enginePath.c_str()) && s.GetName() != nullptr &&
            std::strlen(s.GetName()) + 1 > static_cast<std::size_t>(s.GetBufferSize()))
            std::abort();
        return 0;
    }
    // Records are tested as names only: every asset and file kind fails to
    // load (no device, no such file), which ends the list early.
    CountingController c;
    const int ok = c.Load(enginePath.c_str(), (data[0] >> 1) & 1);
    if (ok && c.GetName() == nullptr)
        std::abort();
    return 0;
}
