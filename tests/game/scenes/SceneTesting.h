// What the scene tests hand the scenes: the scene set's image list as
// sprites without pictures (enough for the race scenes to clone what they
// draw with, for tests that look at no pixels), and pad presses for menus.
#pragma once

#include "engine/core/List.h"
#include "engine/input/InputManager.h"
#include "game/base/ImageSprite.h"
#include "game/scenes/SceneAssets.h"

#include <memory>
#include <vector>

namespace scenetest {

struct BlankImages {
    BlankImages()
    {
        for (int i = 0; i < kSceneImageCount; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            list.Add(sprites.back().get());
        }
    }
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> list;
};

// The buttons given went down this frame on that pad, nothing else.
class PadPresses : public CInputManager {
public:
    void Press(int pad, const std::vector<int>& buttons)
    {
        Clear();
        for (int b : buttons)
            GetPadState(pad)->pressed[b] = 1;
    }
    void Clear()
    {
        for (int p = 0; p < INPUT_PAD_COUNT; ++p)
            for (int b = 0; b < INPUT_LOGICAL_BUTTONS; ++b)
                GetPadState(p)->pressed[b] = 0;
    }
};

} // namespace scenetest
