// The D3DX math the engine calls: quaternion slerp.
#pragma once

#include "platform/win32/Types.h"

#include <cmath>

struct D3DXQUATERNION {
    FLOAT x, y, z, w; // w is the scalar part
};

// Spherical blend from q1 (t = 0) to q2 (t = 1) along the shorter arc: when
// q1 . q2 < 0, q2 is negated first, so the blend never turns the long way
// round. Nearly equal inputs blend linearly. out may be q1 or q2. Returns
// out; null when any pointer is null. Inline: animation runs it for every
// rotation key pair of every bone, every frame.
inline D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                           FLOAT t)
{
    if (out == nullptr || q1 == nullptr || q2 == nullptr)
        return nullptr;
    const D3DXQUATERNION a = *q1;
    D3DXQUATERNION b = *q2;
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation; taking the one nearer a is the short way.
    if (c < 0.0f) {
        b = D3DXQUATERNION{-b.x, -b.y, -b.z, -b.w};
        c = -c;
    }
    float wa = 1.0f - t;
    float wb = t;
    // Near-equal inputs: sin(theta) is too small to divide by, and the arc
    // is a line there anyway. Rounding may also put c a hair above 1.
    if (c < 0.9999f) {
        const float theta = std::acos(c);
        const float s = std::sqrt(1.0f - c * c); // sin(theta), c in 0..1
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    *out = D3DXQUATERNION{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    return out;
}
