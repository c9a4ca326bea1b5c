// Free helpers of the scenes and the race: layout rectangles, the stencil
// presets that keep a racer inside a menu panel, screen tests, a distance,
// the HSV colour, the push-out of the collision response, two slot-flag
// tests of online play, and two untextured 2D primitives.
//
// Screen tests are gameplay: they run on the 1024x768 logic screen whatever
// the window size, so every peer of an online race gets the same answers.
// Drawing uses the window (layout positions times g_ScreenScaleX/Y).
#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Math.h"

#include <cstdint>

class CCamera;

constexpr float kLogicScreenWidth = 1024.0f;
constexpr float kLogicScreenHeight = 768.0f;

// Layout.
// (right - (right - left) * fraction, top, right, bottom): a bar that fills
// from the right edge towards the left.
FRect* MakeGaugeRect(FRect* out, float left, float top, float right, float bottom, float fraction);
// left = (x + dx) * g_ScreenScaleX, top = (y + dy) * g_ScreenScaleY, width
// and height scaled alike.
FRect* ScaleLayoutRect(FRect* out, float x, float y, float dx, float dy, float width, float height);

// A dark band across the screen between two layout rows, with one line of
// outlined white text (CP932, `characters` wide at 24) centred in it.
void DrawNoticeBand(float top, float bottom, const char* text, int characters);

// Stencil presets on the device. A panel writes its shape between
// StencilBeginMask(1) and StencilEndMask; what is drawn between
// StencilTestEqual(1) and StencilOff shows only inside it. Nothing happens
// without a device.
void StencilBeginMask(std::uint32_t ref);
void StencilEndMask();
void StencilTestEqual(std::uint32_t ref);
void StencilOff();
// Writes 1 into the stencil over a layout rectangle (scaled to the window),
// drawing nothing.
void StencilMaskLayoutRect(float left, float top, float right, float bottom);

// The logic-screen position (1024x768, origin top-left) and depth of a world
// point through a camera's view and projection; nothing for a null camera,
// point or x/y. Points in the eye plane land far off the screen.
void ProjectToLogicScreen(const CCamera* camera, const Vec3* point, float* x, float* y, float* z);
// The logic screen: (0, 0)-(1024, 768).
FRect LogicScreenRect();

// True when the logic-screen point (x, y) lies outside the logic screen
// (edges count as inside); true for null.
bool IsScreenPointOutside(const Vec3* point);
// Projects with the game camera (the current camera), then IsScreenPointOutside.
bool IsPointOffScreen(const Vec3* worldPoint);
bool IsPointOffScreen(const Vec3* worldPoint, const CCamera* camera);
// Screen edges a rectangle left the screen by.
enum ScreenEdge : int {
    SCREEN_EDGE_LEFT = 0,
    SCREEN_EDGE_RIGHT = 1,
    SCREEN_EDGE_TOP = 2,
    SCREEN_EDGE_BOTTOM = 3,
};
// False when the logic-screen rectangle overlaps the logic screen (touching
// counts); otherwise true, and the edge it left by when asked: above, then
// below, then right, then left, a later match replacing an earlier one.
bool IsRectOffScreen(const FRect* rect, int* edge);

// Geometry.
float Vec3Distance(const Vec3* a, const Vec3* b);
// p = b * factor; the longer of a and p (p when equal) keeps its direction
// at its length less half the shorter's, and the shorter is added.
Vec3* ComputePushOut(Vec3* out, const Vec3* a, const Vec3* b, float factor);
// Opaque A8R8G8B8 of a hue in degrees (any value, negative ones wrap),
// saturation and value 0..1 (channels saturated).
std::uint32_t HsvToArgb(float hue, float saturation, float value);

// Online slot flags (callers hold g_NetLock).
bool AllSlotsReady();
// flags[1] .. flags[count - 1] all set; slot 0, the host, is not looked at.
bool AllOthersSet(const int* flags, int count);

// Untextured 2D primitives in back-buffer pixels, moved by the viewport
// origin of the device's current camera; nothing without a device.
// The game's rectangle fill, installed as the engine's DrawRect2D (null: the
// whole back buffer).
void GameDrawRect2D(const FRect* rect, std::uint32_t colour);
// Makes GameDrawRect2D the routine behind the engine's DrawRect2D.
void InstallDrawRect2D();
// A filled circle (x, y, radius) as a fan of 24 triangles: the centre at
// centreDepth, the rim at rimDepth.
void DrawCircle2D(const Vec3* circle, float centreDepth, float rimDepth, std::uint32_t colour);
