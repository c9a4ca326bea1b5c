// The booted game run one 16 ms frame at a time without waiting, as the
// determinism harness runs it, with keys going in as the window would
// receive them.
#pragma once

#include "GameBootFixture.h"

#include "engine/core/FrameTimer.h"
#include "platform/dinput/InputScript.h"

#include <functional>

namespace boottest {

class PlayedGame : public GameBoot {
protected:
    // One frame of the game's loop at 16 ms. False once it quit.
    virtual bool Frame()
    {
        if (!DispatchWaitingMessages()) {
            m_quit = true;
            return false;
        }
        SetFrameTime(16);
        g_GameApp->Update();
        g_GameApp->Draw();
        return true;
    }
    // Frames until `done` (at most `limit`); false when it never held.
    bool Until(const std::function<bool()>& done, int limit = 2000)
    {
        for (int f = 0; f < limit; ++f) {
            if (done())
                return true;
            if (!Frame())
                return done();
        }
        return done();
    }
    int Scene() const { return director->GetSceneIndex(); }
    // The scene entered and drawn once.
    bool At(int id, int limit = 2000)
    {
        return Until([&] { return Scene() == id && !director->GetSkipFlag(); }, limit);
    }
    // A key down for two frames and up for two.
    void Press(BYTE key)
    {
        qplat::ScriptFocus(true);
        ASSERT_TRUE(qplat::ScriptKey(key, true));
        Frame();
        Frame();
        qplat::ScriptKey(key, false);
        Frame();
        Frame();
    }

    CSceneDirector* director = nullptr;
};

} // namespace boottest
