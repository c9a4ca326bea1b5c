// A named effect definition: an ordered list of effect objects, one .efc
// file, bound once to the resources its objects name, and instantiated into
// a chain of running effects by the spawn operations.
//
// The .efc file (little-endian, no magic, no padding):
//   u32 L, L bytes          container name with its NUL (0: none)
//   u32 N                   object count
//   N effect-object records (EffectObject.h, the format notes in docs/effects.md)
#pragma once

#include "engine/core/List.h"
#include "engine/core/ResourceBase.h"
#include "engine/math/Math.h"

#include <cstdint>
#include <cstdio>
#include <string>

class CEffect;
class CEffectController;
class CEffectObject;
class CObjectBase;
struct EffectPlacement;

class CEffectContainer : public CResourceBase {
public:
    CEffectContainer();
    ~CEffectContainer() override;
    CEffectContainer(const CEffectContainer&) = delete;
    CEffectContainer& operator=(const CEffectContainer&) = delete;

    // Every object (Release, delete), the list, the name.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CEffectContainer"; }

    // A whole .efc file; with null, the container's name + ".efc". The
    // container changes only when the whole file was read and is sound.
    int Load(const char* path);
    // The same from an open stream, at its position.
    int LoadFromStream(std::FILE* file);
    // Writes the whole file, replacing it only once it is complete; with
    // null to the name + ".efc", which must then be a relative name that
    // stays below the current folder.
    int Save(const char* path);
    // The file's bytes; false when an object cannot be written.
    bool SaveToBytes(std::string& out);

    // Each object's resource from the list its stored kind names, and each
    // trace entry's texture; any list may be null.
    void BindResources(CResourceList* meshes, CResourceList* textures, CResourceList* sounds, CResourceList* effects);

    // One instance per object, chained as next siblings in list order; the
    // first is returned (null when the pool had no room at all). A managed
    // first instance joins the head of the live list. With a parent the
    // chain is put in front of the parent's children and belongs to the
    // parent alone (it does not join the live list).
    CEffect* Instantiate(CEffectController* controller, const Vec3* position, const Vec3* rotation, const Vec3* scale,
                         float duration, int managed, const EffectPlacement* placement, CEffect* parent);
    CEffect* SpawnFollowEx(CEffectController* controller, const Vec3* position, const Vec3* rotation,
                           const Vec3* scale, const Vec4* colour, float duration, int managed, int follow,
                           CEffect* parent);
    CEffect* SpawnFollow(CEffectController* controller, const Vec3* position, const Vec3* rotation, const Vec3* scale,
                         float duration, int managed, int follow, CEffect* parent);
    CEffect* SpawnOnObject(CEffectController* controller, const Vec3* position, const Vec3* rotation,
                           const Vec3* scale, int managed, CObjectBase* object, CEffect* parent);
    CEffect* SpawnStatic(CEffectController* controller, const Vec3* position, const Vec3* rotation, const Vec3* scale,
                         int managed, CEffect* parent);
    CEffect* SpawnAt(CEffectController* controller, const Vec3* position, int managed, CEffect* parent);

    CResourceList& GetObjectList() { return m_objects; }
    std::uint32_t GetObjectCount() const { return m_objects.GetCount(); }
    CEffectObject* GetObject(std::uint32_t index) const;
    // Appends an object the container then owns; 0 (and the caller keeps
    // it) when the list cannot grow.
    int AddObject(CEffectObject* object);

private:
    CResourceList m_objects;
};
