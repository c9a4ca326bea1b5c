// Poses one instance of a mesh: a record per frame, the mesh's animations
// played on them (with blending from the pose in force), the world and
// skinning matrices, the palette the draws read, and the spring bones.
// Time counts ticks, 4800 a second.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Math.h"
#include "engine/model/ModelRecords.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CGraphicsDevice;
class CModelBone;
class CShader;

struct AnimPose {
    Vec3 position;
    Vec3 scale;
    Quaternion rotation;
};

// Fields grouped by the pass that reads them (sampling first, then the
// world build, then the springs), not in the order of any old layout: the
// records are the controller's own and never stored. What an ordinary
// bone's frame touches (up to skin) stands together, so that each record
// costs few cache lines a frame.
struct AnimBone {
    std::int32_t index;     // the frame index, also its palette entry
    std::int32_t loop;
    std::int32_t hold;
    float blendDuration;    // ticks; 0 when not blending
    float time;             // ticks since the animation started
    const AnimationEntry* entry; // null when no animation drives the bone
    CModelBone* frame;
    AnimBone* parent;
    AnimPose current;       // last sampled
    Matrix4 local;
    Matrix4 world;
    Matrix4 skin;           // offset matrix x world
    Matrix4 previousSkin;   // of the previous world build (read by spring bones below)
    Matrix4 bend;           // identity but for spring bones
    AnimPose blendFrom;     // the current pose when the animation started
    Vec3 springOffset;      // the sphere centre's displacement, in rest space
    Vec3 springOffsetChange;
    CList<AnimBone*>* children; // owned
};

// Play and SetAnimation modes.
enum : std::int32_t {
    ANIM_START_UNLESS_HELD = 0,
    ANIM_START_UNLESS_HELD_THEN_HOLD = 1,
    ANIM_START_RELEASE_HOLD = 2,
    ANIM_START_AND_HOLD = 3,
};

// Blend callback of rotation tracks: D3DXQuaternionSlerp between the keys;
// a itself for a null b.
int SlerpQuaternionKeys(const Quaternion* a, const Quaternion* b, float f, Quaternion* out);

class CAnimationController final {
public:
    static constexpr float kTicksPerSecond = 4800.0f;

    // Frames and animations are the mesh's, borrowed; either may be null.
    CAnimationController(CResourceList* frames, CResourceList* animations);
    CAnimationController(const CAnimationController&) = delete;
    CAnimationController& operator=(const CAnimationController&) = delete;

    virtual const char* GetClassName() const { return "CAnimationController"; }

    // Frees the records, the palette and the controller itself: the only way
    // to free one.
    void Destroy();

    int Play(std::uint32_t animation, float blendSeconds, std::int32_t loop, std::int32_t mode);
    // 0, changing nothing, without lists or for an index past the animations.
    int SetAnimation(std::uint32_t animation, float startTicks, float blendSeconds, std::int32_t loop,
                     std::int32_t mode);
    int Advance(float seconds);
    // 1 when every animated bone has played to within margin ticks of its end.
    int IsFinished(float margin) const;
    // World and skin matrices of every bone and the palette; root may be null.
    // The springs step by the frame's time, or by stepSeconds.
    void UpdateWorld(const Matrix4* root);
    void UpdateWorld(const Matrix4* root, float stepSeconds);
    // The palette to the effect's matrix array, or, without an effect, to the
    // device's indexed world transforms.
    void UploadPalette(const char* name, CShader* effect);
    // The rest pose of a newly loaded mesh, computing the offset matrices the
    // file leaves as the identity (written into the mesh's frames).
    void ResetPose();

    // Spring bones: the update of one record and its subtree over
    // stepSeconds, and its steps.
    void UpdateSpringBone(AnimBone* bone, const Matrix4* parentWorld, float stepSeconds);
    void SpringGravity(AnimBone* bone);
    void SpringInertia(AnimBone* bone);
    void SpringCollide(AnimBone* bone);
    void SpringBend(AnimBone* bone);

    CList<AnimBone>& GetBoneList() { return m_bones; }
    const CList<AnimBone>& GetBoneList() const { return m_bones; }
    const Matrix4* GetPalette() const { return m_palette; }
    std::uint32_t GetBoneCount() const { return m_bones.GetCount(); }
    const Matrix4& GetRootMatrix() const { return m_root; }
    float GetGravity() const { return m_gravity; }
    const Vec3& GetPushDirection() const { return m_push; }
    const CList<AnimBone*>& GetSpringRoots() const { return m_springRoots; }

    static CGraphicsDevice* s_Device;

private:
    // What the spring steps read of a bone under its provisional skin: made
    // once per bone per update and shared by the steps.
    struct SpringFrame;
    void SpringGravity(AnimBone* bone, const SpringFrame& s);
    void SpringInertia(AnimBone* bone, const SpringFrame& s);
    void SpringCollide(AnimBone* bone, const SpringFrame& s);
    // scale: the largest row length of the bone's provisional skin.
    void SpringBend(AnimBone* bone, float scale);

    ~CAnimationController();

    void InitBindPose(AnimBone* bone);
    void SampleBone(AnimBone& b, float ticks);
    // The record of the first frame of that name, or null.
    AnimBone* FindBone(const char* name);

    Matrix4 m_root;
    CResourceList* m_frames = nullptr;
    CResourceList* m_animations = nullptr;
    CList<AnimBone> m_bones;
    CList<AnimBone*> m_springRoots;
    float m_ticksPerSecond = kTicksPerSecond;
    float m_gravity = -9.8f;
    Vec3 m_push = Vec3(0.0f, 0.0f, 1.0f);
    Matrix4* m_palette = nullptr; // one per frame, 16-byte aligned
    bool m_worldBuilt = false;    // a world build has run: previous skins are real

    std::unordered_map<std::string, std::uint32_t> m_byName; // first frame of each name
    // Per record: what its frame is (kept apart so the per-frame passes do
    // not chase the frame pointers for it), and whether this world build
    // reached it.
    enum RecordKind : std::uint8_t { RECORD_NO_FRAME, RECORD_ORDINARY, RECORD_SPRING };
    std::vector<std::uint8_t> m_kinds;
    std::vector<std::uint8_t> m_built;
    std::vector<Vec3> m_restTranslation; // of each frame's local matrix
    std::vector<std::uint8_t> m_keepPrevious; // a spring bone hangs below: its inertia reads the previous skin
    // The spring update's walk, kept so that a frame's world build allocates nothing.
    std::vector<std::pair<AnimBone*, const Matrix4*>> m_springWalk;
    // The records whose frames are obstacles to spring bones, in record
    // order: each spring bone tests these instead of every frame.
    std::vector<std::uint32_t> m_obstacles;
    // Per record, the inverse of the frame's rest rotation and the rotation
    // it was taken of: a spring's bend needs it every update, and it changes
    // only when the rest pose is set again. Kept apart from the records, as
    // only spring bones read it.
    struct RestRotation {
        Matrix4 of;
        Matrix4 inverse;
        bool known = false;
    };
    std::vector<RestRotation> m_restRotations;
    // The time of the spring update under way.
    float m_springStep = 0.0f;
};
