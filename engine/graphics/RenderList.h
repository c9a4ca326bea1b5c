// The frame's depth-sorted drawables: objects add themselves while the scene
// draws, and the list draws them sorted (by draw priority, then farthest
// first) with depth writes off, so overlapping transparent effects blend.
#pragma once

#include "engine/core/List.h"

#include <cstdint>

class CGraphicsDevice;
class CObjectBase;

// The game's one render list: "エフェクト描画" in Shift-JIS, 2000 entries.
inline constexpr char kEffectRenderListName[] = "\x83\x47\x83\x74\x83\x46\x83\x4E\x83\x67\x95\x60\x89\xE6";
inline constexpr std::uint32_t kEffectRenderListCapacity = 2000;

class CRenderList : public CList<CObjectBase*> {
public:
    // capacity pointer slots, allocated once here; the list never allocates
    // again (none at all when this allocation fails).
    CRenderList(const char* name, std::uint32_t capacity, CGraphicsDevice* device);
    ~CRenderList() override = default;

    const char* GetClassName() const override { return "CRenderList"; }

    // View position from the device's current camera; objects wholly behind
    // the eye, and objects past the capacity, are dropped. Without a current
    // camera the view position is the object's own position and nothing is
    // culled. Always 1.
    int Add(CObjectBase* object, void* drawArgument);
    // Sorts and draws the entries with depth writes off; depth writes on and
    // blend mode 1 after. The entries stay until Clear. Always 1.
    int Draw();
    int Clear()
    {
        m_entryCount = 0;
        return 1;
    }

    std::uint32_t GetEntryCount() const { return m_entryCount; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    CObjectBase* GetEntry(std::uint32_t index) const { return index < m_entryCount ? m_array[index] : nullptr; }
    CGraphicsDevice* GetDevice() const { return m_device; }

    // The sort order, qsort style: negative when a draws first. Objects with
    // the depth-sort flag come first (those without rank equal), then higher
    // priority, then the larger view z + radius; NaN keys rank last. A strict
    // weak order for every input.
    static int CompareItems(const CObjectBase* a, const CObjectBase* b);

private:
    std::uint32_t m_entryCount = 0;
    std::uint32_t m_capacity = 0;
    CGraphicsDevice* m_device = nullptr;
};
