// The indoor stages' pictures (the passage, the library, the house, the
// stairs), chosen by the picture's name: the far wall that pans behind the
// race, the floor along the bottom and the ceiling along the top that
// scroll, what lies about and floats in the air, and the obstacles'
// textures.
#pragma once

#include <cairo.h>

#include <string>

namespace sample {

// Whether the picture's name is an indoor stage's.
bool IsIndoorPicture(const std::string& name);
// Draws it over the whole w x h canvas (transparent where nothing is).
void DrawIndoorPicture(cairo_t* cr, double w, double h, const std::string& name);

} // namespace sample
