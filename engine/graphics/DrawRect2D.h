// The one drawing service the engine takes from the game: a solid 2D
// rectangle. The engine calls DrawRect2D; the game installs the routine at
// start-up (DrawRect2DDefault is the standard one).
#pragma once

#include "platform/d3d9/D3D9.h"

struct FRect;

// rect: left, top, right, bottom in back-buffer pixels; null for the whole
// client area of the device's window.
using DrawRect2DHook = void (*)(const FRect* rect, D3DCOLOR colour);

// Installs the routine (null removes it) and returns the previous one.
DrawRect2DHook SetDrawRect2DHook(DrawRect2DHook hook);
DrawRect2DHook GetDrawRect2DHook();

// Runs the installed routine; does nothing while none is installed.
void DrawRect2D(const FRect* rect, D3DCOLOR colour);

// Four pre-transformed vertices in the current viewport, untextured, drawn
// with whatever blend and depth states are set.
void DrawRect2DDefault(const FRect* rect, D3DCOLOR colour);
