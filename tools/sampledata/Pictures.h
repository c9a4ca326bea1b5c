// Placeholder pictures of the sample data: a colour field with a border and
// a label written in a small block font, so a texture on the screen says
// which one it is.
#pragma once

#include "platform/d3d9/ImageTypes.h"

#include <string>
#include <vector>

namespace sample {

// width x height ARGB texels: `background`, a darker border, and `label`
// (upper-cased; letters, digits and "_-. " only, others as blanks) in white
// blocks across the middle, shrunk to fit.
std::vector<D3DCOLOR> LabelledPicture(unsigned width, unsigned height, D3DCOLOR background, const std::string& label);

// A DDS (A8R8G8B8) of such a picture.
std::vector<BYTE> LabelledDds(unsigned width, unsigned height, D3DCOLOR background, const std::string& label);

} // namespace sample
