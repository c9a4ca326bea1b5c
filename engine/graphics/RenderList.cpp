/*
 * Collects objects for one sorted pass, farthest first, so that blended surfaces cover what lies
 * behind them. Add stores the view-space position that CompareItems later sorts by, so the camera
 * must be set before objects are added. Draw does not reset the entry count.
 */
#include "engine/graphics/RenderList.h"

#include "engine/core/ObjectBase.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/GraphicsDevice.h"

#include <algorithm>
#include <cmath>

CRenderList::CRenderList(const char* name, std::uint32_t capacity, CGraphicsDevice* device)
    : CList<CObjectBase*>(name, capacity), m_device(device)
{
    // The slots actually held: a failed allocation leaves none.
    m_capacity = GetCount();
}

int CRenderList::Add(CObjectBase* object, void* drawArgument)
{
    if (object == nullptr)
        return 1;
    const CCamera* camera = m_device != nullptr ? m_device->GetCamera() : nullptr;
    if (camera != nullptr) {
        // Stored even when the object is then left out. At z = -5 a radius of 3 gives -2 and is
        // skipped, while a radius of 6 gives 1 and is kept.
        object->m_viewPosition = object->m_position.TransformedCoord(*camera->GetView());
        // Wholly behind the eye.
        if (object->m_viewPosition.z + object->m_radius < 0.0f)
            return 1;
    } else {
        object->m_viewPosition = object->m_position;
    }
    // A full list drops the object and still returns 1.
    if (m_entryCount >= std::min(m_capacity, GetCount()))
        return 1;
    object->m_drawArg = drawArgument;
    m_array[m_entryCount++] = object;
    return 1;
}

int CRenderList::CompareItems(const CObjectBase* a, const CObjectBase* b)
{
    const bool sortA = a->m_depthSort != 0;
    const bool sortB = b->m_depthSort != 0;
    if (sortA != sortB)
        return sortA ? -1 : 1;
    if (!sortA)
        return 0;
    if (a->m_drawPriority != b->m_drawPriority)
        return a->m_drawPriority > b->m_drawPriority ? -1 : 1;
    const float keyA = a->m_viewPosition.z + a->m_radius;
    const float keyB = b->m_viewPosition.z + b->m_radius;
    // NaN keys go last and equal each other; std::sort needs such a consistent order.
    const bool nanA = std::isnan(keyA);
    const bool nanB = std::isnan(keyB);
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    if (keyA > keyB)
        return -1;
    if (keyA < keyB)
        return 1;
    return 0;
}

int CRenderList::Draw()
{
    const std::uint32_t n = std::min({m_entryCount, m_capacity, GetCount()});
    std::sort(m_array, m_array + n,
              [](const CObjectBase* a, const CObjectBase* b) { return CompareItems(a, b) < 0; });
    // Depth is still tested but not written, so blended objects cannot hide one another.
    if (m_device != nullptr)
        m_device->SetZWriteEnable(FALSE);
    for (std::uint32_t i = 0; i < n; ++i) {
        CObjectBase* object = m_array[i];
        // The stored argument stands in for a render list: the particles'
        // owner, or null for a draw at once.
        object->Draw(static_cast<CRenderList*>(object->m_drawArg));
    }
    if (m_device != nullptr) {
        m_device->SetZWriteEnable(TRUE);
        m_device->SetBlendMode(BLENDMODE_ALPHA);
    }
    return 1;
}
