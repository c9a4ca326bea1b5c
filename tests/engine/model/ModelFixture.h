// The graphics device for the model tests, and helpers to load images and
// compare meshes field by field.
#pragma once

#include "ModelBuilder.h"
#include "engine/core/FrameTimerTesting.h"
#include "engine/graphics/GraphicsFixture.h"
#include "engine/model/AnimationController.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "engine/model/ModelObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace mdltest {

class ModelTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        headless = true;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
    }
    void TearDown() override
    {
        meshes.clear();
        GraphicsTest::TearDown();
    }

    // A mesh loaded from bytes (null when the load fails), released with the test.
    CMesh* Load(const std::string& bytes, CResourceList* textures = nullptr, CResourceList* effects = nullptr)
    {
        auto mesh = std::make_unique<CMesh>();
        if (!mesh->LoadFromMemory(bytes.data(), "test.mdl", static_cast<std::uint32_t>(bytes.size()), textures,
                                  effects, nullptr))
            return nullptr;
        meshes.push_back(std::move(mesh));
        return meshes.back().get();
    }

    std::vector<std::unique_ptr<CMesh>> meshes;
    FrameTimerKeeper timer;
};

inline bool SameBits(const void* a, const void* b, std::size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

inline bool SameName(const char* a, const char* b)
{
    return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

inline CModelObject* Object(const CMesh& m, std::uint32_t i)
{
    return m.GetModelObject(i);
}

inline CModelBone* Frame(const CMesh& m, std::uint32_t i)
{
    return m.GetFrame(i);
}

inline CModelAnimation* Animation(const CMesh& m, std::uint32_t i)
{
    return static_cast<CModelAnimation*>(m.GetAnimationList()->GetAt(i));
}

// Every field of two meshes, floats bit for bit.
void ExpectSameMesh(const CMesh& a, const CMesh& b);

} // namespace mdltest
