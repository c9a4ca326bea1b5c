/*
 * Turns a rotationOrder value into the matching Euler rotation matrix.
 */
#include "engine/effect/EffectParams.h"

Matrix4& SetRotationInOrder(Matrix4& out, const Vec3* degrees, std::uint32_t rotationOrder)
{
    const std::uint32_t known = rotationOrder & 0x3Fu;
    // With bits above the six masked off, ANDing with the negated value leaves the lowest set bit:
    // 0x18 gives 0x08, which picks ZYX.
    const std::uint32_t lowest = known & (~known + 1u);
    switch (lowest) {
    case ROTATION_ORDER_XYZ:
        return out.SetRotationXYZ(degrees);
    case ROTATION_ORDER_YZX:
        return out.SetRotationYZX(degrees);
    case ROTATION_ORDER_ZYX:
        return out.SetRotationZYX(degrees);
    case ROTATION_ORDER_XZY:
        return out.SetRotationXZY(degrees);
    case ROTATION_ORDER_YXZ:
        return out.SetRotationYXZ(degrees);
    default: // ZXY, or none of the six bits
        return out.SetRotation(degrees);
    }
}
