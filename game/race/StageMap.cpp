/*
 * Turns a parsed map file into live stage objects and runs them through the race. Load parses the
 * file, then the builders load one prototype per group and clone it for the instances, so a
 * picture or model is read once however often it appears. The camera must be set before Load,
 * because the prototypes pass it on to their clones. Begin gives the stage objects their flow and
 * sets up the enemies; after that Update and Draw walk the lists in a fixed order, while
 * SetSegment and PlaceObjects follow the course from segment to segment.
 */
#include "game/race/StageMap.h"

#include "engine/graphics/GraphicsDevice.h"
#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/race/ActorModel.h"
#include "game/race/Enemy.h"
#include "game/race/GameCamera.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"

#include <cstdio>
#include <string>

namespace {

Vec3 ToVec3(const MapVec3& v) { return Vec3(v.x, v.y, v.z); }
// FRect takes left and right before top and bottom, so the four values cannot be passed on in the
// usual corner order.
FRect ToRect(const MapRect& r) { return FRect(r.left, r.right, r.top, r.bottom); }

// Applies f to every object of every list, in the lists' order.
template <typename List, typename F>
void ForEach(List& list, F&& f)
{
    // The lists hold owning pointers but f gets a reference, so one lambda over CStageObject
    // serves lists of different object types.
    for (auto& object : list)
        f(*object);
}

// The instance and its repeats: r more clones at base + step x i, i from 0
// (so the first repeat sits where the instance does).
template <typename T>
void AppendWithRepeats(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> object, std::uint32_t repeat,
                       const MapVec3& step)
{
    // The object must be fully set up by now, since the repeats copy whatever it holds. With
    // repeat 2, base x 10 and step x 4 the list gains three objects, with bases at 10, 10 and 14.
    // Scatter goes into the position and not into the base, so the base read after Place is still
    // the map's own.
    object->Place();
    const Vec3 base = object->GetBasePosition();
    const Vec3 s = ToVec3(step);
    // Ownership moves into the list, but the object stays where it is on the heap, so this pointer
    // survives later growth of the vector.
    T* instance = object.get();
    list.push_back(std::move(object));
    for (std::uint32_t i = 0; i < repeat; ++i) {
        // Clone is declared with the base type; the cast holds because the sprite and model
        // classes used here each clone to their own type.
        std::unique_ptr<T> copy(static_cast<T*>(instance->Clone()));
        copy->SetBasePosition(base.Add(s.MulScalar(static_cast<float>(i))));
        copy->Place();
        list.push_back(std::move(copy));
    }
}

} // namespace

CStageMap::CStageMap() = default;

CStageMap::~CStageMap() { Release(); }

// The camera is kept, so another Load can follow without setting it again. Effect objects give
// their instances back to the effect pool here, which means the map has to be released or
// destroyed before that pool goes.
void CStageMap::Release()
{
    m_backdrops.clear();
    m_sprites.clear();
    m_models.clear();
    m_effects.clear();
    m_enemies.clear();
    m_blur.reset();
    m_params = StageMapParams{};
    m_data = MapDataFile{};
}

bool CStageMap::Load(const char* fileName)
{
    // The old stage goes first, so even a null name or a missing pack leaves an empty map and not
    // the previous one.
    Release();
    if (fileName == nullptr)
        return false;
    // Pack and file are closed by their owners on every return.
    CqenPackFile pack;
    if (!pack.OpenKeyed("Data.gpk", Crc32String("Map"), kGameKeyByte)) {
        ShowGameError("Data.gpk", kCannotOpenText);
        return false;
    }
    {
        // Opened and closed again just to tell a file that cannot be opened from one that is
        // damaged; the two cases show the player different messages.
        std::FILE* probe = qplat::OpenFile(fileName, "rb");
        if (probe == nullptr) {
            ShowGameError(fileName, kCannotOpenText);
            return false;
        }
        std::fclose(probe);
    }
    std::string bytes;
    MapDataFile data;
    // This text stands when the read itself fails, because the parser is then not called and
    // cannot put its own reason in.
    std::string why = "the file cannot be read or is too large for a map";
    if (!qplat::ReadWholeFile(fileName, bytes, kMapFileMax) ||
        !ParseMapDataFile(bytes.data(), bytes.size(), data, &why)) {
        std::fprintf(stderr, "%s: %s\n", fileName, why.c_str());
        ShowGameError(fileName, kLoadFailedText);
        return false;
    }
    // Only the working copy of the flow is scaled; data keeps the stored numbers for GetMapData. A
    // stored flow x of 8 becomes -1 per frame, so positive values in the file move the stage
    // towards the left.
    m_params = data.params;
    m_params.flow.x *= -0.125f;
    m_params.flow.y *= -0.125f;
    m_params.flow.z *= -0.125f;
    // A builder can fail after earlier ones have filled their lists, so the half-made stage is
    // cleared as a whole.
    if (!Build(pack, data, fileName)) {
        Release();
        return false;
    }
    // Moved last, because Build still reads from data and a failed load must not leave map data
    // behind.
    m_data = std::move(data);
    return true;
}

bool CStageMap::Build(CqenPackFile& pack, const MapDataFile& data, const char* fileName)
{
    // Without circles m_blur stays null, and the pack does not need to hold the picture.
    if (data.params.circles != 0) {
        m_blur = std::make_unique<CImageSprite>();
        m_blur->SetCamera(m_camera);
        if (!m_blur->LoadFromPack(&pack, kStageBlurPicture)) {
            std::fprintf(stderr, "%s: the stage pack has no usable %s for the circles\n", fileName,
                         kStageBlurPicture);
            return false;
        }
    }
    if (!BuildBackdrops(pack, data) || !BuildSprites(pack, data) || !BuildModels(pack, data)) {
        std::fprintf(stderr, "%s: a picture or model the map names does not load from the stage pack\n", fileName);
        return false;
    }
    // Effects have no failure path: an effect that does not play leaves its object in the list
    // with nothing to draw, and the load goes on.
    BuildEffects(data);
    if (!BuildEnemies(data)) {
        std::fprintf(stderr, "%s: an enemy the map names does not load from its enemy folder\n", fileName);
        return false;
    }
    return true;
}

bool CStageMap::BuildEnemies(const MapDataFile& data)
{
    // The prototype is loaded even for a group with count 0, so a bad model name fails the map in
    // that case too. Its clones go to the list, and the prototype itself ends with the loop pass.
    for (const MapEnemyGroup& group : data.enemies) {
        CEnemy prototype;
        prototype.SetGameCamera(m_camera);
        if (!prototype.LoadFromPack(group.model.c_str(), nullptr))
            return false;
        for (std::uint32_t i = 0; i < group.count; ++i)
            m_enemies.emplace_back(prototype.Clone());
    }
    return true;
}

bool CStageMap::BuildBackdrops(CqenPackFile& pack, const MapDataFile& data)
{
    for (const MapBackdropGroup& group : data.backdrops) {
        CStageBackdrop prototype;
        if (!prototype.LoadFromPack(&pack, group.picture.c_str()))
            return false;
        // The picture already exists here; SetCamera passes the camera on to it, and the clones
        // take both over.
        prototype.SetCamera(m_camera);
        for (const MapBackdropInstance& in : group.instances) {
            std::unique_ptr<CStageBackdrop> b(static_cast<CStageBackdrop*>(prototype.Clone()));
            b->SetPanMode(in.form);
            b->SetSourceRect(ToRect(in.source));
            b->SetFill(static_cast<std::int32_t>(in.fill));
            // A backdrop either pans its source rectangle or scrolls and wraps. Just the fields of
            // the chosen form are set; the others keep the prototype's values.
            if (in.form == kMapFormPan) {
                const FRect start = ToRect(in.source);
                const FRect end = ToRect(in.panEnd);
                b->SetPanStart(&start);
                b->SetPanEnd(&end);
                b->SetPanLength(in.panLength);
            } else {
                b->SetSpeedFactor(in.speedFactor);
                b->SetWrapCount(in.wrapCount);
            }
            b->SetFirstSegment(in.firstSegment);
            b->SetEndSegment(in.endSegment);
            b->SetBasePosition(ToVec3(in.base));
            // Place works from the base position, the fill and the height of the source rectangle,
            // so it has to follow those setters.
            b->Place();
            m_backdrops.push_back(std::move(b));
        }
    }
    return true;
}

bool CStageMap::BuildSprites(CqenPackFile& pack, const MapDataFile& data)
{
    for (const MapSpriteGroup& group : data.sprites) {
        CStageSpriteObject prototype;
        if (!prototype.LoadFromPack(&pack, group.picture.c_str()))
            return false;
        prototype.SetCamera(m_camera);
        for (const MapSpriteSubgroup& sub : group.subgroups) {
            // Set on the prototype once per subgroup; the clones made below carry it with their
            // copy of the picture.
            prototype.SetSourceRect(ToRect(sub.source));
            for (const MapSpriteInstance& in : sub.instances) {
                std::unique_ptr<CStageSpriteObject> s(static_cast<CStageSpriteObject*>(prototype.Clone()));
                s->SetBasePosition(ToVec3(in.base));
                s->SetScatter(ToVec3(in.scatter));
                s->SetSpeedFactor(in.speedFactor);
                s->SetFirstSegment(in.firstSegment);
                s->SetEndSegment(in.endSegment);
                s->SetEdgeMode(in.edgeMode);
                s->SetFlags(in.flags);
                // The end segment and scatter must be set before this call, because placing a
                // sprite asks whether it has ended and then draws its scatter.
                AppendWithRepeats(m_sprites, std::move(s), in.repeat, in.step);
            }
        }
    }
    return true;
}

bool CStageMap::BuildModels(CqenPackFile& pack, const MapDataFile& data)
{
    for (const MapModelGroup& group : data.models) {
        CStageModelObject prototype;
        prototype.SetCamera(m_camera);
        if (!prototype.LoadFromPack(&pack, group.model.c_str()))
            return false;
        // The array must exist before SetSphere, which ignores an index past the count. The clones
        // get spheres of their own by copying.
        prototype.CreateSpheres(static_cast<std::uint32_t>(group.spheres.size()));
        for (std::uint32_t i = 0; i < group.spheres.size(); ++i)
            prototype.SetSphere(group.spheres[i], i);
        for (const MapModelInstance& in : group.instances) {
            std::unique_ptr<CStageModelObject> m(static_cast<CStageModelObject*>(prototype.Clone()));
            m->SetBasePosition(ToVec3(in.base));
            m->SetWrapOffset(ToVec3(in.wrapOffset));
            m->SetSpeedFactor(in.speedFactor);
            m->SetFirstSegment(in.firstSegment);
            m->SetEndSegment(in.endSegment);
            m->SetEdgeMode(in.edgeMode);
            m->SetTurnFactor(in.turnFactor);
            m->SetModelScale(ToVec3(in.scale));
            m->SetFlags(in.flags);
            AppendWithRepeats(m_models, std::move(m), in.repeat, in.step);
        }
    }
    return true;
}

void CStageMap::BuildEffects(const MapDataFile& data)
{
    for (const MapEffectGroup& group : data.effects) {
        CStageEffectObject prototype;
        prototype.SetCamera(m_camera);
        // Load starts an effect for the prototype as well; that one is released at the end of the
        // loop pass, and each clone starts its own.
        prototype.Load(group.effect.c_str());
        prototype.CreateSpheres(static_cast<std::uint32_t>(group.spheres.size()));
        for (std::uint32_t i = 0; i < group.spheres.size(); ++i)
            prototype.SetSphere(group.spheres[i], i);
        for (const MapEffectInstance& in : group.instances) {
            std::unique_ptr<CStageEffectObject> e(static_cast<CStageEffectObject*>(prototype.Clone()));
            e->SetSpeedFactor(in.speedFactor);
            e->SetFirstSegment(in.firstSegment);
            e->SetEndSegment(in.endSegment);
            e->SetEdgeMode(in.edgeMode);
            e->SetBasePosition(ToVec3(in.base));
            e->SetTurnFactor(in.turnFactor);
            e->SetScale(ToVec3(in.scale));
            e->SetFlags(in.flags);
            e->Place();
            // The playing effect holds addresses of fields inside the object. The list stores
            // pointers, so growing it does not move the object and those addresses stay good.
            m_effects.push_back(std::move(e));
        }
    }
}

void CStageMap::Begin(CRacer** racers)
{
    // Runs after Load and before the first Update, since scrolling and panning backdrops both work
    // from the flow set here.
    const Vec3 flow = GetFlow();
    ForEach(m_backdrops, [&](CStageObject& o) { o.SetFlow(flow); });
    ForEach(m_sprites, [&](CStageObject& o) { o.SetFlow(flow); });
    ForEach(m_models, [&](CStageObject& o) { o.SetFlow(flow); });
    ForEach(m_effects, [&](CStageObject& o) { o.SetFlow(flow); });
    for (auto& e : m_enemies) {
        e->Setup(racers);
        if (e->GetKind() != ENEMY_PAKO)
            continue;
        // The last perch model of the list wins; its position moves with it.
        for (auto& m : m_models)
            if ((m->GetFlags() & STAGE_FLAG_PERCH) != 0)
                e->SetPerch(m->GetPositionPtr());
    }
}

void CStageMap::Update()
{
    // Once the race is decided the scenery stands still, but effects and enemies go on. The effect
    // objects check the phase themselves and stop just their movement.
    if (GetRacePhase() != RACE_PHASE_DECIDED) {
        ForEach(m_backdrops, [](CStageObject& o) { o.Update(); });
        ForEach(m_sprites, [](CStageObject& o) { o.Update(); });
        ForEach(m_models, [](CStageObject& o) { o.Update(); });
    }
    ForEach(m_effects, [](CStageObject& o) { o.Update(); });
    for (auto& e : m_enemies)
        e->Update();
}

void CStageMap::Draw(CGraphicsDevice* device, CRenderList* list)
{
    auto depthTest = [device](bool on) {
        if (device != nullptr)
            device->SetZEnable(on ? TRUE : FALSE);
    };
    // Backdrops and sprites are layered by list order alone, so depth testing is off for them.
    // Models and effects are then tested against each other.
    depthTest(false);
    ForEach(m_backdrops, [list](CStageObject& o) { o.Draw(list); });
    ForEach(m_sprites, [list](CStageObject& o) { o.Draw(list); });
    depthTest(true);
    for (auto& m : m_models)
        if ((m->GetFlags() & STAGE_FLAG_DRAW_LAST) == 0)
            m->Draw(list);
    ForEach(m_effects, [list](CStageObject& o) { o.Draw(list); });
    // These models go over the effects, whatever their depth, and clear the depth buffer from
    // their own Draw when visible. Testing is switched back on after each one, so the enemies
    // below are drawn with it on.
    for (auto& m : m_models)
        if ((m->GetFlags() & STAGE_FLAG_DRAW_LAST) != 0) {
            depthTest(false);
            m->Draw(list);
            depthTest(true);
        }
    for (auto& e : m_enemies) {
        e->SetRenderList(list);
        e->Draw();
    }
}

void CStageMap::SetSegment(std::uint32_t segment)
{
    // Backdrops are not part of this pass. Nothing moves here; PlaceObjects does that, and should
    // come after, because placing a sprite or effect first asks whether it has ended.
    ForEach(m_sprites, [segment](CStageObject& o) { o.SetCurrentSegment(segment); });
    ForEach(m_models, [segment](CStageObject& o) { o.SetCurrentSegment(segment); });
    ForEach(m_effects, [segment](CStageObject& o) { o.SetCurrentSegment(segment); });
}

void CStageMap::PlaceObjects()
{
    // Objects of this mode never put themselves back in their own Update, so this pass is what
    // returns them to their base. The list order also fixes the order of the random draws made by
    // Place.
    auto placeIfMode0 = [](CStageObject& o) {
        if (o.GetEdgeMode() == STAGE_EDGE_PLACE_ON_SEGMENT)
            o.Place();
    };
    ForEach(m_sprites, placeIfMode0);
    ForEach(m_models, placeIfMode0);
    ForEach(m_effects, placeIfMode0);
}
