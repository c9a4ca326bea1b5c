#include "game/race/StageMap.h"

#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "game/race/ActorModel.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"

#include <cstdio>
#include <string>

namespace {

void ShowError(const char* name, const char* tail)
{
    const std::string text = std::string(name) + tail;
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK);
}

} // namespace

void CStageMap::Release()
{
    m_params = StageMapParams{};
    m_data = MapDataFile{};
}

bool CStageMap::Load(const char* fileName)
{
    Release();
    if (fileName == nullptr)
        return false;
    // Pack and file are closed by their owners on every return.
    CqenPackFile pack;
    if (!pack.OpenKeyed("Data.gpk", Crc32String("Map"), kGameKeyByte))
        return false;
    {
        std::FILE* probe = qplat::OpenFile(fileName, "rb");
        if (probe == nullptr) {
            ShowError(fileName, kCannotOpenText);
            return false;
        }
        std::fclose(probe);
    }
    std::string bytes;
    MapDataFile data;
    std::string why = "the file cannot be read or is too large for a map";
    if (!qplat::ReadWholeFile(fileName, bytes, kMapFileMax) ||
        !ParseMapDataFile(bytes.data(), bytes.size(), data, &why)) {
        std::fprintf(stderr, "%s: %s\n", fileName, why.c_str());
        ShowError(fileName, kLoadFailedText);
        return false;
    }
    if (data.params.circles != 0 && pack.FindEntry(kStageBlurPicture) == nullptr) {
        std::fprintf(stderr, "%s: the stage pack has no %s for the circles\n", fileName, kStageBlurPicture);
        return false;
    }
    m_params = data.params;
    m_params.flow.x *= -0.125f;
    m_params.flow.y *= -0.125f;
    m_params.flow.z *= -0.125f;
    m_data = std::move(data);
    return true;
}
