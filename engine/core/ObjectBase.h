// The base of drawable engine objects: a transform, a colour, the settings
// the render list sorts and culls by, and the world matrix built from them.
#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Math.h"
#include "engine/core/ResourceBase.h"

#include <cstdint>

class CRenderList;

class CObjectBase : public CResourceBase {
public:
    CObjectBase() = default;
    // Does not release: owners call Release(0) first.
    ~CObjectBase() override = default;

    // Member-wise, name buffer included (shared, as for the root); only the
    // object pools copy whole objects.
    CObjectBase(const CObjectBase&) = default;
    CObjectBase& operator=(const CObjectBase&) = default;

    const char* GetClassName() const override { return "CObjectBase"; }

    virtual int Init(std::int32_t arg) = 0;
    virtual int Update(std::int32_t step) = 0;
    // World = S * Rz * Rx * Ry * T, for row vectors.
    virtual void UpdateWorldMatrix();
    virtual int Draw(CRenderList* list) = 0;

    Vec3 m_position;
    Vec3 m_rotation; // degrees about x, y, z
    Vec3 m_scale{1.0f, 1.0f, 1.0f};
    Vec4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t m_blendMode = 1; // a blend preset of the device: alpha blend
    std::int32_t m_drawPriority = 0;
    std::int32_t m_renderTarget = 0;
    Matrix4 m_world;
    Segment m_box;
    // Written by the render list when the object is added to it.
    Vec3 m_viewPosition;
    float m_radius = 0.0f;
    std::intptr_t m_depthSort = 0;
    void* m_drawArg = nullptr;
};
