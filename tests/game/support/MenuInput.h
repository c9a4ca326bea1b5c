// Scripted pads for the menu tests: the buttons that went down this frame
// and the ones held, and the scene changes a scene asked for.
#pragma once

#include "engine/input/InputManager.h"
#include "game/base/EventQueue.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace gametest {

class MenuInput : public CInputManager {
public:
    void SetJoysticks(std::uint8_t n) { m_joystickCount = n; }
    // Only this button of this pad went down (and is held) this frame.
    void Press(int pad, int button) { Set({button}, {}, pad); }
    void Press(int button) { Press(0, button); }
    // These buttons went down this frame and these are held, on one pad.
    void Set(std::initializer_list<int> pressed, std::initializer_list<int> held = {}, int pad = 0)
    {
        Clear();
        PadState* p = GetPadState(pad);
        for (int b : pressed)
            p->pressed[b] = p->held[b] = 1;
        for (int b : held)
            p->held[b] = 1;
    }
    void Clear()
    {
        for (int p = 0; p < INPUT_PAD_COUNT; ++p) {
            std::memset(GetPadState(p)->pressed, 0, sizeof GetPadState(p)->pressed);
            std::memset(GetPadState(p)->held, 0, sizeof GetPadState(p)->held);
        }
    }
};

// One frame of a menu scene in which only `button` of pad 0 went down;
// nothing is held after it.
template <class Scene>
void PressFrame(Scene& scene, MenuInput& input, int button)
{
    input.Press(button);
    scene.Update(&input);
    input.Clear();
}

// `frames` frames of a menu scene with nothing held.
template <class Scene>
void IdleFrames(Scene& scene, MenuInput& input, int frames)
{
    input.Clear();
    for (int i = 0; i < frames; ++i)
        scene.Update(&input);
}

// The scenes asked for so far, oldest first; other events are dropped.
inline std::vector<int> TakeSceneChanges(CEventQueue& queue)
{
    std::vector<int> scenes;
    for (GameEvent e = queue.Pop(); e.type != EVENT_NONE; e = queue.Pop())
        if (e.type == EVENT_CHANGE_SCENE)
            scenes.push_back(static_cast<int>(e.argument));
    return scenes;
}

} // namespace gametest
