// What the screen images show: each cell of an inventory image drawn as
// what the scene uses it for (a menu word, a digit, a portrait, a frame, a
// gauge), found from the cell's place in the inventory, never written on it.
#pragma once

#include "SceneImageCells.h"

#include "platform/d3d9/ImageTypes.h"

#include <string>
#include <vector>

namespace sample {

// ARGB texels of the inventory image, transparent where no cell is.
std::vector<D3DCOLOR> DrawSceneImage(const SceneImageLayout& layout);
// Whether the image needs its alpha (DXT5) or is opaque (DXT1).
bool SceneImageHasAlpha(const SceneImageLayout& layout);

// The text of name-entry character code k (0-89), UTF-8.
const char* NameEntryCharacter(int k);

// The words the cell `label` of scene image `image` shows a player, as the
// picture draws them; empty for a cell without words.
std::string SceneCellWords(int image, const std::string& label);

} // namespace sample
