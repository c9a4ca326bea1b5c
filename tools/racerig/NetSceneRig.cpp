#include "NetSceneRig.h"

#include "engine/input/InputManager.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneDirectorSessionTesting.h"
#include "game/app/SceneSet.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/online/LobbyClient.h"
#include "game/online/PeerProtocol.h"
#include "game/race/CourseController.h"
#include "game/race/Racer.h"
#include "game/scenes/VersusSetupScene.h"
#include "net/PeerTransport.h"
#include "platform/win32/Sync.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace racerig {

namespace {

using Clock = std::chrono::steady_clock;

bool Fail(std::string* error, const std::string& why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

template <typename T>
T Locked(T (*read)())
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    return read();
}

bool InSession()
{
    return Locked<bool>([] { return g_Session != nullptr; });
}

double NowMs() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

void Press(PadState* pad, int button)
{
    pad->pressed[button] = 1;
    pad->held[button] = 1;
}

} // namespace

std::string CNetSceneRig::LobbyStateText()
{
    if (g_LobbyClient == nullptr)
        return {};
    return " (lobby state " + std::to_string(g_LobbyClient->GetState()) + " after " +
           std::to_string(g_LobbyClient->GetPreviousState()) + ")";
}

int CNetSceneRig::LocalSlot() const
{
    return Locked<int>([] { return g_LocalPlayerIndex; });
}

bool CNetSceneRig::Frame(const PadState* pad, FrameMode mode)
{
    PadState pads[4] = {};
    if (pad != nullptr)
        pads[0] = *pad;
    return m_scene.Step(pads, mode);
}

void CNetSceneRig::MenuPad(PadState* pad)
{
    *pad = PadState{};
    // Every other frame, so that each press is a press of its own.
    if (++m_menuFrame % 2 != 0)
        return;
    CSceneDirector* director = m_scene.Director();
    const int scene = director->GetSceneIndex();
    const bool host = m_net.host;
    if (scene == SCENE_CHAR_SELECT_ONLINE) {
        // Everyone takes the character offered; the host's confirm once all
        // are ready takes everyone to the setup.
        const CRacer* own = director->GetRacer(LocalSlot());
        if (host || (own != nullptr && own->GetReady() == 0))
            Press(pad, kButtonConfirm);
        return;
    }
    if (scene != SCENE_VERSUS_SETUP || !host)
        return;
    // The host down to the stage, through the stages to the wanted one as
    // soon as the preview lets it, and straight on to the start: as fast as
    // a player could.
    const CVersusSetupScene* setup = director->GetSceneSet()->GetVersusSetupScene();
    const int row = setup->GetRow();
    if (row == CVersusSetupScene::ROW_STAGE && setup->GetStage() != m_stage) {
        // The short way round: the stages between may not be in the data.
        const int ahead = (m_stage - setup->GetStage() + CVersusSetupScene::kStages) % CVersusSetupScene::kStages;
        if (setup->GetWindowSpeed() == 0.0f)
            Press(pad, ahead <= CVersusSetupScene::kStages / 2 ? kButtonRight : kButtonLeft);
    } else if (row == CVersusSetupScene::ROW_START) {
        Press(pad, kButtonConfirm);
    } else {
        Press(pad, kButtonDown);
    }
}

bool CNetSceneRig::FramesUntil(const std::function<bool()>& done, const std::function<bool()>& failed,
                               const char* what, std::string* error)
{
    const auto end = Clock::now() + std::chrono::duration<double>(m_net.timeoutSeconds);
    PadState pad{};
    while (!done()) {
        if (failed())
            return Fail(error, std::string("the match ended before ") + what + LobbyStateText());
        if (Clock::now() > end)
            return Fail(error, std::string("no ") + what + " within " +
                                   std::to_string(static_cast<int>(m_net.timeoutSeconds)) + " s");
        MenuPad(&pad);
        // Paced to real time, as the game's loop is: the transport's
        // keep-alive counts frame time, and a fixed 16 ms frame run faster
        // than real time would give a guest still booting on a loaded
        // machine a fraction of its patience. The race itself runs on the
        // host's records whatever the frames before it took.
        FrameMode paced;
        paced.realTime = true;
        if (!Frame(&pad, paced))
            return Fail(error, std::string("the game quit before ") + what);
    }
    return true;
}

bool CNetSceneRig::Open(const RigOptions& options, const NetOptions& net, std::string* error)
{
    m_net = net;
    m_stage = options.stage;
    const int players = net.players;
    in_addr own{};
    if (!net.lobby && inet_pton(AF_INET, net.address.c_str(), &own) != 1)
        return Fail(error, "not an address of this machine: " + net.address);
    if (net.lobby) {
        // The lobby the game's settings name, here the caller's on loopback.
        setenv("QUORVANE_LOBBY_HOST", "127.0.0.1", 1);
        setenv("QUORVANE_LOBBY_PORT", std::to_string(net.lobbyPort).c_str(), 1);
    }
    if (!m_scene.Boot(options, error))
        return false;
    CSceneDirector* director = m_scene.Director();
    ConfigBlock* config = director->GetSaveData()->GetConfig();
    config->ownPort = net.port;
    config->keyResponse = static_cast<std::int8_t>(net.keyResponse);
    config->upnp = 0;
    std::snprintf(config->playerId, sizeof config->playerId, "%s", net.playerId.c_str());
    if (net.lobby) {
        if (!MeetThroughLobby(error))
            return false;
        return RaceStarts(options, error);
    }
    SetGameMode(GAME_MODE_ONLINE);
    SetSessionLocalAddressForTesting(own.s_addr);

    const auto ended = [] { return !InSession(); };
    // The room's entry starts at its menu, where the player then chooses to
    // host or to join.
    director->ChangeScene(SCENE_ROOM);
    g_IsHost = net.host ? 1 : 0;
    if (net.host) {
        g_EventQueue->Post(EVENT_START_SESSION, 0);
        if (!Frame(nullptr, {}) || !InSession())
            return Fail(error, "cannot open the room on " + net.address + ":" + std::to_string(net.port));
        // Every player in, each one's own entry taken (so its racer is set).
        const auto allIn = [players] {
            const qplat::CriticalSectionLock lock(g_NetLock);
            int named = 0;
            for (int s = 0; s < 4; ++s)
                named += g_SlotInUse[s] != 0 && g_PlayerNames[s][0] != '\0' ? 1 : 0;
            return g_PeerCount == players && named == players;
        };
        if (!FramesUntil(allIn, ended, (std::to_string(players) + " players in the room").c_str(), error))
            return false;
        // The room's start as the game sends every scene change: to the
        // others, then here.
        GetPeerLink()->SendToAll(PEER_SCENE, SCENE_CHAR_SELECT_ONLINE);
        director->ChangeScene(SCENE_CHAR_SELECT_ONLINE);
    } else {
        // The host may still be booting, or a relay in between may have
        // found nobody behind it: a connection refused, or one that ended
        // before the host admitted it, is tried again until the time-out.
        const auto end = Clock::now() + std::chrono::duration<double>(net.timeoutSeconds);
        // Admitted once the join reply and the member table (the host's slot
        // in it) are both in: the table may come well after the reply, and
        // the road on reads a host missing from it as a host gone.
        const auto joined = [] {
            const qplat::CriticalSectionLock lock(g_NetLock);
            return g_LocalPlayerIndex > 0 && g_SlotInUse[g_LocalPlayerIndex] != 0 && g_SlotInUse[0] != 0;
        };
        const auto connectionGone = [] {
            const qplat::CriticalSectionLock lock(g_NetLock);
            return g_Session == nullptr || g_Session->PeerCount() == 0;
        };
        const std::string where = net.hostAddress + ":" + std::to_string(net.port);
        while (!joined()) {
            if (Clock::now() > end)
                return Fail(error, "cannot join the host at " + where);
            g_EventQueue->PostPointer(EVENT_START_SESSION, CopyEventText(net.hostAddress.c_str()));
            if (!Frame(nullptr, {}))
                return Fail(error, "the game quit before joining");
            if (InSession() && FramesUntil(joined, connectionGone, "admission by the host", error))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    return RaceStarts(options, error);
}

bool CNetSceneRig::RaceStarts(const RigOptions& options, std::string* error)
{
    CSceneDirector* director = m_scene.Director();
    const int players = m_net.players;
    const bool host = m_net.host;
    const auto racing = [director] {
        return director->GetSceneIndex() == SCENE_ONLINE_RACE && director->GetCourse() != nullptr &&
               director->GetCourse()->GetStageMap() != nullptr;
    };
    // A host whose player left, a guest whose host left: this match is over.
    const auto lost = [players, host] {
        const qplat::CriticalSectionLock lock(g_NetLock);
        return g_Session == nullptr || (host ? g_PeerCount < players : g_SlotInUse[0] == 0);
    };
    if (!FramesUntil(racing, lost, "online race", error))
        return false;
    // Every peer must race the host's stage.
    const int stage = director->GetSceneSet()->GetVersusChoices()->stage;
    if (stage != options.stage)
        return Fail(error, "the race is on stage " + std::to_string(stage) + ", not " + std::to_string(options.stage));
    m_raceFrame = 0;
    return true;
}

bool CNetSceneRig::Race(int frames, const std::function<void(PadState&)>& script,
                        const std::function<void(const NetFrame&)>& frame, std::string* error)
{
    CSceneDirector* director = m_scene.Director();
    const int local = LocalSlot();
    const FrameMode mode{m_net.realTime, true};
    auto lastRan = Clock::now();
    PadState pad{};
    while (m_raceFrame < frames) {
        if (Clock::now() - lastRan > std::chrono::duration<double>(m_net.timeoutSeconds))
            return Fail(error, "the race stalled at frame " + std::to_string(m_raceFrame));
        pad = PadState{};
        script(pad);
        std::memcpy(pad.current, pad.held, sizeof pad.current);
        // The main thread alone writes the frames left and the record index.
        const int before = g_NetInputFrame.blockLength;
        const int inUse = g_NetRecordIndex & 1;
        NetFrame f;
        f.frame = m_raceFrame;
        f.blockStart = before == g_KeyResponse;
        f.blockEnd = before == 1;
        f.sampled = f.blockStart ? CRacer::PackNetInput(&pad) : 0;
        f.startMs = NowMs();
        if (!Frame(&pad, mode))
            return Fail(error, "the game quit during the race");
        // The host's result scene after the goal ends the race on every
        // peer, each at the frame it hears of it: what this frame left is
        // the next scene's, not the race's.
        if (director->GetSceneIndex() != SCENE_ONLINE_RACE) {
            if (IsGoalReached() == 0)
                return Fail(error, "the race ended after " + std::to_string(m_raceFrame) + " frames");
            std::fprintf(stderr, "racehash: the race reached its goal after %d frames\n", m_raceFrame);
            return true;
        }
        // A frame that ran counted one off its block (or began the next).
        if (g_NetInputFrame.blockLength == before)
            continue;
        {
            const qplat::CriticalSectionLock lock(g_NetLock);
            f.applied = g_NetFrameRecords[before != 0 ? inUse : g_NetRecordIndex & 1].input[local];
        }
        lastRan = Clock::now();
        ++m_raceFrame;
        frame(f);
    }
    return true;
}

void CNetSceneRig::Stall(bool reading, double seconds)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const auto dropped = [] { return g_Session == nullptr || g_Session->PeerCount() == 0; };
    if (reading) {
        const qplat::CriticalSectionLock lock(g_NetLock);
        while (Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
        // The transport frees the connections that ended only when polled;
        // its other work (what a socket refused) has nothing of this peer's
        // input, which no frame makes.
        while (Clock::now() < end && !Locked<bool>(+dropped)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (CPeerTransport* session = Locked<CPeerTransport*>([] { return g_Session; }))
                session->Poll();
        }
    }
    m_scene.Close();
    SetSessionLocalAddressForTesting(0);
}

void CNetSceneRig::Leave()
{
    CSceneDirector* director = m_scene.Director();
    if (director == nullptr)
        return;
    const auto end = Clock::now() + std::chrono::duration<double>(m_net.timeoutSeconds);
    const FrameMode mode{m_net.realTime, true};
    // A guest three blocks on has seen a record that needed every other
    // peer's input from past its last printed frame: nobody still racing
    // those frames can hear of its leave.
    const int tail = 3 * g_KeyResponse;
    int ran = 0;
    const auto racing = [director] { return director->GetSceneIndex() == SCENE_ONLINE_RACE && InSession(); };
    while (racing() && Clock::now() < end) {
        if (m_net.host) {
            if (Locked<int>([] { return g_PeerCount; }) <= 1)
                break;
        } else if (ran >= tail) {
            break;
        }
        const int before = g_NetInputFrame.blockLength;
        if (!Frame(nullptr, mode))
            break;
        ran += g_NetInputFrame.blockLength != before ? 1 : 0;
    }
    // The game's end sends the leave.
    m_scene.Close();
    SetSessionLocalAddressForTesting(0);
}

} // namespace racerig
