// A model: its model objects, its skeleton of frames, named bone groups and
// animations, loaded from a .mdl image and drawn in its rest pose or posed
// by an animation controller.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Geometry.h"
#include "engine/math/Math.h"

#include <cstdint>

class CAnimationController;
class CGraphicsDevice;
class CModelBone;
class CModelObject;
class CqenPackFile;
class CShader;

using CBoneGroup = CList<CModelBone*>; // named; null where a name found no bone

class CMesh : public CResourceBase {
public:
    CMesh();
    ~CMesh() override;
    CMesh(const CMesh&) = delete;
    CMesh& operator=(const CMesh&) = delete;

    // Deletes every model object, frame, bone group and animation and the
    // mesh's own controller.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CMesh"; }

    // Parses a .mdl image: objects, frames, groups, animations, buffers; then
    // names the mesh, makes its controller in the rest pose and computes the
    // bone spheres. The lists and the pack may be null; when given, materials
    // find and add their textures and effects there (textures are read from
    // the pack). 0 for missing arguments, no device, or a damaged image, and
    // the mesh is then empty again.
    int LoadFromMemory(const void* bytes, const char* name, std::uint32_t size, CResourceList* textures,
                       CResourceList* effects, CqenPackFile* pack);
    // The same from a file; the path becomes the name.
    int LoadFromFile(const char* path, CResourceList* textures, CResourceList* effects, CqenPackFile* pack);
    // Writes the mesh as a .mdl file; 0 for a null path or a failed write.
    int Save(const char* path);

    int GetBoundingBox(Segment* out) const;
    int GetBoundingSphere(Sphere* out) const;
    // 0 when out is null or i is not below the frame count.
    int ComputeBoneSphere(Sphere* out, std::uint32_t frameIndex);

    // The rest pose; through the default effect when there is one and at
    // most 75 frames, else through the fixed-function pipeline.
    int Draw(const Matrix4* world, const Vec4* colour);
    // Posed by the controller (its world build and palette run here); Draw
    // for a null controller or one without bones.
    int DrawAnimated(const Matrix4* world, const Vec4* colour, CAnimationController* controller);

    // A new controller over this mesh's frames and animations; the caller
    // frees it with CAnimationController::Destroy.
    CAnimationController* CreateAnimationController();

    CResourceList* GetModelObjects() { return &m_objects; }
    const CResourceList* GetModelObjects() const { return &m_objects; }
    CResourceList* GetFrameList() { return &m_frames; }
    const CResourceList* GetFrameList() const { return &m_frames; }
    CList<CBoneGroup*>* GetBoneGroups() { return &m_boneGroups; }
    const CList<CBoneGroup*>* GetBoneGroups() const { return &m_boneGroups; }
    CResourceList* GetAnimationList() { return &m_animations; }
    const CResourceList* GetAnimationList() const { return &m_animations; }
    CAnimationController* GetAnimationController() const { return m_controller; }

    CModelObject* GetModelObject(std::uint32_t i) const;
    CModelBone* GetFrame(std::uint32_t i) const;

    static CGraphicsDevice* s_Device;

private:
    // Everything under the mesh, not its name.
    void ReleaseContents();
    int FinishLoad(const char* name);
    CShader* EffectForDraw() const;

    CResourceList m_objects;
    CResourceList m_frames;
    CList<CBoneGroup*> m_boneGroups;
    CResourceList m_animations;
    CAnimationController* m_controller = nullptr;
};
