// The scene set's pictures in the sample data: the loading picture pack
// Console\Load.gpk and the screen images of the inventory (SceneImageCells.h),
// each cell outlined and labelled.
#pragma once

#include "KeyedPack.h"
#include "SceneImageCells.h"

#include "platform/d3d9/ImageTypes.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sample {

// ARGB texels of a width x height picture: its cells in turn, each
// outlined and labelled, over a dark field; without cells the whole picture
// on `background` labelled `label`.
std::vector<D3DCOLOR> CellPicture(unsigned width, unsigned height, const std::vector<ImageCell>& cells,
                                  D3DCOLOR background, const std::string& label);
// One of the pictures' background colours, neighbours differing.
D3DCOLOR PictureColour(unsigned n);
// A file name without its extension.
std::string PictureStem(const char* name);
// Writes the file whole; false with the reason otherwise.
bool WritePictureFile(const std::filesystem::path& p, const std::vector<BYTE>& bytes, std::string* error);

// ARGB texels of an inventory image: its cells in turn over a dark field,
// or the whole image labelled with its name when it has no cells.
std::vector<D3DCOLOR> SceneImagePicture(const SceneImageLayout& layout);

// Writes the inventory's images other than the cut-ins into `work`, adding
// their names to `names`; false with the reason otherwise.
bool WriteSceneImages(const std::filesystem::path& work, std::vector<std::string>& names, std::string* error);

// Data\Console\Load.gpk keyed by "Load": the 1024x1024 loading picture, the
// screen above and a wheel with one marked spoke in the spinner's cell.
bool WriteLoadPack(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                   std::string* error);

} // namespace sample
