// The host's screens after an online match, read back from its real frames:
// what the match drew (the room's screens among it) leaves the title as a
// title never left looks. The guest is a second machine on 127.0.0.2 that
// speaks the protocol's bytes: two games cannot share one process (their
// state is global).
#include "SeenGame.h"

#include "game/app/SceneDirectorSessionTesting.h"
#include "game/app/SceneSet.h"
#include "game/base/EventQueue.h"
#include "game/base/NetState.h"
#include "game/online/PeerProtocol.h"
#include "game/save/SaveData.h"
#include "net/PeerTransport.h"
#include "platform/win32/Sync.h"
#include "tests/net/PeerTestSession.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using seentest::SeenGame;

#include "engine/app/Application.h"
#include "engine/graphics/GraphicsDevice.h"
#include <map>
std::map<std::string, DWORD> DeviceStatesX(CSceneDirector* director)
{
    std::map<std::string, DWORD> out;
    IDirect3DDevice9* d = director->GetApplication()->GetGraphicsDevice()->GetD3DDevice();
    for (int s = 0; s < 256; ++s) {
        DWORD v = 0;
        if (d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &v) == D3D_OK)
            out["rs" + std::to_string(s)] = v;
    }
    for (DWORD st = 0; st < 4; ++st)
        for (int t = 1; t < 33; ++t) {
            DWORD v = 0;
            if (d->GetTextureStageState(st, static_cast<D3DTEXTURESTAGESTATETYPE>(t), &v) == D3D_OK)
                out["ts" + std::to_string(st) + "." + std::to_string(t)] = v;
        }
    for (DWORD st = 0; st < 4; ++st)
        for (int t = 1; t < 14; ++t) {
            DWORD v = 0;
            if (d->GetSamplerState(st, static_cast<D3DSAMPLERSTATETYPE>(t), &v) == D3D_OK)
                out["ss" + std::to_string(st) + "." + std::to_string(t)] = v;
        }
    for (DWORD l = 0; l < 8; ++l) {
        BOOL on = FALSE;
        if (d->GetLightEnable(l, &on) == D3D_OK)
            out["light" + std::to_string(l)] = static_cast<DWORD>(on);
    }
    D3DMATERIAL9 m{};
    if (d->GetMaterial(&m) == D3D_OK) {
        const float* f = reinterpret_cast<const float*>(&m);
        for (int i = 0; i < 17; ++i)
            out["mat" + std::to_string(i)] = static_cast<DWORD>(f[i] * 1000.0f);
    }
    D3DLIGHT9 l0{};
    if (d->GetLight(0, &l0) == D3D_OK) {
        const float* f = reinterpret_cast<const float*>(&l0.Diffuse);
        for (int i = 0; i < 12; ++i)
            out["l0c" + std::to_string(i)] = static_cast<DWORD>(f[i] * 1000.0f);
    }
    return out;
}
std::map<std::string, DWORD> g_before;
void Diff(CSceneDirector* d, const char* where)
{
    const auto now = DeviceStatesX(d);
    for (const auto& [k, v] : g_before)
        if (now.count(k) && now.at(k) != v)
            std::printf("%s: %s %lx -> %lx\n", where, k.c_str(), (unsigned long)v, (unsigned long)now.at(k));
}

double MeanLuma(const std::vector<D3DCOLOR>& frame)
{
    if (frame.empty())
        return -1.0;
    double sum = 0.0;
    for (const D3DCOLOR c : frame)
        sum += 0.299 * ((c >> 16) & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF);
    return sum / (255.0 * static_cast<double>(frame.size()));
}

// The guest's machine: it joins, names itself, answers the race start and
// keeps what it heard of the match's start.
class Guest final : public CPeerSession {
public:
    Guest() { qentest::MakeMachine(m_transport, 2); }
    ~Guest() { m_transport.Teardown(); }
    bool Join(std::uint16_t port)
    {
        return m_transport.Connect("127.0.0.1", port, PEER_KIND_STREAM, PeerSessionMessage, this, PeerSessionClosed,
                                   this);
    }
    int OnJoinRequest(CNetPeer*) override { return 0; }
    int OnPeerMessage(CNetPeer*, const std::uint8_t* body, int command, int length) override
    {
        JoinReply reply{};
        if (command == PEER_JOIN_ACCEPT && ParseJoinReply(body, static_cast<std::size_t>(length), &reply)) {
            slot = reply.slot;
            PlayerEntry entry{};
            entry.slot = reply.slot;
            entry.inUse = 1;
            CopyPeerName(entry.name, "Guesty", kPeerNameMax);
            std::uint8_t out[kPlayerEntrySize];
            EncodePlayerEntry(entry, out);
            m_transport.SendToAll(PEER_PLAYER, kPeerMessageType, out, sizeof out);
        } else if (command == PEER_RACE_READY && slot > 0) {
            std::uint8_t out[kPeerValueSize];
            EncodePeerValue(static_cast<std::uint32_t>(slot.load()), out);
            m_transport.SendToAll(PEER_RACE_READY, kPeerMessageType, out, sizeof out);
        } else if (command == PEER_SCENE) {
            ++scenes;
        }
        return 1;
    }
    int OnPeerLost(CNetPeer*) override { return 1; }

    std::atomic<int> slot{0};
    std::atomic<int> scenes{0};

private:
    CPeerTransport m_transport;
};

class OnlineAfterMatch : public SeenGame {
protected:
    // The title's menu, stood for a moment after its logo: its mean luma.
    double TitleLuma()
    {
        CTitleScene* title = director->GetSceneSet()->GetTitleScene();
        EXPECT_TRUE(game.Until([&] { return Scene() == SCENE_TITLE && !title->InLogoPhase(); }, 3000));
        for (int i = 0; i < 60; ++i)
            game.Frame();
        return MeanLuma(game.Pixels());
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            game.Frame();
    }
    void TearDown() override { SetSessionLocalAddressForTesting(0); }
};

TEST_F(OnlineAfterMatch, TheHostsTitleAfterAMatchLooksAsATitleNeverLeft)
{
    Boot();
    const double never = TitleLuma();
    g_before = DeviceStatesX(director);
    ASSERT_GT(never, 0.0) << "the frame reads back";

    // Hosting in the room, as its menu starts it, on 127.0.0.1.
    SetGameMode(GAME_MODE_ONLINE);
    SetSessionLocalAddressForTesting(qentest::LoopbackMachine(1));
    director->GetSaveData()->GetConfig()->ownPort = 0;
    director->ChangeScene(SCENE_ROOM);
    g_IsHost = 1;
    g_EventQueue->Post(EVENT_START_SESSION, 0);
    game.Frame();
    std::uint16_t port = 0;
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        port = g_Session != nullptr ? g_Session->GetListenPort() : 0;
    }
    ASSERT_NE(port, 0);
    auto guest = std::make_unique<Guest>();
    ASSERT_TRUE(guest->Join(port));
    ASSERT_TRUE(game.Until(
        [] {
            const qplat::CriticalSectionLock lock(g_NetLock);
            return g_PeerCount == 2 && std::string(g_PlayerNames[1]) == "Guesty";
        },
        600));
    Frames(60);

    // The match's scenes, each drawn for a second, and back to the title.
    for (const int scene : {SCENE_CHAR_SELECT_ONLINE, SCENE_VERSUS_SETUP, SCENE_ONLINE_RACE, SCENE_RESULT}) {
        director->ChangeScene(scene);
        Frames(scene == SCENE_ONLINE_RACE ? 600 : 60);
        std::printf("scene %d luma %.3f\n", Scene(), MeanLuma(game.Pixels()));
        Diff(director, std::to_string(scene).c_str());
    }
    director->ChangeScene(SCENE_TITLE);
    const double after = TitleLuma();
    Diff(director, "title");
    std::printf("title luma: never left %.3f, after the match %.3f\n", never, after);
    EXPECT_NEAR(after, never, 0.02);
    guest.reset();
    CloseAndEnd();
}

} // namespace
