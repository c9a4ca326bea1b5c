// The host's screens after an online match, read back from its real frames:
// what the match drew (the room's screens among it) leaves the title as a
// title never left looks. The guest is a second machine on 127.0.0.2 that
// speaks the protocol's bytes: two games cannot share one process (their
// state is global).
#include "SeenGame.h"

#include "engine/app/Application.h"
#include "engine/graphics/GraphicsDevice.h"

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
#include <map>
#include <string>
#include <vector>

namespace {

using seentest::SeenGame;

// The draw states a scene may take as it finds them, by name: what the
// device holds and what its cache believes.
std::map<std::string, DWORD> DrawStates(CSceneDirector* director)
{
    std::map<std::string, DWORD> out;
    CGraphicsDevice* device = director->GetApplication()->GetGraphicsDevice();
    IDirect3DDevice9* d = device->GetD3DDevice();
    const struct {
        const char* name;
        D3DRENDERSTATETYPE state;
    } kStates[] = {
        {"ambient", D3DRS_AMBIENT},         {"lighting", D3DRS_LIGHTING},
        {"fog", D3DRS_FOGENABLE},           {"z", D3DRS_ZENABLE},
        {"z write", D3DRS_ZWRITEENABLE},    {"cull", D3DRS_CULLMODE},
        {"blend", D3DRS_ALPHABLENDENABLE},  {"source blend", D3DRS_SRCBLEND},
        {"destination blend", D3DRS_DESTBLEND}, {"blend op", D3DRS_BLENDOP},
        {"alpha test", D3DRS_ALPHATESTENABLE},  {"alpha ref", D3DRS_ALPHAREF},
        {"alpha func", D3DRS_ALPHAFUNC},    {"colour write", D3DRS_COLORWRITEENABLE},
        {"stencil", D3DRS_STENCILENABLE},   {"texture factor", D3DRS_TEXTUREFACTOR},
    };
    for (const auto& s : kStates) {
        DWORD v = 0;
        if (d->GetRenderState(s.state, &v) == D3D_OK)
            out[s.name] = v;
    }
    const D3DTEXTURESTAGESTATETYPE kStage[] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                               D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
    for (const auto t : kStage) {
        DWORD v = 0;
        if (d->GetTextureStageState(0, t, &v) == D3D_OK)
            out["stage 0 state " + std::to_string(t)] = v;
    }
    const RenderStateCache& cache = device->GetStateCache();
    out["cached ambient"] = cache.ambient;
    out["cached blend mode"] = cache.blendMode;
    out["cached cull"] = cache.cullMode;
    out["cached lighting"] = cache.lighting;
    out["cached fog"] = cache.fog;
    out["cached z"] = cache.zEnable;
    out["cached z write"] = cache.zWrite;
    return out;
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
        Frames(60);
        return MeanLuma(game.Pixels());
    }
    // The four players' character select, whose racers are lit models, from
    // the title and back: its mean luma.
    double CharSelectLuma()
    {
        EXPECT_TRUE(game.Choose(TITLE_LOCAL_VERSUS));
        EXPECT_TRUE(game.At(SCENE_CHAR_SELECT_FOUR, 2000));
        Frames(60);
        const double luma = MeanLuma(game.Pixels());
        director->ChangeScene(SCENE_TITLE);
        return luma;
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            game.Frame();
    }
    void TearDown() override { SetSessionLocalAddressForTesting(0); }
};

TEST_F(OnlineAfterMatch, TheHostsScreensAfterAMatchLookAsScreensNeverLeft)
{
    Boot();
    const double titleNever = TitleLuma();
    ASSERT_GT(titleNever, 0.0) << "the frame reads back";
    const auto statesNever = DrawStates(director);
    const double selectNever = CharSelectLuma();
    ASSERT_GT(selectNever, 0.0);
    TitleLuma();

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

    // The match's scenes, each drawn for a while, and back to the title.
    for (const int scene : {SCENE_CHAR_SELECT_ONLINE, SCENE_VERSUS_SETUP, SCENE_ONLINE_RACE, SCENE_RESULT}) {
        director->ChangeScene(scene);
        Frames(scene == SCENE_ONLINE_RACE ? 300 : 60);
    }
    guest.reset();
    director->ChangeScene(SCENE_TITLE);
    const double titleAfter = TitleLuma();
    const auto statesAfter = DrawStates(director);
    for (const auto& [name, value] : statesNever)
        EXPECT_EQ(statesAfter.at(name), value) << "the title's " << name << " after the match";
    const double selectAfter = CharSelectLuma();
    EXPECT_NEAR(titleAfter, titleNever, 0.02);
    EXPECT_NEAR(selectAfter, selectNever, 0.02) << "the racers are lit as before the match";
    TitleLuma();
    CloseAndEnd();
}

} // namespace
