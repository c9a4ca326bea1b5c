// The online versus race run through the director in the booted game on the
// sample data set: the start of a host alone, blocks of six frames each
// taking one record, the delay of one block and the empty first block, the
// pause menu that never pauses, a lost player's racer handed to a computer
// at its knock-out, and a host and a guest that race the same race from the
// same records, whatever seed their local races last chose.
#include "../app/GameBootFixture.h"
#include "engine/core/FrameTimer.h"
#include "engine/input/InputManager.h"
#include "game/app/SceneSet.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/race/CourseController.h"
#include "game/scenes/SceneSlots.h"
#include "game/support/GameStateGuard.h"
#include "game/support/RecordingPeerLink.h"
#include "tools/racerig/RaceRig.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

using boottest::GameBoot;

constexpr int kFlap = 22;

// A link that records like the test link and lets the test answer a send
// the moment it is made, as a peer's receive side would.
class AnsweringLink final : public IPeerLink {
public:
    void SendToAll(PeerCommand command, std::uint32_t value) override { values.push_back({command, value}); }
    void SendBodyToAll(PeerCommand command, const void* body, std::size_t length) override
    {
        const auto* b = static_cast<const std::uint8_t*>(body);
        sent.push_back({command, std::vector<std::uint8_t>(b, b + length)});
        if (onBody)
            onBody(command);
    }
    bool HasLobbyClient() const override { return false; }
    void LeaveLobbyRoom() override {}
    void SendMatchResult(int /*outcome*/) override {}
    void DropSlot(int slot) override { dropped.push_back(slot); }
    std::size_t Count(PeerCommand command) const
    {
        std::size_t n = 0;
        for (const auto& s : sent)
            n += s.command == command ? 1 : 0;
        return n;
    }

    std::vector<gametest::RecordingPeerLink::Sent> sent;
    std::vector<gametest::RecordingPeerLink::Value> values;
    std::vector<int> dropped;
    std::function<void(PeerCommand)> onBody;
};

class OnlineRace : public GameBoot {
protected:
    void TearDown() override
    {
        SetPeerLink(nullptr);
        GameBoot::TearDown();
    }
    void ToTitle()
    {
        ASSERT_TRUE(ReachTitle()) << "the title within two minutes";
        director = g_GameApp->GetDirector();
        input = g_GameApp->GetInputManager();
        SetPeerLink(&link);
    }
    // The match's slots with this machine in `local`; the players human, the
    // free slots computers; then the race entered and its first draw made.
    void Enter(std::vector<int> inUse, int local, int k)
    {
        SetGameMode(GAME_MODE_ONLINE);
        g_LocalPlayerIndex = local;
        g_IsHost = local == 0 ? 1 : 0;
        g_KeyResponse = k;
        for (int s = 0; s < 4; ++s)
            g_SlotInUse[s] = inUse[s];
        for (int s = 0; s < 4; ++s) {
            director->GetRacer(s)->CopyFrom(*g_RacerModels.GetAt(static_cast<std::uint32_t>(s)));
            director->GetRacer(s)->SetCharacter(s);
            director->GetRacer(s)->SetControlState(inUse[s] != 0 ? RACER_HUMAN : RACER_COMPUTER);
        }
        // Everyone else is ready already.
        for (int s = 0; s < 4; ++s)
            g_RaceStartReady[s] = s != local ? 1 : 0;
        ASSERT_EQ(director->ChangeScene(SCENE_ONLINE_RACE), 1);
        director->Draw();
    }
    // One frame of the loop with pad 0's race buttons down as given.
    void Frame(std::initializer_list<int> down = {})
    {
        PadState* pad = input->GetPadState(0);
        std::memset(pad->current, 0, sizeof pad->current);
        for (int b : down)
            pad->current[b] = 1;
        SetFrameTime(16);
        director->Update();
        director->Draw();
    }
    CRacer& Racer(int i) { return director->GetRacers()[i]; }

    gametest::GameStateGuard state;
    CSceneDirector* director = nullptr;
    CInputManager* input = nullptr;
    AnsweringLink link;
};

TEST_F(OnlineRace, AHostAloneStartsAtOnceAndTakesARecordEverySixthFrame)
{
    ToTitle();
    Enter({1, 0, 0, 0}, 0, 6);
    EXPECT_EQ(director->GetSceneIndex(), SCENE_ONLINE_RACE);
    EXPECT_EQ(director->GetSceneSet()->GetScene(SCENE_ONLINE_RACE), director->GetSceneSet()->GetOnlineRaceScene());
    EXPECT_EQ(director->GetSceneSet()->GetPauseMenu()->GetSceneId(), SCENE_ONLINE_RACE);
    EXPECT_EQ(GetRaceRule(), RACE_RULE_PLAIN);
    ASSERT_EQ(link.values.size(), 1u);
    EXPECT_EQ(link.values[0].command, 7) << "its own ready, at once";
    EXPECT_EQ(link.values[0].value, 0u);
    ASSERT_NE(director->GetCourse(), nullptr);

    // The flap is held from the first frame on: the first block runs with
    // no input, the next on the byte sampled at the first frame.
    for (int frame = 1; frame <= 18; ++frame) {
        Frame({kFlap});
        SCOPED_TRACE(frame);
        EXPECT_EQ(g_NetRecordIndex, (frame / 6) % 2) << "a new record every sixth frame";
        EXPECT_EQ(link.Count(PEER_FRAME), static_cast<std::size_t>((frame + 5) / 6)) << "sent at each block's first frame";
        EXPECT_EQ(Racer(0).GetInputBlock().current[kFlap], frame > 6 ? 1 : 0);
    }
    EXPECT_TRUE(link.dropped.empty());

    // With the pause menu open the race runs on, on an empty byte.
    CPauseMenu* menu = director->GetSceneSet()->GetPauseMenu();
    ASSERT_EQ(menu->Open(0), 1);
    const float countdown = director->GetSceneSet()->GetOnlineRaceScene()->GetCountdownTimer();
    const int step = director->GetSceneSet()->GetOnlineRaceScene()->GetCountdownStep();
    for (int frame = 19; frame <= 30; ++frame)
        Frame({kFlap});
    ASSERT_TRUE(menu->IsOpen());
    EXPECT_EQ(link.Count(PEER_FRAME), 5u);
    EXPECT_EQ(link.sent.back().body[0], 0) << "every button up while the menu is open";
    EXPECT_EQ(Racer(0).GetInputBlock().current[kFlap], 0) << "the menu's block is in use now";
    const COnlineRaceScene* scene = director->GetSceneSet()->GetOnlineRaceScene();
    EXPECT_TRUE(scene->GetCountdownStep() > step || scene->GetCountdownTimer() > countdown)
        << "the countdown goes on under the menu";
}

TEST_F(OnlineRace, ALostPlayersRacerGoesToAComputerAtItsNextKnockOut)
{
    ToTitle();
    Enter({1, 0, 0, 0}, 0, 3);
    // Slots 1 and 2 were players who left: 1 marked lost by the session
    // control, 2 not (yet).
    for (int s : {1, 2})
        Racer(s).SetControlState(RACER_HUMAN);
    const std::uint32_t computers = director->GetCpuList()->GetCount();
    Racer(1).SetPeerLost(1);
    // The fly-in at the start is no knock-out: it goes on its last buttons.
    for (int f = 0; f < 1200 && (Racer(1).GetKnockOut() != 0 || Racer(2).GetKnockOut() != 0); ++f) {
        Frame();
        ASSERT_EQ(Racer(1).GetControlState(), RACER_HUMAN) << "frame " << f;
    }
    ASSERT_EQ(Racer(1).GetKnockOut(), 0) << "in play";
    ASSERT_EQ(Racer(2).GetKnockOut(), 0);
    EXPECT_FALSE(director->HandOverIfPeerLost(1));
    // Both fall out at the bottom.
    for (int s : {1, 2})
        Racer(s).SetBodyPosition(0.0f, -40.0f, 0.0f);
    Frame();
    ASSERT_EQ(Racer(1).GetKnockOut(), 1);
    EXPECT_EQ(Racer(1).GetControlState(), RACER_COMPUTER);
    EXPECT_EQ(Racer(1).GetPeerLost(), 0);
    EXPECT_EQ(Racer(2).GetControlState(), RACER_HUMAN) << "its player has not left";
    ASSERT_EQ(director->GetCpuList()->GetCount(), computers + 1);
    EXPECT_EQ(director->GetCpuList()->GetAt(computers)->GetRacer(), &Racer(1));
}

TEST_F(OnlineRace, AHostAndAGuestGivenTheSameRecordsRaceTheSameRace)
{
    constexpr int kFrames = 900;
    ToTitle();
    // The guest's buttons, one byte per record: left, right, flap and attack
    // in a changing mix.
    const auto guestByte = [](std::size_t record) {
        const std::uint8_t bytes[] = {0x08, 0x28, 0x00, 0x14, 0x88, 0x0C, 0x40, 0x18};
        return bytes[(record * 7 + record / 3) % 8];
    };
    const auto hostButtons = [](int frame) -> std::vector<int> {
        if (frame % 40 < 12)
            return {kFlap};
        if (frame % 90 < 30)
            return {15, 23};
        return {14};
    };

    // The host, answered by a guest in slot 1.
    Enter({1, 1, 0, 0}, 0, 4);
    std::size_t guestInputs = 0;
    const auto storeGuestInput = [&] {
        const std::uint8_t message[3] = {1, 0, guestByte(guestInputs++)};
        ASSERT_TRUE(StoreNetInputMessage(1, message, sizeof message));
    };
    storeGuestInput();
    std::vector<std::uint64_t> hostHashes;
    for (int f = 0; f < kFrames; ++f) {
        // Its input for the next record once the last one went out.
        if (link.Count(PEER_FRAME) == guestInputs)
            storeGuestInput();
        std::vector<int> down = hostButtons(f);
        PadState* pad = input->GetPadState(0);
        std::memset(pad->current, 0, sizeof pad->current);
        for (int b : down)
            pad->current[b] = 1;
        SetFrameTime(f % 5 == 0 ? 21 : 15);
        director->Update();
        hostHashes.push_back(racerig::HashRace(director->GetRacers(), *director->GetCourse(), director->GetCpuList()));
    }
    std::vector<std::vector<std::uint8_t>> records;
    for (const auto& s : link.sent)
        if (s.command == PEER_FRAME)
            records.push_back(s.body);
    ASSERT_GT(records.size(), static_cast<std::size_t>(kFrames / 4 - 1));
    EXPECT_TRUE(link.dropped.empty());

    // The guest in slot 1: each record arrives as its input goes out.
    link.sent.clear();
    link.values.clear();
    std::size_t next = 0;
    link.onBody = [&](PeerCommand command) {
        if (command == PEER_INPUT && next < records.size()) {
            EXPECT_TRUE(StoreNetFrameRecord(records[next].data(), records[next].size()));
            ++next;
        }
    };
    // A local race on this machine picked a seed of its own: the online
    // race does not take it.
    director->GetSceneSet()->GetVersusChoices()->raceSeed = 777;
    Enter({1, 1, 0, 0}, 1, 4);
    ASSERT_EQ(link.values.size(), 1u);
    EXPECT_EQ(link.values[0].value, 1u) << "the guest's ready with its slot";
    std::vector<std::uint64_t> guestHashes;
    for (int f = 0; f < kFrames; ++f) {
        // Its own pad does not matter: the records carry every byte.
        PadState* pad = input->GetPadState(0);
        std::memset(pad->current, 0, sizeof pad->current);
        pad->current[f % 2 == 0 ? 10 : 25] = 1;
        SetFrameTime(f % 3 == 0 ? 40 : 9);
        director->Update();
        guestHashes.push_back(racerig::HashRace(director->GetRacers(), *director->GetCourse(), director->GetCpuList()));
    }
    link.onBody = nullptr;
    EXPECT_TRUE(link.dropped.empty());
    ASSERT_EQ(hostHashes.size(), guestHashes.size());
    for (int f = 0; f < kFrames; ++f)
        ASSERT_EQ(hostHashes[f], guestHashes[f]) << "first difference at frame " << f;
    EXPECT_NE(hostHashes[kFrames / 2], hostHashes.back()) << "the race moved";
}

} // namespace
