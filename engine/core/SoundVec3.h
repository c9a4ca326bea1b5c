// The three-float vector sounds are placed with, until the engine's math
// header provides Vec3.
#pragma once

#if __has_include("engine/core/Math.h")
#include "engine/core/Math.h"
#else
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    Vec3() = default;
    Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};
#endif
