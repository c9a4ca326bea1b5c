/*
 * Gives a game actor its mesh, motions, colour variations, bounds and collision push. Clones share
 * the mesh, box and sphere through a counter, while each has its own animation controller and
 * colour choice. A mesh must be loaded before its colour sets, because the number of material
 * slots is read from the model. Drawing puts the chosen textures into the shared mesh and takes
 * them out again, so no clone's colours stay behind for the next.
 */
#include "game/race/ActorModel.h"

#include "engine/core/FrameTimer.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/Texture.h"
#include "engine/model/AnimationController.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelObject.h"
#include "game/base/ScreenHelpers.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// 16 MiB (16,777,216 bytes), the size limit passed when a colour table is read.
constexpr std::size_t kColourFileMax = std::size_t(16) << 20;

} // namespace

void ColourSets::Free()
{
    // Only the arrays are freed. The textures the entries point to are left alone, since other
    // slots and clones may use them too.
    for (std::uint32_t i = 0; i < slotCount; ++i)
        delete[] slots[i].entries;
    delete[] slots;
    slots = nullptr;
    slotCount = 0;
    designated = 0;
    variationCount = 0;
}

CActorModel::CActorModel() : m_shared(new std::int32_t(1)) {}

CActorModel::CActorModel(const CActorModel& other)
    : CGameObject(other), m_model(other.m_model), m_box(other.m_box), m_sphere(other.m_sphere),
      m_shared(other.m_shared), m_motionNames(other.m_motionNames), m_motionIndex(other.m_motionIndex)
{
    // The copy counts itself as a holder and then makes its own controller, so that clones can
    // play different motions on one mesh. The counter is a plain integer without locking, so
    // actors that share a mesh must not be cloned and released on different threads at once.
    ++*m_shared;
    if (m_model != nullptr)
        m_controller = m_model->CreateAnimationController();
    CopyColourSets(other.m_colours);
}

CActorModel::~CActorModel()
{
    Release();
}

CActorModel* CActorModel::Clone() const
{
    return new CActorModel(*this);
}

void CActorModel::Release()
{
    // The controller borrows the mesh's frames, so it has to go before the mesh can.
    if (m_controller != nullptr)
        m_controller->Destroy();
    m_controller = nullptr;
    m_colours.Free();
    // With two holders the first release takes the count from 2 to 1 and deletes nothing; the
    // second reaches 0 and deletes the shared parts.
    if (m_shared != nullptr && --*m_shared <= 0) {
        delete m_model;
        delete m_box;
        delete m_sphere;
        delete m_shared;
    }
    // Makes a repeated Release harmless. It also means a released actor cannot load again, since
    // PrepareMeshLoad refuses a null counter.
    m_shared = nullptr;
    m_model = nullptr;
    m_box = nullptr;
    m_sphere = nullptr;
    ForgetMotionIndex();
}

void CActorModel::CopyColourSets(const ColourSets& from)
{
    m_colours.Free();
    if (from.slotCount == 0)
        return;
    m_colours.slots = new ColourSlot[from.slotCount];
    m_colours.slotCount = from.slotCount;
    for (std::uint32_t i = 0; i < from.slotCount; ++i) {
        const ColourSlot& s = from.slots[i];
        ColourSlot& d = m_colours.slots[i];
        d.count = s.count;
        d.current = s.current;
        d.entries = new ColourEntry[static_cast<std::size_t>(s.count)];
        // Copies the texture pointers, not the textures: clones share those, but each has its own
        // current entry per slot.
        std::memcpy(d.entries, s.entries, sizeof(ColourEntry) * static_cast<std::size_t>(s.count));
    }
    m_colours.designated = from.designated;
    m_colours.variationCount = from.variationCount;
}

bool CActorModel::FinishMeshLoad()
{
    m_controller = m_model->CreateAnimationController();
    if (m_box == nullptr)
        m_box = new Segment();
    // A failure here or below returns false but keeps the new mesh and controller, which stay
    // until the next load or Release.
    if (!m_model->GetBoundingBox(m_box))
        return false;
    if (m_sphere == nullptr)
        m_sphere = new Sphere();
    if (!m_model->GetBoundingSphere(m_sphere))
        return false;
    SetCenterOffset(&m_sphere->centre);
    return true;
}

bool CActorModel::PrepareMeshLoad()
{
    // Clones share the mesh; loading into it would pull it from under them.
    if (m_shared == nullptr || *m_shared > 1)
        return false;
    // The controller borrows the mesh's frames, which a new load replaces.
    if (m_controller != nullptr)
        m_controller->Destroy();
    // If the load then fails, no new controller is made, and a stale pointer here would be
    // destroyed a second time by Release.
    m_controller = nullptr;
    ForgetMotionIndex(); // the new load brings its own motions
    if (m_model == nullptr)
        m_model = new CMesh();
    return true;
}

bool CActorModel::LoadFromPack(const void* bytes, const char* name, std::uint32_t size, CResourceList* textures,
                               CResourceList* shaders, CqenPackFile* pack)
{
    if (!PrepareMeshLoad())
        return false;
    if (!m_model->LoadFromMemory(bytes, name, size, textures, shaders, pack))
        return false;
    return FinishMeshLoad();
}

bool CActorModel::LoadFromFile(const char* path, CResourceList* textures, CResourceList* shaders,
                               CqenPackFile* pack)
{
    if (!PrepareMeshLoad())
        return false;
    if (!m_model->LoadFromFile(path, textures, shaders, pack))
        return false;
    return FinishMeshLoad();
}

std::uint32_t CActorModel::MaterialSlotCount() const
{
    if (m_model == nullptr)
        return 0;
    // Only the first model object counts. Draw swaps textures on that same object, so the two must
    // agree.
    const CModelObject* first = m_model->GetModelObject(0);
    return first != nullptr ? first->GetMaterials().GetCount() : 0;
}

bool CActorModel::BindColourSets(const ColourSetData& data, CqenPackFile* pack, CResourceList* textures)
{
    m_colours.Free();
    const auto n = static_cast<std::uint32_t>(data.slots.size());
    m_colours.slots = new ColourSlot[n];
    m_colours.slotCount = n;
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto& names = data.slots[i];
        ColourSlot& slot = m_colours.slots[i];
        slot.count = static_cast<std::int32_t>(names.size());
        // The parentheses zero the entries. The name is copied without a terminator, so it must be
        // shorter than its field for the remaining zeros to end it.
        slot.entries = new ColourEntry[names.size()]();
        for (std::size_t e = 0; e < names.size(); ++e) {
            ColourEntry& entry = slot.entries[e];
            std::memcpy(entry.name, names[e].data(), names[e].size());
            // A texture already in the list is reused, so two slots naming the same one load it
            // once.
            auto* texture = static_cast<CTexture*>(textures->FindByName(entry.name));
            if (texture == nullptr) {
                texture = new CTexture();
                const int loaded = pack != nullptr ? texture->LoadFromPack(pack, entry.name)
                                                   : texture->LoadFromFile(entry.name);
                if (!loaded || !textures->Add(texture)) {
                    // Not in the list, so nobody else would free it. Textures added earlier in
                    // this call stay in the list even though the colour sets are dropped.
                    delete texture;
                    ShowGameError(entry.name, kLoadFailedText);
                    m_colours.Free();
                    return false;
                }
            }
            entry.texture = texture;
        }
    }
    m_colours.designated = data.designated;
    m_colours.variationCount = data.variationCount;
    return true;
}

bool CActorModel::ReadColourTable(const char* fileName, CResourceList* textures, bool text, ColourSetData& data)
{
    // The old sets go before anything can fail, so after a failed load the actor has no colour
    // sets rather than the previous ones.
    m_colours.Free();
    if (fileName == nullptr || textures == nullptr)
        return false;
    std::string bytes;
    if (!qplat::ReadWholeFile(fileName, bytes, kColourFileMax)) {
        ShowGameError(fileName, kCannotOpenText);
        return false;
    }
    const std::uint32_t slots = MaterialSlotCount();
    // The parsers are skipped when there are no slots, so this text is the reason printed in that
    // case.
    std::string why = "the model has no material slots";
    const bool read = slots != 0 && (text ? ParseColourSetText(bytes.data(), bytes.size(), slots, data, &why)
                                          : ParseColourSetFile(bytes.data(), bytes.size(), slots, data, &why));
    if (!read) {
        std::fprintf(stderr, "%s: %s\n", fileName, why.c_str());
        ShowGameError(fileName, kLoadFailedText);
    }
    return read;
}

bool CActorModel::LoadColourSets(const char* fileName, CqenPackFile* pack, CResourceList* textures)
{
    ColourSetData data;
    return ReadColourTable(fileName, textures, false, data) && BindColourSets(data, pack, textures);
}

bool CActorModel::ConvertColourList(const char* textFileName, CResourceList* textures)
{
    ColourSetData data;
    std::string bytes;
    if (!ReadColourTable(textFileName, textures, true, data))
        return false;
    // Encoding comes before binding, so a table that cannot be written loads no textures.
    if (!EncodeColourSetFile(data, bytes, nullptr)) {
        ShowGameError(textFileName, kLoadFailedText);
        return false;
    }
    if (!BindColourSets(data, nullptr, textures))
        return false;
    // Written only once every texture loaded, and whole or not at all.
    const std::string output = std::string(textFileName) + ".col";
    if (!qplat::WriteFileAtomically(output.c_str(), bytes.data(), bytes.size())) {
        ShowGameError(output.c_str(), kCannotOpenText);
        // The sets were already bound, so they are dropped to keep a false return meaning no
        // colour sets. After success they stay bound as well as written.
        m_colours.Free();
        return false;
    }
    return true;
}

void CActorModel::SetMotion(std::int32_t index, std::int32_t loop)
{
    // A negative index is remembered but not passed to the controller, so the motion that is
    // playing goes on. SetMotionByName does the same for an unknown name.
    m_motion = index;
    if (m_controller != nullptr && index >= 0)
        m_controller->Play(static_cast<std::uint32_t>(index), 0.0f, loop, ANIM_START_UNLESS_HELD);
}

std::int32_t CActorModel::FindMotion(const char* name) const
{
    if (m_model == nullptr || name == nullptr)
        return -1;
    const CResourceList* list = m_model->GetAnimationList();
    for (std::uint32_t i = 0; i < list->GetCount(); ++i) {
        const char* n = list->GetAt(i) != nullptr ? list->GetAt(i)->GetName() : nullptr;
        // The comparison is case-sensitive, and the first of several motions with the same name
        // wins.
        if (n != nullptr && std::strcmp(n, name) == 0)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t CActorModel::FindMotionOf(const char* const* names, std::int32_t count, std::int32_t slot)
{
    if (names == nullptr || slot < 0 || slot >= count)
        return -1;
    // The index is rebuilt only when the table's address or its count changes. Names altered in
    // place go unnoticed until ForgetMotionIndex is called. A missing name is stored as -1 and not
    // searched for again.
    if (names != m_motionNames || static_cast<std::size_t>(count) != m_motionIndex.size()) {
        m_motionIndex.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            m_motionIndex[static_cast<std::size_t>(i)] = FindMotion(names[i]);
        m_motionNames = names;
    }
    return m_motionIndex[static_cast<std::size_t>(slot)];
}

void CActorModel::ForgetMotionIndex()
{
    // FindMotionOf rejects a null table, so a null here can match no later call and forces a
    // rebuild.
    m_motionNames = nullptr;
    m_motionIndex.clear();
}

void CActorModel::SetMotionByName(const char* name, std::int32_t loop)
{
    SetMotion(FindMotion(name), loop);
}

bool CActorModel::IsMotionFinished(float margin) const
{
    // Without a controller the answer is false, so code that waits for the end must not rely on it
    // for a model that is not loaded.
    return m_controller != nullptr && m_controller->IsFinished(margin) != 0;
}

void CActorModel::AdvanceMotion(float factor)
{
    // The factor scales the frame's time: 0.5 plays at half speed.
    if (m_controller != nullptr)
        m_controller->Advance(GetFrameSeconds() * factor);
}

bool CActorModel::Draw()
{
    if (m_model == nullptr)
        return false;
    CModelObject* first = m_model->GetModelObject(0);
    const std::uint32_t materials = first != nullptr ? first->GetMaterials().GetCount() : 0;
    // With 3 colour slots and 5 materials, 3 are swapped. With no first object this is 0, so
    // neither loop touches the null pointer.
    const std::uint32_t swapped = m_colours.slotCount < materials ? m_colours.slotCount : materials;
    // What each swapped material held, put back after the draw: the mesh is
    // shared, and the draw reads the texture during the call only.
    // (A model of more materials than this keeps the rest as they are.)
    constexpr std::uint32_t kMaxSwapped = 64;
    CTexture* held[kMaxSwapped];
    const std::uint32_t kept = swapped < kMaxSwapped ? swapped : kMaxSwapped;
    for (std::uint32_t i = 0; i < kept; ++i) {
        held[i] = nullptr;
        ModelMaterial& m = *first->GetMaterial(i);
        const ColourSlot& slot = m_colours.slots[i];
        if (m.textures == nullptr || m.textures->GetCount() == 0 || slot.count <= 0)
            continue;
        // A choice outside the slot falls back to entry 0: with 3 entries, current 3 or -1 both
        // give 0.
        const std::int32_t c = slot.current >= 0 && slot.current < slot.count ? slot.current : 0;
        held[i] = m.textures->GetAt(0);
        *m.textures->GetPtr(0) = slot.entries[c].texture;
    }
    const Vec4 colour(1.0f, 1.0f, 1.0f, GetAlpha());
    Matrix4 world;
    BuildWorldMatrix(&world);
    const int drawn = m_model->GetAnimationList()->GetCount() > 0
                          ? m_model->DrawAnimated(&world, &colour, m_controller)
                          : m_model->Draw(&world, &colour);
    // The skip test mirrors the one in the swap loop, so that only saved textures are put back.
    // Change both together, or a material could be given a null texture.
    for (std::uint32_t i = 0; i < kept; ++i) {
        ModelMaterial& m = *first->GetMaterial(i);
        if (m.textures == nullptr || m.textures->GetCount() == 0 || m_colours.slots[i].count <= 0)
            continue;
        *m.textures->GetPtr(0) = held[i];
    }
    return drawn != 0;
}

void CActorModel::GetWorldBox(Segment* out)
{
    if (out == nullptr)
        return;
    const Vec3 s = *GetScale();
    const Vec3 p = *GetPosition();
    const Vec3 c = m_box != nullptr ? m_box->a : Vec3();
    const Vec3 h = m_box != nullptr ? m_box->b : Vec3();
    // The box holds its centre in a and its half size in b. Centre (1, 2), half size (0.5, 1),
    // scale 2 and position (10, 0) give mx = (13, 6) and mn = (11, 2). Rotation is not applied.
    const Vec3 mx = c.MulComponents(s).Add(h.MulComponents(s)).Add(p);
    const Vec3 mn = c.MulComponents(s).Sub(h.MulComponents(s)).Add(p);
    // The corners are left-top and right-bottom with y pointing up: (11, 6) and (13, 2) in that
    // example. GetScreenRect relies on this order.
    out->a = Vec3(mn.x, mx.y, 0.0f);
    out->b = Vec3(mx.x, mn.y, 0.0f);
}

void CActorModel::GetScreenRect(FRect* out)
{
    if (out == nullptr)
        return;
    Segment box;
    GetWorldBox(&box);
    *out = FRect();
    // Without a camera the caller gets a default rectangle, not leftover values.
    if (GetCamera() == nullptr)
        return;
    // Gameplay tests use it: the logic screen, not the window.
    ProjectToLogicScreen(GetCamera(), &box.a, &out->left, &out->top, nullptr);
    ProjectToLogicScreen(GetCamera(), &box.b, &out->right, &out->bottom, nullptr);
}

float CActorModel::GetRadius() const
{
    const Vec3 f = GetScaleFactor();
    const float r = m_sphere != nullptr ? m_sphere->radius : 0.0f;
    // The mean of the three factors stands for an uneven scale: radius 2 with factors 1, 1 and 4
    // gives 2 * 6 / 3 = 4, less than the longest axis would need.
    return r * (f.x + f.y + f.z) / 3.0f;
}

void CActorModel::GetBoundingSphere(Sphere* out)
{
    if (out == nullptr)
        return;
    const Vec3 c = m_sphere != nullptr ? m_sphere->centre : Vec3();
    out->centre = c.MulComponents(GetScaleFactor()).Add(*GetPosition());
    out->radius = GetRadius();
}

void CActorModel::ApplyPushApart(Vec3* out, CActorModel* other, float factor)
{
    if (out == nullptr || other == nullptr)
        return;
    // Points from the other actor to this one, so a negative dot product with the relative
    // movement means the two are closing in. Only this actor's push is written; the other needs a
    // call with the roles swapped.
    const Vec3 d = GetWorldCenter().Sub(other->GetWorldCenter());
    const Vec3 v = GetMoveVector()->Sub(*other->GetMoveVector());
    const float b = v.Dot(d);
    // Not closing in: each actor moves out by half the overlap. Radii 2 and 3 at distance 4 with
    // factor 1 give 0.5. Actors that do not touch would get a negative push, so contact must be
    // established first.
    if (b >= 0.0f) {
        *out = d.Normalized().MulScalar((GetRadius() + other->GetRadius() - d.Length()) * factor * 0.5f);
        return;
    }
    const Vec3 n = d.Normalized();
    const float massSum = other->GetMass() + GetMass();
    // The distance is not normalised out of b, so it scales the push. Movement (-1, -4, 0), offset
    // (2, 0, 0), masses 1 and 1 and factor 1 give b = -2 and j = 1.
    const float j = massSum != 0.0f ? (-b * factor) / massSum : 0.0f;
    const Vec3 minusV = v.MulScalar(-1.0f);
    const Vec3 side = n.Cross(&minusV);
    // The double cross product leaves the part of -v at right angles to n, the direction against
    // the sliding: (0, 1, 0) in that example.
    const Vec3 t = side.Cross(&n).Normalized();
    float l = v.Dot(t) * j / b;
    // The sideways push is held to half of the push along n. In the example l is -4 * 1 / -2 = 2
    // and is cut to 0.5.
    if (0.5f * std::fabs(j) < std::fabs(l))
        l = l > 0.0f ? 0.5f * std::fabs(j) : -0.5f * std::fabs(j);
    // In the example this is (1, 0.5, 0). It is then divided by this actor's own mass, so the
    // heavier one moves less, and an actor of mass 0 is not pushed on this path.
    const Vec3 r = t.MulScalar(l).Add(n.MulScalar(j));
    *out = GetMass() != 0.0f ? r.MulScalar(1.0f / GetMass()) : Vec3();
}
