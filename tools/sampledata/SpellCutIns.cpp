#include "SpellCutIns.h"

#include "Pictures.h"
#include "ScenePictures.h"

#include "game/app/SceneAssets.h"
#include "game/race/RaceTypes.h"
#include "platform/win32/File.h"

#include <vector>

namespace sample {

namespace {

// Darker than the characters' model colours: the white label must read on
// the whole screen.
constexpr D3DCOLOR kCutInColours[kCharacterCount] = {0xFF802020, 0xFF204880, 0xFF206868,
                                                     0xFF602878, 0xFF805010, 0xFF286828};

} // namespace

std::string CutInPictureName(int character)
{
    return std::string("image_cutin_") + kCharacterStems[character] + ".dds";
}

bool WriteConsolePack(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                      std::string* error)
{
    const std::filesystem::path work = stage / "Console";
    const std::filesystem::path out = data / "Console";
    if (!MakePackFolders(work, out, error))
        return false;
    std::vector<std::string> names;
    for (int c = 0; c < kCharacterCount; ++c) {
        names.push_back(CutInPictureName(c));
        const std::string path = (work / names.back()).string();
        const std::string label = std::string("CUT-IN ") + kCharacterStems[c];
        const auto dds = LabelledDds(kCutInWidth, kCutInHeight, kCutInColours[c], label);
        if (!qplat::WriteFileAtomically(path.c_str(), dds.data(), dds.size())) {
            *error = "cannot write " + path;
            return false;
        }
    }
    if (!WriteSceneImages(work, names, error))
        return false;
    if (!pack(work, names, kConsolePackTag, out / "Data.gpk")) {
        *error = "cannot pack the console images";
        return false;
    }
    return true;
}

} // namespace sample
