// Small pieces the scenes share: layout rectangles written left, top,
// right, bottom, the usual colour and anchors, the scene set's lists by
// index, the menus' sounds and paired buttons, and freeing an owned sprite.
#pragma once

#include "engine/core/List.h"
#include "engine/graphics/Texture.h"
#include "engine/input/InputManager.h"
#include "engine/math/Geometry.h"
#include "engine/math/Math.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/SoundHandle.h"

#include <cmath>
#include <cstdint>

namespace scenelayout {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr int kAlignTopLeft = TEXALIGN_LEFT | TEXALIGN_TOP;
constexpr int kAlignTopRight = TEXALIGN_RIGHT | TEXALIGN_TOP;

// FRect's constructor takes left, right, top, bottom.
constexpr FRect Rect(float left, float top, float right, float bottom) { return FRect(left, right, top, bottom); }

// Entry `index` of one of the scene set's lists, or null.
template <class T>
T* ListAt(const CList<T*>* list, int index)
{
    return list != nullptr && index >= 0 && static_cast<std::uint32_t>(index) < list->GetCount()
               ? list->GetAt(static_cast<std::uint32_t>(index))
               : nullptr;
}

inline CImageSprite* ImageAt(const CList<CImageSprite*>* images, int index) { return ListAt(images, index); }

// Sound `index` of the sound list as a menu sound.
inline void PlayMenuSound(int index) { PlayMenuSe(GetSound(index), 0); }

// Either of a pair of logical buttons (the arrows and their second keys)
// went down on `pad` this frame.
inline bool PressedEither(CInputManager* input, int pad, int first, int second)
{
    return input->WasPressed(pad, first) != 0 || input->WasPressed(pad, second) != 0;
}

// An angle in degrees moved on by `step`, back to 0 once it reaches 360.
inline void TurnAngle(float& degrees, float step)
{
    degrees += step;
    if (degrees >= 360.0f)
        degrees = 0.0f;
}

// The blink of marks and hints: from 0.5 to 1 and back as the angle (in
// degrees) turns.
inline float PulseAlpha(float degrees) { return (1.0f + std::sin(degrees * kDegToRad)) * 0.5f * 0.5f + 0.5f; }

// The beat of a selected item: its scale from 1 to 1.1 and back each half
// turn of the angle.
inline float PulseScale(float degrees) { return 1.0f + 0.1f * std::sin(std::fmod(degrees, 180.0f) * kDegToRad); }

// The bob of a selected row: up to 6 layout units up and back each half turn.
inline float PulseBob(float degrees) { return -6.0f * std::sin(std::fmod(degrees, 180.0f) * kDegToRad); }

inline void FreeSprite(CImageSprite*& sprite)
{
    delete sprite;
    sprite = nullptr;
}

} // namespace scenelayout
