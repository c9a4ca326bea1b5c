// Test seams of the window layer.
#pragma once

namespace qplat {

// The desktop's size as a display of that size would give it, on a video
// driver without a screen of its own (SDL's offscreen one): full screen then
// sizes the window to it. 0 x 0 gives the driver's own again.
void SetDesktopSizeForTesting(int width, int height);

} // namespace qplat
