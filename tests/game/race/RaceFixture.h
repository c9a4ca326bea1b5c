// A headless graphics device with message boxes recorded, and the way into
// the sample data set the build writes.
#pragma once

#include "engine/graphics/GraphicsFixture.h"
#include "engine/core/List.h"
#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "engine/model/ModelObject.h"
#include "engine/sound/Sound.h"
#include "platform/dsound/DSoundTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace racetest {

inline std::string SampleData(const std::string& relative)
{
    return std::string(QUORVANE_SAMPLE_DATA) + "/" + relative;
}

// The character pack of a folder ("Kaelin", "YKaelin") as the racer opens it.
inline bool OpenCharacterPack(CqenPackFile& pack, const std::string& folder, const char* kind = "Character/Player")
{
    return pack.OpenKeyed(SampleData(std::string(kind) + "/" + folder + "/Data.gpk").c_str(),
                          Crc32String(folder.c_str()), kGameKeyByte);
}

// Textures that loaded models and colour tables add to a list; they belong
// to the list's owner, who must outlive the models.
struct TextureList {
    CResourceList list;
    TextureList() = default;
    TextureList(const TextureList&) = delete;
    TextureList& operator=(const TextureList&) = delete;
    ~TextureList()
    {
        for (std::uint32_t i = 0; i < list.GetCount(); ++i)
            delete list.GetAt(i);
    }
};

// Whether the materials' index ranges draw every index of the model object
// once, in order: a range that stops short leaves part of the model unseen.
inline bool SubsetsDrawEveryIndex(const CModelObject& o)
{
    const ModelIndexBlock& block = o.GetIndexBlock();
    std::int64_t next = 0;
    for (std::uint32_t i = 0; i < block.subsets.GetCount(); ++i) {
        if (block.subsets.GetAt(i).firstIndex != next)
            return false;
        next += block.subsets.GetAt(i).indexCount;
    }
    return next == block.indices.GetCount();
}

class HeadlessTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        headless = true;
        width = 640;
        height = 480;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
    }
};

// The engine's sound device writing into the sound layer's memory output,
// for tests that load sounds as the game does.
struct SinkSound {
    CSound sound;
    bool Init()
    {
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        static int window;
        return sound.Init(reinterpret_cast<CAppWindow*>(&window)) == 1;
    }
    void Release()
    {
        sound.Release();
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
    }
};

} // namespace racetest
