// A stage folder for the tests: Map\<folder> below a fresh folder, with a
// keyed stage pack holding a sky picture, the circles' blur picture and a
// model (the first sample racer's, taken from the sample data set), and a
// MapData.map written from a map in memory.
#pragma once

#include "RaceFixture.h"

#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "game/race/RaceTypes.h"
#include "game/race/StageMap.h"
#include "support/TempDir.h"
#include "tools/imagelib/ImageWriter.h"
#include "tools/mapdata/MapDataWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace racetest {

inline constexpr char kTestSky[] = "sky.dds";
inline constexpr char kTestModel[] = "rock.mdl";

class StageFolder {
public:
    // The stage pack's files, in a folder of their own.
    StageFolder()
    {
        std::vector<D3DCOLOR> sky(64 * 32, 0xFF3080C0);
        Save(kTestSky, qimg::EncodeDds(D3DFMT_A8R8G8B8, 64, 32, sky.data()));
        // White, fading out from the centre: what shows inside the circles.
        std::vector<D3DCOLOR> blur(256 * 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const float d = std::hypot(static_cast<float>(x) - 127.5f, static_cast<float>(y) - 127.5f) / 128.0f;
                const auto a = static_cast<D3DCOLOR>(d >= 1.0f ? 0.0f : (1.0f - d) * 255.0f);
                blur[y * 256 + x] = (a << 24) | 0x00FFFFFF;
            }
        Save(kStageBlurPicture, qimg::EncodeDds(D3DFMT_A8R8G8B8, 256, 256, blur.data()));
        CqenPackFile racer;
        if (OpenCharacterPack(racer, kCharacterFolders[0])) {
            if (const PackEntryData model = racer.ReadEntryData(kCharacterModels[0]))
                m_root.write(kTestModel, std::string(reinterpret_cast<const char*>(model.bytes), model.size));
        }
    }

    // Writes Map\<folder> with the pack and the map; false with a reason.
    ::testing::AssertionResult Write(const std::string& folder, const MapDataFile& map, bool withBlur = true) const
    {
        const std::filesystem::path stage = std::filesystem::path(m_root.path()) / "Map" / folder;
        std::filesystem::create_directories(stage);
        std::vector<std::string> paths;
        std::vector<qen::PackSource> sources;
        std::vector<const char*> names = {kTestSky, kTestModel};
        if (withBlur)
            names.push_back(kStageBlurPicture);
        for (const char* name : names)
            paths.push_back(m_root.file(name));
        for (std::size_t i = 0; i < paths.size(); ++i)
            sources.push_back({names[i], paths[i].c_str()});
        qen::PackWriteOptions keyed;
        keyed.keyed = true;
        keyed.tag = Crc32String("Map");
        std::string why;
        if (!qen::WritePack(sources.data(), static_cast<std::uint32_t>(sources.size()), keyed,
                            (stage / "Data.gpk").string().c_str(), &why))
            return ::testing::AssertionFailure() << "pack: " << why;
        if (!qmap::WriteMapDataFile(map, (stage / "MapData.map").string().c_str(), &why))
            return ::testing::AssertionFailure() << "map: " << why;
        return ::testing::AssertionSuccess();
    }

    // The folder that holds Map.
    const std::string& Root() const { return m_root.path(); }
    std::string StagePath(const std::string& folder) const { return m_root.path() + "/Map/" + folder; }

private:
    void Save(const char* name, const std::vector<BYTE>& bytes)
    {
        m_root.write(name, std::string(bytes.begin(), bytes.end()));
    }

    qtest::TempDir m_root;
};

// A plain course: flow 0.3 per frame to the left, segments of 100, no
// objects, no wind or circles.
inline MapDataFile PlainCourse(float courseLength = 900.0f)
{
    MapDataFile m;
    m.params.courseLength = courseLength;
    m.params.segmentLength = 100.0f;
    m.params.zoom = 1.0f;
    m.params.flow = {2.4f, 0.0f, 0.0f};
    return m;
}

} // namespace racetest
