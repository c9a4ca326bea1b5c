// The unmanaged effect instances of one owner (a character, a spell card):
// found and removed by effect name, updated (finished ones dropped) and
// drawn. The list owns its instances: removing one releases it to the pool.
#pragma once

#include "engine/core/List.h"

#include <cstdint>

class CEffect;
class CRenderList;

class CEffectList {
public:
    CEffectList() = default;
    virtual ~CEffectList();
    CEffectList(const CEffectList&) = delete;
    CEffectList& operator=(const CEffectList&) = delete;

    virtual void Clear();

    // A null instance is not added.
    void Add(CEffect* instance);
    // First instance whose name is `name` byte for byte; -1 for none or a null name.
    std::int32_t FindIndex(const char* name) const;
    CEffect* Find(const char* name) const;
    // Releases and removes the first of that name; false (and the entry
    // kept) when there is none or its release reports failure.
    bool RemoveByName(const char* name);
    // Every instance, last to first; the list is then empty.
    void ReleaseAll();
    // Each instance present at the call updated once; finished ones
    // released and removed.
    void Update();
    void Draw(CRenderList* list);

    std::uint32_t GetCount() const { return m_instances.GetCount(); }
    CEffect* GetAt(std::uint32_t index) const;

private:
    CList<CEffect*> m_instances;
};
