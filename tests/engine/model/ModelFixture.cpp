/*
 * Compares two meshes piece by piece and reports each difference as a gtest failure, so a test can
 * check that two images load to the same model. ExpectSameMesh walks the objects, frames, bone
 * groups and animations in that order and hands the vertex, index, material and key data to the
 * small helpers above it. Links between resources, such as a bone's parent, are matched by name,
 * because each mesh points at its own objects. An ASSERT returns only from the function it stands
 * in: a mismatch inside a helper ends that helper and the walk goes on, while one in
 * ExpectSameMesh itself ends the whole comparison.
 */
#include "ModelFixture.h"

#include "engine/graphics/Shader.h"
#include "engine/graphics/Texture.h"

namespace mdltest {

namespace {

// Items are compared as raw bytes, so 0.0f and -0.0f count as different, a NaN equals the same
// NaN, and any padding inside T takes part too. With 4 items against 5 the count check fails once,
// labelled with `what`, and no item is read; that keeps GetItem(i) on b within its range.
template <typename T>
void ExpectSameList(const CList<T>& a, const CList<T>& b, const char* what)
{
    ASSERT_EQ(a.GetCount(), b.GetCount()) << what;
    for (std::uint32_t i = 0; i < a.GetCount(); ++i)
        EXPECT_TRUE(SameBits(a.GetItem(i), b.GetItem(i), sizeof(T))) << what << " " << i;
}

void ExpectSameVertices(const ModelVertexList& a, const ModelVertexList& b)
{
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.stride, b.stride);
    ExpectSameList(a.vertices, b.vertices, "vertices");
    ExpectSameList(a.boneIndices, b.boneIndices, "bone indices");
}

void ExpectSameIndices(const ModelIndexBlock& a, const ModelIndexBlock& b)
{
    ExpectSameList(a.indices, b.indices, "indices");
    ExpectSameList(a.subsets, b.subsets, "subsets");
}

// The sizes 16 and 4 are four floats per colour and one float for the power. Textures and the
// effect are compared by name only, not by content, and the textures must also come in the same
// order.
void ExpectSameMaterial(const ModelMaterial& a, const ModelMaterial& b)
{
    EXPECT_TRUE(SameName(a.name, b.name));
    EXPECT_TRUE(SameBits(&a.diffuse, &b.diffuse, 16));
    EXPECT_TRUE(SameBits(&a.ambient, &b.ambient, 16));
    EXPECT_TRUE(SameBits(&a.specular, &b.specular, 16));
    EXPECT_TRUE(SameBits(&a.emissive, &b.emissive, 16));
    EXPECT_EQ(a.blendMode, b.blendMode);
    EXPECT_EQ(a.valueA, b.valueA);
    EXPECT_EQ(a.valueB, b.valueB);
    EXPECT_TRUE(SameBits(&a.power, &b.power, 4));
    EXPECT_EQ(a.ownsTextures, b.ownsTextures);
    EXPECT_EQ(a.ownsEffect, b.ownsEffect);
    // Both sides must agree on having a list, so the single null test on a below also covers b.
    ASSERT_EQ(a.textures == nullptr, b.textures == nullptr);
    if (a.textures != nullptr) {
        ASSERT_EQ(a.textures->GetCount(), b.textures->GetCount());
        for (std::uint32_t i = 0; i < a.textures->GetCount(); ++i)
            EXPECT_TRUE(SameName(a.textures->GetAt(i)->GetName(), b.textures->GetAt(i)->GetName()));
    }
    ASSERT_EQ(a.effect == nullptr, b.effect == nullptr);
    if (a.effect != nullptr) {
        EXPECT_TRUE(SameName(a.effect->GetName(), b.effect->GetName()));
    }
}

// A track may be missing: two nulls match and nothing more is checked, while a null against a
// track fails before either is dereferenced.
template <typename T>
void ExpectSameTrack(const CKeyFrameList<T>* a, const CKeyFrameList<T>* b)
{
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr)
        return;
    EXPECT_TRUE(SameName(a->GetName(), b->GetName()));
    // The element type is the whole KeyFrame<T>, so sizeof covers the full key and not just its T
    // value.
    ExpectSameList<KeyFrame<T>>(*a, *b, "keys");
}

// Passes null through instead of dereferencing it, so SameName accepts two missing resources and
// rejects one missing against one named.
const char* NameOf(const CResourceBase* r)
{
    return r != nullptr ? r->GetName() : nullptr;
}

} // namespace

void ExpectSameMesh(const CMesh& a, const CMesh& b)
{
    ASSERT_EQ(a.GetModelObjects()->GetCount(), b.GetModelObjects()->GetCount());
    for (std::uint32_t i = 0; i < a.GetModelObjects()->GetCount(); ++i) {
        // The trace lasts until the end of this iteration, so failures raised inside the helpers
        // also say which object they belong to.
        SCOPED_TRACE("object " + std::to_string(i));
        const CModelObject& x = *Object(a, i);
        const CModelObject& y = *Object(b, i);
        EXPECT_TRUE(SameName(x.GetName(), y.GetName()));
        ExpectSameVertices(x.GetVertexList(), y.GetVertexList());
        ExpectSameIndices(x.GetIndexBlock(), y.GetIndexBlock());
        ASSERT_EQ(x.GetMaterials().GetCount(), y.GetMaterials().GetCount());
        for (std::uint32_t m = 0; m < x.GetMaterials().GetCount(); ++m)
            ExpectSameMaterial(*x.GetMaterials().GetItem(m), *y.GetMaterials().GetItem(m));
        const ModelBlockGrid& gx = x.GetBlockGrid();
        const ModelBlockGrid& gy = y.GetBlockGrid();
        EXPECT_TRUE(SameBits(gx.vectors, gy.vectors, sizeof gx.vectors));
        EXPECT_TRUE(SameBits(gx.counts, gy.counts, sizeof gx.counts));
        // The grid's blocks are optional, as are the sub-meshes further down: presence has to
        // match first, and only then are the counts and items read.
        ASSERT_EQ(gx.blocks == nullptr, gy.blocks == nullptr);
        if (gx.blocks != nullptr) {
            ASSERT_EQ(gx.blocks->GetCount(), gy.blocks->GetCount());
            for (std::uint32_t c = 0; c < gx.blocks->GetCount(); ++c) {
                const CModelBlock& bx = *gx.blocks->GetAt(c);
                const CModelBlock& by = *gy.blocks->GetAt(c);
                EXPECT_TRUE(SameName(bx.GetName(), by.GetName()));
                EXPECT_TRUE(SameBits(&bx.GetBox(), &by.GetBox(), sizeof(Segment)));
                ExpectSameIndices(bx.GetIndexBlock(), by.GetIndexBlock());
            }
        }
        ASSERT_EQ(x.GetSubMeshes() == nullptr, y.GetSubMeshes() == nullptr);
        if (x.GetSubMeshes() != nullptr) {
            ASSERT_EQ(x.GetSubMeshes()->GetCount(), y.GetSubMeshes()->GetCount());
            for (std::uint32_t s = 0; s < x.GetSubMeshes()->GetCount(); ++s) {
                const CLowModelObject& sx = *x.GetSubMeshes()->GetAt(s);
                const CLowModelObject& sy = *y.GetSubMeshes()->GetAt(s);
                EXPECT_TRUE(SameName(sx.GetName(), sy.GetName()));
                EXPECT_EQ(sx.GetValue(), sy.GetValue());
                ExpectSameVertices(sx.GetVertexList(), sy.GetVertexList());
                ExpectSameIndices(sx.GetIndexBlock(), sy.GetIndexBlock());
            }
        }
    }
    ASSERT_EQ(a.GetFrameList()->GetCount(), b.GetFrameList()->GetCount());
    for (std::uint32_t i = 0; i < a.GetFrameList()->GetCount(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const CModelBone& x = *Frame(a, i);
        const CModelBone& y = *Frame(b, i);
        EXPECT_TRUE(SameName(x.GetName(), y.GetName()));
        // A frame without a parent gives a null name here, which matches only another frame
        // without a parent.
        EXPECT_TRUE(SameName(NameOf(x.m_parent), NameOf(y.m_parent)));
        ASSERT_EQ(x.m_children.GetCount(), y.m_children.GetCount());
        // Children are compared by position, so the same children in another order fail.
        for (std::uint32_t c = 0; c < x.m_children.GetCount(); ++c)
            EXPECT_TRUE(SameName(x.m_children.GetAt(c)->GetName(), y.m_children.GetAt(c)->GetName()));
        EXPECT_TRUE(SameBits(&x.m_restPosition, &y.m_restPosition, sizeof(Vec3)));
        // The matrices and the rest rotation go through their own operator==, unlike the position
        // and the spring, which are compared as bytes.
        EXPECT_TRUE(x.m_local == y.m_local);
        EXPECT_TRUE(x.m_offset == y.m_offset);
        EXPECT_TRUE(x.m_restRotation == y.m_restRotation);
        ExpectSameList(x.m_weights, y.m_weights, "weights");
        EXPECT_TRUE(SameBits(&x.m_spring, &y.m_spring, sizeof(BoneSpring)));
        EXPECT_EQ(x.m_index, y.m_index);
    }
    ASSERT_EQ(a.GetBoneGroups()->GetCount(), b.GetBoneGroups()->GetCount());
    for (std::uint32_t i = 0; i < a.GetBoneGroups()->GetCount(); ++i) {
        const CBoneGroup& x = *a.GetBoneGroups()->GetAt(i);
        const CBoneGroup& y = *b.GetBoneGroups()->GetAt(i);
        EXPECT_TRUE(SameName(x.GetName(), y.GetName()));
        ASSERT_EQ(x.GetCount(), y.GetCount());
        // A null member is allowed in a group and has to be null at the same place in the other
        // mesh.
        for (std::uint32_t k = 0; k < x.GetCount(); ++k)
            EXPECT_TRUE(SameName(NameOf(x.GetAt(k)), NameOf(y.GetAt(k))));
    }
    ASSERT_EQ(a.GetAnimationList()->GetCount(), b.GetAnimationList()->GetCount());
    for (std::uint32_t i = 0; i < a.GetAnimationList()->GetCount(); ++i) {
        SCOPED_TRACE("animation " + std::to_string(i));
        const CModelAnimation& x = *Animation(a, i);
        const CModelAnimation& y = *Animation(b, i);
        EXPECT_TRUE(SameName(x.GetName(), y.GetName()));
        EXPECT_EQ(x.m_length, y.m_length);
        ASSERT_EQ(x.m_entries.GetCount(), y.m_entries.GetCount());
        for (std::uint32_t k = 0; k < x.m_entries.GetCount(); ++k) {
            const AnimationEntry ex = x.m_entries.GetAt(k);
            const AnimationEntry ey = y.m_entries.GetAt(k);
            // An entry carries both a bone link and a name of its own; they are checked
            // separately, so an entry with the right name but no bone still fails against one that
            // has its bone.
            EXPECT_TRUE(SameName(NameOf(ex.bone), NameOf(ey.bone)));
            EXPECT_TRUE(SameName(ex.name, ey.name));
            ExpectSameTrack(ex.position, ey.position);
            ExpectSameTrack(ex.scaling, ey.scaling);
            ExpectSameTrack(ex.rotation, ey.rotation);
        }
    }
}

} // namespace mdltest
