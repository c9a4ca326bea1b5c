// One animation of a mesh: per animated bone, its position, scaling and
// rotation tracks (times in ticks, 4800 a second).
#pragma once

#include "engine/core/List.h"
#include "engine/model/ModelRecords.h"

#include <cstdint>

class CModelAnimation : public CResourceBase {
public:
    CModelAnimation() = default;
    ~CModelAnimation() override;
    CModelAnimation(const CModelAnimation&) = delete;
    CModelAnimation& operator=(const CModelAnimation&) = delete;

    // Deletes every entry's tracks and clears the entries.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CModelAnimation"; }

    // The end time the file stores; kept and written back. The controller
    // takes the end from the tracks instead.
    std::int32_t m_length = 0;
    CList<AnimationEntry> m_entries; // the tracks are owned; the bones are the mesh's
};

// Deletes the tracks of one entry (not the entry itself).
void ReleaseAnimationEntry(AnimationEntry& entry);
