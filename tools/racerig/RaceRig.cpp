/*
 * Builds a four-racer local versus race directly on the game's own racer, course and effect
 * classes, steps it frame by frame, and reduces its state to one 64-bit hash for comparing runs.
 * Open must succeed before Update, Draw or Hash is called. Each Update then takes one frame's
 * input from the given pads or from the computer controllers, Draw renders the state without
 * stepping it, and Hash reads it. The game mode, effect manager, random generator and current
 * folder belong to the whole process, so two rigs open at once would disturb each other.
 */
#include "RaceRig.h"

#include "engine/core/FrameTimer.h"
#include "engine/graphics/RenderList.h"
#include "engine/graphics/Texture.h"
#include "engine/math/Random.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/base/Timers.h"
#include "game/race/ActorModel.h"
#include "game/race/Enemy.h"
#include "game/race/Item.h"
#include "game/race/Shot.h"
#include "game/race/SpellCardController.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/File.h"

#include <cstdlib>
#include <cstring>

namespace racerig {

namespace {

constexpr int kRaceStartKind = 8;
// Directions of the pads: right, left, up, down.
constexpr int kRight = 11;
constexpr int kLeft = 10;
constexpr int kUp = 8;
constexpr int kDown = 9;
constexpr int kFlap = 22;
constexpr int kAttack = 23;
constexpr int kGuard = 25;

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// The state must never be zero: shifts and xors of zero give zero, and the stream would stay
// there. The seeding in CScriptedPads sets the lowest bit for this reason.
std::uint32_t Step(std::uint32_t& s)
{
    // xorshift32: a private stream per racer, never the shared generator.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

bool Fail(std::string* error, const std::string& why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

// 64-bit FNV-1a, so the result depends on the order of the calls as well as on the values.
class Fnv {
public:
    void Bytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            m_h ^= b[i];
            m_h *= 1099511628211ull;
        }
    }
    // Hashes the object's raw bytes, so a type with padding would bring in bytes that hold no
    // value, and a field whose width changes alters the hash. Floats count bit for bit: 0.0 and
    // -0.0 differ.
    template <typename T>
    void Add(const T& v)
    {
        Bytes(&v, sizeof v);
    }
    void Add(const Vec3& v)
    {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    std::uint64_t Value() const { return m_h; }

private:
    std::uint64_t m_h = 14695981039346656037ull;
};

} // namespace

CScriptedPads::CScriptedPads(std::uint32_t seed)
{
    // A different multiple of the constant for each racer keeps the four streams apart even for
    // seed 0, where racer 0 starts from 0x9E3779B9 and racer 1 from 0x3C6EF372 | 1 = 0x3C6EF373.
    for (std::uint32_t i = 0; i < 4; ++i)
        m_state[i] = (seed ^ (0x9E3779B9u * (i + 1))) | 1u;
}

// The caller must hand back the same array on every call, because the previous frame's buttons are
// read from it to tell a new press from a held one. Each racer draws once a frame for its button
// and once more on every 40th frame for its direction, so the script depends only on the seed and
// the number of calls.
void CScriptedPads::Next(PadState pads[4])
{
    for (int i = 0; i < 4; ++i) {
        PadState& p = pads[i];
        const PadState last = p;
        p = PadState{};
        // A direction held for a while, then another: 0 none, 1 right, 2 left, 3 up, 4 down.
        if (m_frame % 40 == 0)
            m_direction[i] = static_cast<int>(Step(m_state[i]) % 5);
        const int dirs[5] = {-1, kRight, kLeft, kUp, kDown};
        if (dirs[m_direction[i]] >= 0)
            p.held[dirs[m_direction[i]]] = 1;
        // Out of 1000: 0-139 flaps, 140-149 attacks, 150-154 guards and the rest press nothing. A
        // roll of 147 is an attack.
        const std::uint32_t roll = Step(m_state[i]) % 1000;
        int pressed = -1;
        if (roll < 140)
            pressed = kFlap;
        else if (roll < 150)
            pressed = kAttack;
        else if (roll < 155)
            pressed = kGuard;
        if (pressed >= 0) {
            p.held[pressed] = 1;
            // A flap rolled on two frames running is held on both but pressed only on the first.
            p.pressed[pressed] = last.held[pressed] == 0 ? 1 : 0;
        }
    }
    ++m_frame;
}

CRaceRig::~CRaceRig() { Close(); }

bool CRaceRig::Open(const RigOptions& options, std::string* error)
{
    // Also returns to the caller's folder when a race was open, so a relative data folder is
    // resolved from there and not from the last race's data.
    Close();
    // Set before anything can fail, so that Close also clears up after an Open that stopped
    // halfway.
    m_open = true;
    // The final 0 leaves a value already in the environment alone, so the caller can choose
    // another driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    qplat::SetD3D9Headless(options.headless);
    qplat::SetSoundOutput(qplat::SoundOutput::Sink);
    if (m_app.Create(GetModuleHandleA(nullptr), "RaceRig", 0, 0, options.width, options.height, WS_POPUP, 105, Proc,
                     nullptr) != 1 ||
        m_device.Create(&m_app) != 1)
        return Fail(error, "no window or graphics device");
    SetScreenScale(options.width, options.height);
    static int soundWindow;
    m_soundOpen = m_sound.Init(reinterpret_cast<CAppWindow*>(&soundWindow)) == 1;
    if (!m_soundOpen)
        return Fail(error, "no sound output");

    char here[4096] = {};
    if (GetCurrentDirectoryA(sizeof here, here) == 0)
        return Fail(error, "no current folder");
    // Kept before the folder changes, since the loads below use names relative to the data folder
    // and Close has to find the way back.
    m_caller = here;
    if (SetCurrentDirectoryA(options.dataFolder.c_str()) == 0)
        return Fail(error, "no data folder " + options.dataFolder);

    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    SetRaceRule(RACE_RULE_PLAIN);
    ResetRaceGlobals();
    g_ArcadeResult = 0;
    g_LocalPlayerIndex = 0;
    ResetTimers();
    // A fixed step instead of measured time, so that a frame covers the same 16 ms on a slow
    // machine as on a fast one.
    SetFrameTime(16);
    // The whole race draws from the shared generator from here on.
    SeedRandom(options.seed);

    m_effects = std::make_unique<CEffectManager>();
    if (!m_effects->Load("zrk.grc", &m_device))
        return Fail(error, "the effect list does not load");
    g_EffectManager = m_effects.get();
    m_camera.SetViewport(0, 0, static_cast<std::uint32_t>(options.width), static_cast<std::uint32_t>(options.height));
    m_camera.SetPreset(8);
    m_list = new CRenderList("race", 4000, &m_device);
    m_textures = std::make_unique<CResourceList>();
    for (int i = 0; i < 4; ++i) {
        m_models[i].SetCamera(&m_camera);
        if (!m_models[i].Load(i, m_textures.get()))
            return Fail(error, "racer " + std::to_string(i) + " does not load");
    }
    m_course.SetStageNumber(options.stage);
    if (!m_course.Load(&m_camera))
        return Fail(error, "stage " + std::to_string(options.stage) + " does not load");
    for (int i = 0; i < 4; ++i) {
        m_slots[i] = &m_racers[i];
        m_racers[i].SetCamera(&m_camera);
        m_racers[i].SetRenderList(m_list);
        if (!m_racers[i].CopyFrom(m_models[i]))
            return Fail(error, "racer copy");
        m_racers[i].SetControlState(options.computers ? RACER_COMPUTER : RACER_HUMAN);
    }
    // A loop of its own because each reset receives the whole slot array, which must already point
    // to four copied racers.
    for (int i = 0; i < 4; ++i)
        m_racers[i].ResetForScene(kRaceStartKind, m_slots, i);
    m_computers = options.computers;
    if (m_computers) {
        const int levels[4] = {0, 2, 4, 5};
        for (int i = 0; i < 4; ++i) {
            m_racers[i].SetCpuLevel(levels[i]);
            // The list gets the only pointer to the controller; Close lets go of them through
            // Clear.
            auto* cpu = new CCpuController();
            cpu->Bind(&m_racers[i]);
            m_cpus.Add(cpu);
        }
    }
    if (!m_course.Begin(m_slots))
        return Fail(error, "the course does not begin");
    SetRacePhase(RACE_PHASE_RACING);
    m_frame = 0;
    return true;
}

// Does nothing when the rig is not open, so Open and the destructor can both call it freely. The
// null checks and m_soundOpen cover an Open that failed before reaching those parts.
void CRaceRig::Close()
{
    if (!m_open)
        return;
    m_open = false;
    // Everything that plays effects lets them go before the manager does.
    m_cpus.Clear();
    m_course.Release();
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    for (CRacer& r : m_racers) {
        if (r.GetSpellCard() != nullptr)
            r.GetSpellCard()->Release();
        r.CPlayerStatus::Reset();
        r.SetBody(nullptr);
        r.ReleaseVoices();
    }
    for (CRacer& r : m_models) {
        r.CPlayerStatus::Reset();
        r.SetBody(nullptr);
        r.ReleaseVoices();
    }
    // Cleared before the manager is destroyed, so the global never points to a dead object.
    g_EffectManager = nullptr;
    m_effects.reset();
    // The textures loaded for the racer models are deleted one by one while the list can still
    // name them.
    if (m_textures != nullptr)
        for (std::uint32_t t = 0; t < m_textures->GetCount(); ++t)
            delete m_textures->GetAt(t);
    m_textures.reset();
    delete m_list;
    m_list = nullptr;
    if (m_soundOpen)
        m_sound.Release();
    m_soundOpen = false;
    qplat::SetSoundOutput(qplat::SoundOutput::Device);
    m_device.SetCamera(nullptr);
    m_device.Release();
    if (m_app.GetWindow() != nullptr)
        DestroyWindow(m_app.GetWindow());
    m_app.Release();
    qplat::SetD3D9Headless(false);
    if (!m_caller.empty())
        SetCurrentDirectoryA(m_caller.c_str());
}

// With computer racers the pads are not read at all; the controllers run first so that their
// choices count in this same frame.
void CRaceRig::Update(const PadState pads[4])
{
    // Taken once as a copy before anything moves, so all four racers get the same push.
    const Vec3 flow = m_course.GetStageMap() != nullptr ? m_course.GetStageMap()->GetFlow() : Vec3();
    if (m_computers)
        m_cpus.UpdateAll();
    for (int i = 0; i < 4; ++i) {
        if (!m_computers)
            m_racers[i].GetInputBlock() = pads[i];
        m_racers[i].Update();
        m_racers[i].ApplyStagePush(flow);
        // The qualified name calls the CPlayerStatus step itself, which takes the slot number,
        // apart from the racer's own Update above.
        m_racers[i].CPlayerStatus::Update(i);
    }
    // Velocities are applied only after all four racers have updated, so no racer's update sees
    // another already moved by this step.
    for (CRacer& r : m_racers)
        r.ApplyVelocity();
    m_course.Update();
    if (m_effects != nullptr)
        m_effects->Update();
    m_course.UpdateObstacleWarning();
    AdvanceTimers();
    ++m_frame;
}

void CRaceRig::Draw(bool finish)
{
    m_device.BeginSceneAndClear();
    m_device.Set3DStates();
    m_camera.Apply();
    // The course, racers and effects are collected in the list, which the racers know from Open,
    // and m_list->Draw then puts them out. Without the clear, the last frame's entries would still
    // be there.
    m_list->Clear();
    m_course.Draw(&m_device, m_list);
    for (CRacer& r : m_racers)
        r.Draw();
    if (m_effects != nullptr)
        m_effects->Draw(m_list);
    m_list->Draw();
    m_course.DrawPlayerCircles(&m_device);
    m_device.GetD3DDevice()->EndScene();
    if (finish)
        qplat::D3D9Flush(m_device.GetD3DDevice());
}

std::uint64_t CRaceRig::Hash() { return HashRace(m_racers, m_course, &m_cpus); }

// Expects four racers; cpus may be null. The order and choice of fields are part of the result, so
// adding or moving one makes hashes taken earlier incomparable. Parts that are absent, such as a
// spell card or a stage map, add nothing.
std::uint64_t HashRace(CRacer* racers, CCourseController& course, const CCpuControllerList* cpus)
{
    Fnv h;
    for (int ri = 0; ri < 4; ++ri) {
        CRacer& r = racers[ri];
        h.Add(r.GetPosition());
        h.Add(r.GetVx());
        h.Add(r.GetVy());
        h.Add(r.GetAction());
        h.Add(r.GetMotionState());
        h.Add(r.GetKnockOut());
        h.Add(r.GetFlowMode());
        h.Add(r.GetScore());
        h.Add(r.GetKnockOuts());
        h.Add(r.GetSelfKnockOuts());
        h.Add(r.GetFlaps());
        h.Add(r.GetContacts());
        h.Add(r.GetPower());
        h.Add(r.GetGuardGauge());
        if (const CSpellCardController* card = r.GetSpellCard()) {
            h.Add(card->IsActive());
            if (CShotManager* shots = card->GetShotManager()) {
                const CList<CShot*>& list = shots->GetList();
                h.Add(shots->GetActiveCount());
                // The count goes in before the positions, and the loop covers the whole list, not
                // just the number reported as active.
                h.Add(list.GetCount());
                for (std::uint32_t i = 0; i < list.GetCount(); ++i)
                    h.Add(*list.GetAt(i)->GetPositionPtr());
            }
        }
    }
    if (CStageMap* map = course.GetStageMap()) {
        for (auto& b : map->GetBackdropList())
            if (b->GetPicture() != nullptr)
                h.Add(*b->GetPicture()->GetPositionPtr());
        for (auto& s : map->GetSpriteList())
            if (s->GetPicture() != nullptr)
                h.Add(*s->GetPicture()->GetPositionPtr());
        for (auto& m : map->GetModelList()) {
            h.Add(m->GetPosition());
            // A missing model counts as rotation 0, so every entry adds the same number of bytes.
            h.Add(m->GetModel() != nullptr ? m->GetModel()->GetRotationPtr()->y : 0.0f);
        }
        for (auto& e : map->GetEnemyList()) {
            h.Add(e->GetPosition());
            h.Add(e->GetVx());
            h.Add(e->GetVy());
            h.Add(e->GetAction());
            h.Add(e->GetMotionState());
            h.Add(e->GetHitState());
            h.Add(e->GetRespawnCount());
            if (CShotManager* shots = e->GetShots()) {
                const CList<CShot*>& list = shots->GetList();
                h.Add(list.GetCount());
                for (std::uint32_t i = 0; i < list.GetCount(); ++i)
                    h.Add(*list.GetAt(i)->GetPositionPtr());
            }
        }
        for (auto& e : map->GetEffectList()) {
            h.Add(e->GetPosition());
            h.Add(e->GetRotation());
            h.Add(e->GetDropThreshold());
            // Only whether an effect exists is hashed, since its address would differ from run to
            // run.
            h.Add(e->GetEffect() != nullptr);
        }
    }
    if (const CItemManager* items = course.GetItemManager()) {
        const CList<CItem*>& list = items->GetItemList();
        h.Add(list.GetCount());
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            const CItem* item = list.GetAt(i);
            h.Add(item->GetKind());
            h.Add(*item->GetPositionPtr());
            h.Add(item->GetEffect() != nullptr);
        }
    }
    for (std::uint32_t i = 0; cpus != nullptr && i < cpus->GetCount(); ++i) {
        const CCpuController* cpu = cpus->GetAt(i);
        h.Add(cpu->GetLastChoice());
        h.Add(cpu->GetSearch());
        h.Add(cpu->GetTimer());
        h.Add(cpu->GetWaypoint(cpu->GetLastChoice()));
    }
    h.Add(course.GetSegmentProgress());
    h.Add(course.GetTravelled());
    h.Add(course.GetSegment());
    h.Add(course.GetGustLeft());
    h.Add(course.GetNextGust());
    h.Add(course.GetWarningState());
    h.Add(GetRacePhase());
    h.Add(IsGoalReached());
    // Catches a random draw too many or too few on the frame it happens, even before it changes
    // anything else hashed here.
    h.Add(g_RandomState);
    return h.Value();
}

} // namespace racerig
