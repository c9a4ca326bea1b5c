#include "ArcadePictures.h"

#include "ArcadePictureCells.h"
#include "ScenePictures.h"

#include "game/scenes/ArcadeStoryTables.h"
#include "tools/imagelib/ImageWriter.h"

namespace sample {

bool WriteArcadePack(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                     std::string* error)
{
    const std::filesystem::path work = stage / kArcadeFolder;
    const std::filesystem::path out = data / kArcadeFolder;
    if (!MakePackFolders(work, out, error))
        return false;
    std::vector<std::string> names;
    unsigned n = 0;
    for (const ArcadePictureLayout& l : ArcadePictureInventory()) {
        const auto px = CellPicture(l.width, l.height, l.cells, PictureColour(n++), PictureStem(l.name.c_str()));
        if (!WritePictureFile(work / l.name, qimg::EncodeDds(D3DFMT_DXT1, l.width, l.height, px.data()), error))
            return false;
        names.push_back(l.name);
    }
    if (!pack(work, names, kArcadePackTag, out / kArcadePackName)) {
        *error = "cannot pack the arcade story pictures";
        return false;
    }
    return true;
}

} // namespace sample
