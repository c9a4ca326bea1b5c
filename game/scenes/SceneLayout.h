// Small pieces the menu scenes' drawing shares: layout rectangles written
// left, top, right, bottom, the usual colour and anchors, and freeing an
// owned sprite.
#pragma once

#include "engine/core/List.h"
#include "engine/graphics/Texture.h"
#include "engine/math/Geometry.h"
#include "game/app/ImageSprite.h"

#include <cstdint>

namespace scenelayout {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr int kAlignTopLeft = TEXALIGN_LEFT | TEXALIGN_TOP;
constexpr int kAlignTopRight = TEXALIGN_RIGHT | TEXALIGN_TOP;

// FRect's constructor takes left, right, top, bottom.
constexpr FRect Rect(float left, float top, float right, float bottom) { return FRect(left, right, top, bottom); }

// Image `index` of the scene set's list, or null.
inline CImageSprite* ImageAt(CList<CImageSprite*>* images, int index)
{
    return images != nullptr && index >= 0 && static_cast<std::uint32_t>(index) < images->GetCount()
               ? images->GetAt(static_cast<std::uint32_t>(index))
               : nullptr;
}

inline void FreeSprite(CImageSprite*& sprite)
{
    delete sprite;
    sprite = nullptr;
}

} // namespace scenelayout
