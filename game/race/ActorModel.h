// The game's instance of a model: a placed game object drawn as a shared
// mesh with its own animation controller and its own colour table. Clones
// share the mesh, its box and its sphere through a count; each keeps its
// controller and its colour choice. The colour table swaps textures into
// the shared mesh's materials for the length of one draw.
#pragma once

#include "game/base/GameMessages.h"
#include "game/base/GameObject.h"
#include "game/race/ColourSetFile.h"

#include "engine/math/Geometry.h"

#include <cstdint>
#include <vector>

class CAnimationController;
class CMesh;
class CqenPackFile;
class CResourceList;
class CTexture;

struct ColourEntry {
    char name[kColourNameSize]; // NUL-terminated, NUL-padded
    CTexture* texture;          // the texture list's, not the entry's
};

struct ColourSlot {
    ColourEntry* entries = nullptr;
    std::int32_t current = 0;
    std::int32_t count = 0;
};

struct ColourSets {
    ColourSlot* slots = nullptr;
    std::int32_t designated = 0;
    std::int32_t variationCount = 0;
    std::uint32_t slotCount = 0;

    // Every entry array and the slot array; slot count 0. Textures stay.
    void Free();
};


class CActorModel : public CGameObject {
public:
    CActorModel();
    // Shares the other's mesh, box and sphere; own controller; a deep copy
    // of its colour table; motion index 0.
    CActorModel(const CActorModel& other);
    CActorModel& operator=(const CActorModel&) = delete;
    ~CActorModel() override;

    CActorModel* Clone() const;
    void Release();

    // The mesh, its own controller, box and sphere; refused on a clone that
    // shares its mesh.
    bool LoadFromPack(const void* bytes, const char* name, std::uint32_t size, CResourceList* textures,
                      CResourceList* shaders, CqenPackFile* pack);
    bool LoadFromFile(const char* path, CResourceList* textures, CResourceList* shaders, CqenPackFile* pack);
    // A loose .col file beside the pack; missing textures come from the pack
    // and join the list. On failure (with the game's message) the table is
    // empty.
    bool LoadColourSets(const char* fileName, CqenPackFile* pack, CResourceList* textures);
    // The text list into the table, and its binary form written whole beside
    // it as "<text file name>.col"; missing textures load from loose files.
    bool ConvertColourList(const char* textFileName, CResourceList* textures);
    ColourSets* GetColourSets() { return &m_colours; }
    const ColourSets* GetColourSets() const { return &m_colours; }

    void SetMotion(std::int32_t index, std::int32_t loop);
    std::int32_t FindMotion(const char* name) const;
    // FindMotion(names[slot]) for a fixed table of motion names (the racers'
    // or the enemies'), looked up once per mesh load instead of at every
    // ask: the racers ask each frame. -1 for a slot outside 0..count-1.
    std::int32_t FindMotionOf(const char* const* names, std::int32_t count, std::int32_t slot);
    void SetMotionByName(const char* name, std::int32_t loop);
    std::int32_t GetMotion() const { return m_motion; }
    bool IsMotionFinished(float margin) const;
    void AdvanceMotion(float factor);

    // Each slot's chosen texture in its material for this draw only; what the
    // material held before is put back after it.
    bool Draw();

    void GetWorldBox(Segment* out);
    // The world box's corners on the logic screen; zeros without a camera.
    void GetScreenRect(FRect* out);
    float GetRadius() const;
    void GetBoundingSphere(Sphere* out);
    void ApplyPushApart(Vec3* out, CActorModel* other, float factor);

    CMesh* GetMesh() const { return m_model; }
    CAnimationController* GetController() const { return m_controller; }
    std::int32_t GetShareCount() const { return m_shared != nullptr ? *m_shared : 0; }

private:
    bool PrepareMeshLoad();
    bool FinishMeshLoad();
    // The file read and checked against the model's slots (the text list
    // when `text`); false with the game's message, the table empty.
    bool ReadColourTable(const char* fileName, CResourceList* textures, bool text, ColourSetData& data);
    // Binds the table to textures: found in the list, else loaded (from the
    // pack, or from a loose file without one) and added. False (with the
    // game's message) for a texture that does not load.
    bool BindColourSets(const ColourSetData& data, CqenPackFile* pack, CResourceList* textures);
    std::uint32_t MaterialSlotCount() const;
    void CopyColourSets(const ColourSets& from);
    void ForgetMotionIndex();

    CMesh* m_model = nullptr; // shared
    ColourSets m_colours;
    std::int32_t m_motion = 0;
    Segment* m_box = nullptr;   // shared: (centre, half extent)
    Sphere* m_sphere = nullptr; // shared
    CAnimationController* m_controller = nullptr;
    std::int32_t* m_shared = nullptr; // instances sharing mesh, box and sphere
    // The table FindMotionOf last indexed, and its answers for this mesh.
    const char* const* m_motionNames = nullptr;
    std::vector<std::int32_t> m_motionIndex;
};
