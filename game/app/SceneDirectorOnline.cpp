// The online versus race of the director (scene 7). Every machine seeds the
// shared generator alike, waits at the start until all are ready, and then
// runs blocks of frames: each block's inputs and frame time come from one
// record the host assembles and sends to everyone, so every machine
// simulates the same race. The race never pauses; a player whose machine
// falls out of step is dropped rather than raced on stale records.
#include "game/app/SceneDirector.h"

#include "engine/app/Application.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/input/InputManager.h"
#include "engine/math/Random.h"
#include "game/app/GameApp.h"
#include "game/app/OnlineRaceTesting.h"
#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/base/ScreenHelpers.h"
#include "game/base/Timers.h"
#include "game/race/CourseController.h"
#include "game/race/GameCamera.h"
#include "game/base/PeerCommand.h"
#include "net/PeerTransport.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Time.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr std::int32_t kOnlineResetKind = 7;
// The seed the game sets at load time: the same on every machine, whatever
// the local races in between chose.
constexpr std::uint32_t kSharedRaceSeed = 12345;
constexpr std::uint8_t kStartFrameMs = 17;
// The waits check every spin and sleep 1 ms every tenth; their limits are
// the milliseconds those sleeps stand for, counted by the game's clock, so
// that a machine whose sleeps take longer waits no longer.
constexpr int kHandshakeSpins = 150000;
constexpr int kBlockSpins = 40000;
constexpr int kSpinsPerSleep = 10;
// A guest's block wait outlasts the host's this many times over: the host
// drops a guest whose input did not come at its own limit and then sends
// the record, so the others wait that out and race on. Only a host silent
// for longer is given up.
constexpr std::uint32_t kGuestPatience = 4;
// About a frame's worth of sleeps between two polls of the transport.
constexpr int kSleepsPerPoll = 16;
// A guest's wait holds the frame about a second; past that it goes on a
// slice a frame, so the player sees what the game waits for.
constexpr std::uint32_t kHostWaitFirstMs = 1000;
constexpr std::uint32_t kHostWaitSliceMs = 50;

int s_handshakeSpins = kHandshakeSpins;
int s_blockSpins = kBlockSpins;

std::uint32_t LimitMs(int spins) { return static_cast<std::uint32_t>(spins / kSpinsPerSleep); }

bool IsHost() { return g_LocalPlayerIndex == 0; }

// While a wait keeps the frame from reaching the loop, what the sockets
// refused still has to go out (our own input may be among it). The
// transport is deleted only on this thread, so it outlives the lock.
void PollSession()
{
    CPeerTransport* transport = nullptr;
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        transport = g_Session;
    }
    if (transport != nullptr)
        transport->Poll();
}

// Spin n of a wait: every tenth sleeps 1 ms. Returns the milliseconds the
// sleep took by the game's clock (never less than asked for: a clock held
// still by a test counts the sleep as asked), left out of the frame pacing
// when `excluded`; 0 for a spin without a sleep.
std::uint32_t Spin(int n, bool excluded)
{
    if (n % kSpinsPerSleep != 0)
        return 0;
    const std::uint32_t before = timeGetTime();
    Sleep(1);
    const std::uint32_t slept = std::max<std::uint32_t>(1, timeGetTime() - before);
    if (excluded)
        g_ExcludedMs += slept;
    if ((n / kSpinsPerSleep) % kSleepsPerPoll == 0)
        PollSession();
    return slept;
}

// Under g_NetLock: every machine's lock-step state at a race start. The
// first block runs on records without input at 17 ms a frame.
void ResetLockStep()
{
    const auto k = static_cast<std::uint8_t>(g_KeyResponse);
    g_NetInputFrame = NetInputFrame{{0, 0, 0, 0}, kStartFrameMs, k};
    g_NetFrameMs = kStartFrameMs;
    g_NetOwnInputStored = 0;
    for (int slot = 1; slot < 4; ++slot) {
        g_NetInputArrived[slot] = g_SlotInUse[slot] == 0 ? 1 : 0;
        g_SlotDone[slot] = 0;
    }
    g_NetInputArrived[0] = 0;
    g_NetFrameRecords[0] = g_NetFrameRecords[1] = NetInputFrame{{0, 0, 0, 0}, kStartFrameMs, k};
    g_NetRecordIndex = 0;
    ResetTimers();
    for (int& ready : g_RaceStartReady)
        ready = 0;
}

// The host, at the block wait's limit: every guest whose input never came
// is dropped, and its racer goes on as a lost player's until a computer
// takes it over, so the record completes without it. The connection's end
// frees the slot.
void DropLateGuests(CRacer* racers)
{
    bool late[4] = {};
    bool held[4] = {};
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        for (int slot = 1; slot < 4; ++slot) {
            late[slot] = g_NetInputArrived[slot] == 0;
            held[slot] = g_SlotInUse[slot] != 0;
        }
    }
    // Ending a connection may wait for its receive thread, which may wait
    // for the lock: never under it.
    for (int slot = 1; slot < 4; ++slot)
        if (late[slot] && held[slot])
            GetPeerLink()->DropSlot(slot);
    const qplat::CriticalSectionLock lock(g_NetLock);
    for (int slot = 1; slot < 4; ++slot) {
        if (!late[slot])
            continue;
        if (g_SlotInUse[slot] != 0)
            racers[slot].SetPeerLost(1);
        g_NetInputArrived[slot] = 1;
    }
}

} // namespace

void SetOnlineWaitLimitsForTesting(int handshakeSpins, int blockSpins)
{
    s_handshakeSpins = handshakeSpins > 0 ? handshakeSpins : kHandshakeSpins;
    s_blockSpins = blockSpins > 0 ? blockSpins : kBlockSpins;
}

int CSceneDirector::InitOnlineRace()
{
    if (m_sceneSet == nullptr)
        return 0;
    COnlineRaceScene* scene = m_sceneSet->GetOnlineRaceScene();
    SetRaceRule(RACE_RULE_PLAIN);
    SeedRandom(kSharedRaceSeed);
    if (m_camera != nullptr)
        m_camera->SetPreset(m_sceneIndex);
    m_sceneSet->EnterOnlineRace();
    ResetPresentRacers(kOnlineResetKind);
    if (!LoadRaceCourse(m_sceneSet->GetVersusChoices()->stage, scene))
        return 0;
    m_course->Begin(m_racerSlots);
    CreateCpuControllers();
    m_waitingForHost = false;
    m_hostWaitMs = 0;
    m_hostWaitSpins = 0;
    WaitForRaceStart();
    return 1;
}

bool CSceneDirector::WaitForRaceStart()
{
    const bool host = IsHost();
    if (!host)
        GetPeerLink()->SendToAll(PEER_RACE_READY, static_cast<std::uint32_t>(g_LocalPlayerIndex));
    const std::uint32_t limit = LimitMs(s_handshakeSpins);
    std::uint32_t waited = 0;
    for (int n = 1;; ++n) {
        waited += Spin(n, false);
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (host)
            for (int slot = 1; slot < 4; ++slot)
                if (g_SlotInUse[slot] == 0)
                    g_RaceStartReady[slot] = 1;
        const bool done =
            host ? g_RaceStartReady[1] != 0 && g_RaceStartReady[2] != 0 && g_RaceStartReady[3] != 0
                 : g_RaceStartReady[0] != 0;
        if (done || waited >= limit) {
            // A handshake that gives up starts all the same: the peer it
            // waited for is dropped at the first block it holds up.
            ResetLockStep();
            if (done && host)
                GetPeerLink()->SendToAll(PEER_RACE_READY, 0);
            return done;
        }
    }
}

bool CSceneDirector::TakeNextRecord()
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    if (g_NetInputArrived[0] == 0)
        return false;
    g_NetInputArrived[0] = 0;
    g_NetRecordIndex = 1 - (g_NetRecordIndex & 1);
    g_NetInputFrame.blockLength = g_NetFrameRecords[g_NetRecordIndex].blockLength;
    return true;
}

bool CSceneDirector::WaitForNextRecord()
{
    if (!IsHost()) {
        m_hostWaitMs = 0;
        m_hostWaitSpins = 0;
        return ContinueHostWait(kHostWaitFirstMs);
    }
    const std::uint32_t limit = LimitMs(s_blockSpins);
    std::uint32_t waited = 0;
    for (int n = 1; waited < limit; ++n) {
        waited += Spin(n, true);
        CRacer::SendNetFrameIfComplete();
        if (TakeNextRecord())
            return true;
    }
    DropLateGuests(m_racers);
    CRacer::SendNetFrameIfComplete();
    return TakeNextRecord();
}

bool CSceneDirector::ContinueHostWait(std::uint32_t sliceMs)
{
    const std::uint32_t limit = kGuestPatience * LimitMs(s_blockSpins);
    // The frame drawn since the last slice was part of the wait.
    if (m_waitingForHost) {
        m_hostWaitMs += timeGetTime() - m_hostWaitSliceEndMs;
        if (TakeNextRecord()) {
            m_waitingForHost = false;
            return true;
        }
    }
    const std::uint32_t end = std::min(limit, m_hostWaitMs + sliceMs);
    while (m_hostWaitMs < end) {
        m_hostWaitMs += Spin(++m_hostWaitSpins, true);
        if (TakeNextRecord()) {
            m_waitingForHost = false;
            return true;
        }
    }
    m_hostWaitSliceEndMs = timeGetTime();
    m_waitingForHost = m_hostWaitMs < limit;
    // Racing on with the record found here would part the machines for
    // good. A guest is here only once the host has had its own limit and
    // more: the host is gone.
    if (!m_waitingForHost)
        GetPeerLink()->DropSlot(0);
    return false;
}

bool CSceneDirector::HandOverIfPeerLost(int slot)
{
    CRacer* racer = GetRacer(slot);
    if (racer == nullptr || racer->GetControlState() != RACER_HUMAN)
        return false;
    {
        // The peer-lost flag is set by the network threads.
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (!racer->IsOutAfterPeerLost())
            return false;
        racer->SetPeerLost(0);
    }
    racer->SetControlState(RACER_COMPUTER);
    if (m_cpuList != nullptr) {
        auto controller = std::make_unique<CCpuController>();
        controller->Bind(racer);
        m_cpuList->Add(controller.release());
    }
    return true;
}

void CSceneDirector::UpdateOnlineRace()
{
    COnlineRaceScene* scene = m_sceneSet != nullptr ? m_sceneSet->GetOnlineRaceScene() : nullptr;
    if (!IsRaceRunning(scene))
        return;
    if (g_NetInputFrame.blockLength == 0) {
        // A wait still under way, or one that gave up: no frame runs without
        // its record; the end of the session takes the race away meanwhile.
        bool taken = false;
        if (m_waitingForHost) {
            taken = ContinueHostWait(kHostWaitSliceMs);
        } else {
            if (IsHost())
                CRacer::SendNetFrameIfComplete();
            taken = TakeNextRecord();
        }
        if (!taken) {
            m_onlineFrameHeld = true;
            return;
        }
    }
    m_light.Apply(0);
    CInputManager* input = GetInput();
    CPauseMenu* menu = m_sceneSet->GetPauseMenu();
    if (CRacer* local = GetRacer(g_LocalPlayerIndex)) {
        const PadState* pad = input != nullptr && !menu->IsOpen() ? input->GetPadState(0) : nullptr;
        local->SubmitNetInput(pad);
    }
    --g_NetInputFrame.blockLength;
    // Every machine advances by the record's milliseconds.
    SetFrameTime(g_NetFrameRecords[g_NetRecordIndex & 1].frameMs);
    if (m_cpuList != nullptr)
        m_cpuList->UpdateAll();
    const Vec3 flow = m_course->GetStageMap()->GetFlow();
    for (int i = 0; i < 4; ++i) {
        m_racers[i].Update();
        m_racers[i].ApplyStagePush(flow);
        m_racers[i].CPlayerStatus::Update(i);
        HandOverIfPeerLost(i);
    }
    for (int i = 0; i < 4; ++i) {
        m_racers[i].ApplyVelocity();
        scene->FadeHudPanels(i);
        scene->FadeRowPanels(i);
    }
    StepRaceWorld(scene, input);
    menu->Update(input);
    if (g_NetInputFrame.blockLength == 0)
        WaitForNextRecord();
}

void CSceneDirector::DrawOnlineRace()
{
    COnlineRaceScene* scene = m_sceneSet != nullptr ? m_sceneSet->GetOnlineRaceScene() : nullptr;
    CGraphicsDevice* device = DrawRaceWorld(scene);
    if (device == nullptr)
        return;
    // The other players' rows in place of the bottom panels.
    DrawVersusHud(scene, device);
    m_sceneSet->GetPauseMenu()->Draw();
    if (m_waitingForHost)
        DrawHostWaitNotice();
}

void CSceneDirector::DrawHostWaitNotice()
{
    static const std::string text = qplat::Utf8ToCp932("ホストの応答を待っています");
    DrawNoticeBand(344.0f, 424.0f, text.c_str(), 13);
}
