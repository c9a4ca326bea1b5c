// The whole game booted for an online test, run one frame at a time with a
// moment for the network threads after each, and the shared online state
// read under g_NetLock.
#pragma once

#include "GameBootFixture.h"

#include "engine/core/FrameTimer.h"
#include "game/base/NetState.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace boottest {

// The messages a far end of the test received, in arrival order, written
// by its receive threads and read by the test's.
class PeerMessageLog {
public:
    using Bytes = std::vector<std::uint8_t>;

    void Add(int command, const std::uint8_t* body, int length)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.emplace_back(static_cast<std::uint16_t>(command), Bytes(body, body + length));
    }
    std::vector<Bytes> Bodies(std::uint16_t command)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Bytes> out;
        for (const auto& m : m_messages)
            if (m.first == command)
                out.push_back(m.second);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::uint16_t, Bytes>> m_messages;
};

class FramedGame : public GameBoot {
protected:
    CSceneDirector* Director() { return g_GameApp->GetDirector(); }
    int Scene() { return Director()->GetSceneIndex(); }

    // The game started and at its title, in online mode.
    void StartOnline()
    {
        Start();
        if (::testing::Test::HasFatalFailure())
            return;
        // Loading the sample data set is slow under the thread checker.
        ASSERT_TRUE(FramesUntil([this] { return Scene() == SCENE_TITLE; }, 300.0));
        SetGameMode(GAME_MODE_ONLINE);
    }

    // One frame of the game's loop at 16 ms, what the test adds to it, then
    // a moment for the network threads.
    bool Frame()
    {
        if (g_GameApp == nullptr || !DispatchWaitingMessages())
            return false;
        SetFrameTime(16);
        g_GameApp->Update();
        g_GameApp->Draw();
        AfterFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    virtual void AfterFrame() {}
    template <typename Pred>
    bool FramesUntil(Pred pred, double seconds = 60.0)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            if (Clock::now() > end || !Frame())
                return pred();
        }
        return true;
    }
    template <typename T>
    static T Locked(const std::function<T()>& read)
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        return read();
    }
    // The window's close, run out frame by frame: the game's end with its
    // leaving message.
    void EndGame()
    {
        if (g_GameApp == nullptr)
            return;
        Close();
        for (int i = 0; i < 1000 && Frame(); ++i) {
        }
        End();
    }
};

} // namespace boottest
