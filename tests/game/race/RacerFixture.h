// Racers flown headless: the sample effects in a manager, the race camera,
// a template loaded from the sample data set and four slots copied from it.
#pragma once

#include "RaceFixture.h"

#include "engine/core/FrameTimer.h"
#include "engine/graphics/Texture.h"
#include "engine/sound/Sound.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/Timers.h"
#include "game/race/ActorModel.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"
#include "game/race/SpellCardController.h"
#include "game/scenes/SceneSlots.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/File.h"

#include <memory>
#include <string>

namespace racetest {

inline std::string CurrentFolder()
{
    char buffer[4096] = {};
    GetCurrentDirectoryA(sizeof buffer, buffer);
    return buffer;
}

class RacerTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        static int window;
        ASSERT_EQ(sound.Init(reinterpret_cast<CAppWindow*>(&window)), 1);
        caller = CurrentFolder();
        ASSERT_NE(SetCurrentDirectoryA(SampleData("").c_str()), 0);
        effects = std::make_unique<CEffectManager>();
        ASSERT_TRUE(effects->Load("zrk.grc", &device));
        g_EffectManager = effects.get();
        camera.SetPreset(8);
        model.SetCamera(&camera);
        const bool loaded = model.Load(0, &textures);
        SetCurrentDirectoryA(caller.c_str());
        ASSERT_TRUE(loaded);
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        SetRaceRule(RACE_RULE_PLAIN);
        ResetRaceGlobals();
        g_ArcadeResult = 0;
        g_LocalPlayerIndex = 0;
        ResetTimers();
        g_FrameSeconds = 1.0f / 60.0f;
        for (int i = 0; i < 4; ++i) {
            racer[i].SetCamera(&camera);
            ptrs[i] = &racer[i];
        }
    }
    void TearDown() override
    {
        // Held items play effects of the manager: released before it goes
        // (outside arcade, where a reset hands out barriers).
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        for (CRacer& r : racer) {
            // A spell's shots and effects play from the manager too.
            if (r.GetSpellCard() != nullptr)
                r.GetSpellCard()->Release();
            r.CPlayerStatus::Reset();
            r.SetBody(nullptr);
        }
        model.CPlayerStatus::Reset();
        model.SetBody(nullptr);
        effects.reset();
        g_EffectManager = nullptr;
        for (std::uint32_t t = 0; t < textures.GetCount(); ++t)
            delete textures.GetAt(t);
        model.ReleaseVoices();
        for (CRacer& r : racer)
            r.ReleaseVoices();
        sound.Release();
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        SetCurrentDirectoryA(caller.c_str());
        HeadlessTest::TearDown();
    }

    // The first n slots copied from the model, human and reset for a race
    // (or kind), then put in free flight at the given place.
    void Join(int n, int kind = 8)
    {
        for (int i = 0; i < n; ++i) {
            racer[i].CopyFrom(model);
            racer[i].SetControlState(RACER_HUMAN);
            racer[i].ResetForScene(kind, ptrs, i);
        }
    }
    void Free(CRacer& r, float x, float y)
    {
        r.GetEffects()->ReleaseAll();
        r.SetAction(ACTION_FREE);
        r.UpdateAction();
        r.SetBodyPosition(x, y, 0.0f);
        r.SetVelocity(Vec3());
    }
    static void Press(CRacer& r, int button, int idleMs = 0)
    {
        PadState& p = r.GetInputBlock();
        p.pressed[button] = 1;
        p.held[button] = 1;
        p.idleTime[button] = idleMs;
    }
    static void Hold(CRacer& r, int button) { r.GetInputBlock().held[button] = 1; }
    static void ClearInput(CRacer& r) { r.GetInputBlock() = PadState{}; }
    // The body's animation run to its end.
    static void FinishAnimation(CRacer& r)
    {
        const float frame = g_FrameSeconds;
        g_FrameSeconds = 10.0f;
        r.GetBody()->AdvanceMotion(1.0f);
        g_FrameSeconds = frame;
    }

    CSound sound;
    std::string caller;
    std::unique_ptr<CEffectManager> effects;
    CGameCamera camera;
    CResourceList textures;
    CRacer model;
    CRacer racer[4];
    CRacer* ptrs[4] = {};
};

// RacerTest with templates of every character in g_RacerModels: the sample
// model under each number (the race model of character 1 as character 1).
class TemplatedRacerTest : public RacerTest {
protected:
    void SetUp() override
    {
        RacerTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(g_RacerModels.GetCount(), 0u);
        for (int c = 0; c < static_cast<int>(kRacerTemplateCount); ++c) {
            templates[c].SetCamera(&camera);
            ASSERT_TRUE(templates[c].CopyFrom(model));
            templates[c].SetCharacter(c == static_cast<int>(kRaceModelOfCharacter1) ? 1 : c);
            g_RacerModels.Add(&templates[c]);
        }
    }
    void TearDown() override
    {
        while (g_RacerModels.GetCount() > 0)
            g_RacerModels.RemoveAt(0);
        g_RacerModels.Release();
        for (CRacer& t : templates) {
            t.CPlayerStatus::Reset();
            t.SetBody(nullptr);
            t.ReleaseVoices();
        }
        RacerTest::TearDown();
    }

    CRacer templates[kRacerTemplateCount];
};

} // namespace racetest
