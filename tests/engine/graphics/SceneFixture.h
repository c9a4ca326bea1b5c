// A created device for the camera, light, primitive-list and render-list
// tests (headless unless a test asks for pixels), and the helpers they share.
#pragma once

#include "GraphicsFixture.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/PrimitiveList.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gfxtest {

class SceneTest : public GraphicsTest {
protected:
    explicit SceneTest(bool headlessDevice = true, int w = 1024, int h = 768)
    {
        headless = headlessDevice;
        width = w;
        height = h;
    }
    void SetUp() override
    {
        GraphicsTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_EQ(qplat::D3D9HasGl(D3D()), !headless);
    }
    void TearDown() override
    {
        device.SetCamera(nullptr);
        SetCurrentCamera(nullptr);
        GraphicsTest::TearDown();
    }

    // The index of the first traced call of method (with first argument a
    // when given) at or after `from`; -1 when there is none.
    int Find(const char* method, std::size_t from = 0, std::int64_t a = -1)
    {
        const auto trace = qplat::D3D9Trace(D3D());
        for (std::size_t i = from; i < trace.size(); ++i)
            if (trace[i].method == method && (a < 0 || trace[i].a == static_cast<std::uint64_t>(a)))
                return static_cast<int>(i);
        return -1;
    }
    // The primitive counts of the traced DrawIndexedPrimitive calls.
    std::vector<std::uint64_t> IndexedDraws()
    {
        std::vector<std::uint64_t> out;
        for (const auto& c : qplat::D3D9Trace(D3D()))
            if (c.method == "DrawIndexedPrimitive")
                out.push_back(c.c);
        return out;
    }
};

// A camera at eye looking at `at` with up +y, a 60-degree perspective of the
// viewport's aspect, applied when there is a device.
inline void Aim(CCamera& camera, const Vec3& eye, const Vec3& at, std::uint32_t x = 0, std::uint32_t y = 0,
                std::uint32_t w = 0, std::uint32_t h = 0)
{
    camera.SetViewport(x, y, w, h);
    const CameraProjection* p = camera.GetProjection();
    const float aspect = p->viewportHeight != 0 ? static_cast<float>(p->viewportWidth) / p->viewportHeight : 1.0f;
    camera.SetPerspective(60, aspect, 0.1f, 1500.0f);
    const Vec3 up(0, 1, 0);
    camera.LookAt(&eye, &at, &up);
}

// Reads a whole locked buffer.
template <class Buffer>
std::vector<std::uint8_t> ReadBuffer(Buffer* b, std::size_t bytes)
{
    std::vector<std::uint8_t> out(bytes);
    void* p = nullptr;
    if (b == nullptr || FAILED(b->Lock(0, 0, &p, 0)) || p == nullptr)
        return {};
    std::memcpy(out.data(), p, bytes);
    b->Unlock();
    return out;
}

inline ::testing::AssertionResult VecNear(const Vec3& got, const Vec3& want, float tolerance = 1e-5f)
{
    if (std::fabs(got.x - want.x) <= tolerance && std::fabs(got.y - want.y) <= tolerance &&
        std::fabs(got.z - want.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << "), want (" << want.x
                                         << ", " << want.y << ", " << want.z << ")";
}

} // namespace gfxtest
