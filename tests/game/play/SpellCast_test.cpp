// Each of the six characters casts its spell card in a booted local versus
// race, as a player does it: its gauge filled by power items and a spell
// icon taken, then the spell key pressed once. The race runs frame by frame
// on the harness's clock (nothing jumps the wind-up's animation ahead), and
// the card's shots must show on the presented frame within a second of the
// press: the wind-up gives up after one.
#include "support/PlayHarness.h"

#include "engine/effect/Effect.h"
#include "game/app/SceneDirector.h"
#include "game/base/GameGlobals.h"
#include "game/race/Item.h"
#include "game/race/Racer.h"
#include "game/race/Shot.h"
#include "game/race/SpellCardController.h"
#include "game/save/SaveData.h"
#include "game/scenes/TitleScene.h"
#include "platform/dinput/KeyCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace playtest {
namespace {

constexpr int kFramesPerSecond = 60;
// The harness's stepped frame: the wind-up's second is this many frames.
constexpr int kFrameMs = static_cast<int>(CPlayHarness::kFrameMs);
constexpr int kSecondOfFrames = (1000 + kFrameMs - 1) / kFrameMs;
constexpr BYTE kFlap = DIK_Z;
constexpr BYTE kRight = DIK_RIGHT;
constexpr BYTE kConfirm = DIK_Z;
// Window pixels of the shots that must change when they are hidden.
constexpr int kSeenPixels = 40;

int ChannelDistance(D3DCOLOR a, D3DCOLOR b)
{
    int d = 0;
    for (int s = 0; s < 24; s += 8)
        d = std::max(d, std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)));
    return d;
}

class SpellCast : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override
    {
        game.ReleaseAll();
        EXPECT_TRUE(game.Messages().empty()) << (game.Messages().empty() ? "" : game.Messages().front());
        game.End();
    }

    // The sixth character opens with a challenge score of 50000, as a
    // player's record has it once the challenge is flown that far.
    void UnlockSixth()
    {
        CSaveData* save = GetSaveData();
        ASSERT_NE(save, nullptr);
        NameRecord best{};
        std::copy_n("BEST", 4, best.name);
        best.score = 60000;
        ASSERT_TRUE(save->InsertNameRecord(&best, 0));
        ASSERT_TRUE(save->IsExtraUnlocked());
    }

    // Local versus with player 1 on `character`, the others the computer's.
    void IntoLocalRaceAs(int character)
    {
        ASSERT_TRUE(game.Choose(TITLE_LOCAL_VERSUS));
        ASSERT_TRUE(game.At(SCENE_CHAR_SELECT_FOUR, 2000));
        CRacer* me = game.Director()->GetRacer(0);
        for (int i = 0; i < 8 && me->GetCharacter() != character; ++i)
            game.Press(DIK_RIGHT);
        ASSERT_EQ(me->GetCharacter(), character) << "the select's cursor does not reach the character";
        game.Press(kConfirm); // ready
        game.Press(kConfirm); // start
        ASSERT_TRUE(game.At(SCENE_VERSUS_SETUP, 2000));
        game.Press(DIK_UP); // the start row
        game.Press(kConfirm);
        ASSERT_TRUE(game.At(SCENE_LOCAL_RACE, 2000));
        ASSERT_TRUE(game.Until([] { return GetRacePhase() == RACE_PHASE_RACING; }, 10 * kFramesPerSecond));
    }

    // What two power items and a spell icon leave with the racer.
    static void TakeItems(CRacer& me)
    {
        me.FillGauge();
        me.FillGauge();
        if (!me.HasIcon(ITEM_SPELL_2) && me.SetIcon(ITEM_SPELL_2)) {
            auto* icon = new CItem();
            icon->SetKind(ITEM_SPELL_2);
            me.HoldItem(icon);
        }
    }

    // Window pixels inside the shots' screen circles that the shots change:
    // the last frame drawn again with and without their effects.
    int ShotPixels(CShotManager& shots)
    {
        std::vector<CShot*> list;
        for (std::uint32_t i = 0; i < shots.GetList().GetCount(); ++i)
            list.push_back(shots.GetList().GetAt(i));
        const std::vector<D3DCOLOR> shown = game.Redraw();
        std::vector<CEffectObject*> kept;
        for (CShot* s : list)
            for (CEffect* e = s->GetEffect(); e != nullptr; e = e->m_nextSibling) {
                kept.push_back(e->m_object);
                e->m_object = nullptr; // not alive: its particles are not drawn
            }
        const std::vector<D3DCOLOR> hidden = game.Redraw();
        std::size_t k = 0;
        for (CShot* s : list)
            for (CEffect* e = s->GetEffect(); e != nullptr; e = e->m_nextSibling)
                e->m_object = kept[k++];
        game.Redraw();
        if (shown.size() != hidden.size() || shown.empty())
            return 0;
        const int w = game.Width(), h = game.Height();
        std::vector<bool> inside(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        const float sx = static_cast<float>(w) / 1024.0f, sy = static_cast<float>(h) / 768.0f;
        for (CShot* s : list) {
            const Vec3 c = s->GetScreenCircle();
            const float r = std::max(c.z, 24.0f);
            const int x0 = std::max(0, static_cast<int>((c.x - r) * sx));
            const int x1 = std::min(w, static_cast<int>(std::ceil((c.x + r) * sx)));
            const int y0 = std::max(0, static_cast<int>((c.y - r) * sy));
            const int y1 = std::min(h, static_cast<int>(std::ceil((c.y + r) * sy)));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    inside[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x] = true;
        }
        int changed = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            changed += inside[i] && ChannelDistance(shown[i], hidden[i]) > 8 ? 1 : 0;
        return changed;
    }

    CPlayHarness game;
};

// How one cast went.
struct Cast {
    bool started = false;
    bool hit = false;      // the wind-up ended by a touch or a hit (the spell's own rule)
    int fired = -1;        // frames from the press to the first shot made
    int seen = -1;         // ... to the first frame that shows a shot
    std::uint32_t shots = 0;
    int pixels = 0; // the shots' pixels on the last frame looked at
};

TEST_P(SpellCast, TheCardsShotsShowWithinASecondOfThePress)
{
    const int character = GetParam();
    std::string why;
    ASSERT_TRUE(game.Boot(1024, 768, &why)) << why;
    UnlockSixth();
    IntoLocalRaceAs(character);
    CRacer& me = *game.Director()->GetRacer(0);
    // The key Config.dat gives the spell button (the keys are the pad's
    // buttons from 8 on).
    const int button = me.ButtonFor(BUTTON_SPELL);
    ASSERT_GE(button, 8);
    const BYTE kSpellKey = static_cast<BYTE>(GetSaveData()->GetConfig()->keyMap[button - 8]);
    CSpellCardController& card = *me.GetSpellCard();
    CShotManager& shots = *card.GetShotManager();

    // A computer racer may touch ours in the wind-up, which rightly ends it:
    // such a cast is tried again.
    Cast cast;
    for (int attempt = 0; attempt < 4; ++attempt) {
        cast = Cast{};
        // Free, in play, well inside the screen and with no spell running:
        // steered in from the left edge and kept up with taps of the flap
        // key meanwhile.
        const bool ready = game.Until(
            [&] {
                const Vec3 p = RacerOnScreen(me);
                game.Hold(kFlap, !game.IsHeld(kFlap) && p.y > 420.0f);
                game.Hold(kRight, p.x < 300.0f);
                return me.GetAction() == ACTION_FREE && me.GetAttackPhase() == 0 && !card.IsActive() &&
                       shots.GetList().GetCount() == 0 && p.z > 0.0f && p.x > 250.0f && p.x < 800.0f &&
                       p.y > 150.0f && p.y < 500.0f;
            },
            20 * kFramesPerSecond);
        game.ReleaseAll();
        ASSERT_TRUE(ready) << "racer 0 never free for a cast";
        TakeItems(me);
        ASSERT_GT(me.GetPowerGauge(), 0.0f);
        // Down until the racer has it (the pad is read a frame behind the
        // keys at most), then up.
        game.Hold(kSpellKey, true);
        int down = 0;
        while (down < 3 && !card.IsActive()) {
            game.Frame();
            ++down;
        }
        game.Hold(kSpellKey, false);
        cast.started = card.IsActive();
        ASSERT_TRUE(cast.started) << "the press did not start the spell (icon " << me.HasIcon(ITEM_SPELL_2)
                                  << ", action " << me.GetAction() << ", phase " << me.GetAttackPhase() << ")";
        EXPECT_EQ(me.GetPowerGauge(), 0.0f) << "the gauge goes into the spell";
        EXPECT_FLOAT_EQ(card.GetPower(), 0.5f);
        // Counted from the frame of the press (0); a little past the second
        // for the report.
        for (int f = 0; f <= kSecondOfFrames + 30; ++f) {
            if (me.GetAction() != ACTION_FREE && cast.fired < 0)
                cast.hit = true;
            if (cast.fired < 0 && shots.GetList().GetCount() > 0) {
                cast.fired = f;
                cast.shots = shots.GetList().GetCount();
            }
            if (cast.fired >= 0 && cast.seen < 0 && shots.GetList().GetCount() > 0) {
                cast.pixels = ShotPixels(shots);
                if (cast.pixels >= kSeenPixels)
                    cast.seen = f;
            }
            if (cast.seen >= 0 || cast.hit || (!card.IsActive() && cast.fired < 0))
                break;
            game.Frame();
        }
        if (!cast.hit)
            break;
    }
    std::printf("character %d: shots made %d frames after the press (%u shots), seen after %d frames (%d pixels)\n",
                character, cast.fired, cast.shots, cast.seen, cast.pixels);
    ASSERT_FALSE(cast.hit) << "every cast was ended by a hit";
    ASSERT_GE(cast.fired, 0) << "character " << character << ": the wind-up ended with nothing fired";
    EXPECT_LE(cast.fired, kSecondOfFrames) << "fired after the wind-up's second";
    ASSERT_GE(cast.seen, 0) << "character " << character << ": no shot shows on the frame";
    EXPECT_LE(cast.seen, kSecondOfFrames) << "the first shot shows after the second";
    // QUORVANE_PLAY_FRAMES names a folder to keep the frame looked at.
    if (const char* keep = std::getenv("QUORVANE_PLAY_FRAMES"))
        game.SaveFrame(std::string(keep) + "/spell-" + std::to_string(character) + ".png");
}

INSTANTIATE_TEST_SUITE_P(EveryCharacter, SpellCast, ::testing::Range(0, 6));

} // namespace
} // namespace playtest
