// A frame of a model's skeleton: its place under its parent, the offset from
// model space to its rest space, the vertices it moves and its spring
// parameters. Frame 0 of every mesh with bones is "root".
#pragma once

#include "engine/core/List.h"
#include "engine/math/Math.h"
#include "engine/model/ModelRecords.h"

#include <cstdint>

class CModelBone : public CResourceBase {
public:
    CModelBone() = default;
    ~CModelBone() override;
    CModelBone(const CModelBone&) = delete;
    CModelBone& operator=(const CModelBone&) = delete;

    // Clears the child and weight lists; the children belong to the mesh.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CModelBone"; }

    bool IsSpring() const { return m_spring.kind != 0; }

    CModelBone* m_parent = nullptr; // null for "root" and for a bone whose parent was not found
    CResourceList m_children;       // not owned
    Vec3 m_restPosition;            // set only where the rest pose computed the offset matrix
    Matrix4 m_local;                // relative to the parent
    Matrix4 m_offset;               // model space to the bone's rest space
    Matrix4 m_restRotation;         // the offset matrix's rows normalised, no translation
    CList<BoneWeight> m_weights;
    BoneSpring m_spring;
    std::int32_t m_index = 0; // position in the mesh's frame list
};
