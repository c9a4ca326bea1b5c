// Float-to-integer conversions with one defined result on every machine.
//
// A C++ conversion of NaN or of a value outside the target range is
// undefined; the simulation must still compute the same integer on every peer
// of an online race. Every "truncate toward zero" of the engine and the game
// goes through TruncToInt32, which gives what the x86 conversion instruction
// gives: INT32_MIN for NaN, infinities and out-of-range values.
#pragma once

#include <cstdint>

// Truncates toward zero; INT32_MIN when x is NaN or not representable.
// A float converts to double exactly, so this one helper serves both.
constexpr std::int32_t TruncToInt32(double x)
{
    // Both comparisons are false for NaN.
    if (x > -2147483649.0 && x < 2147483648.0)
        return static_cast<std::int32_t>(x);
    return INT32_MIN;
}

// A colour channel of nominal range 0..1 as a byte: scaled by 255,
// saturated to 0..255 and then truncated (0.5 gives 127). Saturating keeps an
// over-bright channel at 255 instead of wrapping it to a dark value; NaN
// gives 0.
constexpr std::uint32_t ColorChannelToByte(float v)
{
    const float s = v * 255.0f;
    if (!(s > 0.0f))
        return 0;
    if (s >= 255.0f)
        return 255;
    return static_cast<std::uint32_t>(TruncToInt32(s));
}

// D3DCOLOR layout: a in bits 24..31, then r, g, b.
constexpr std::uint32_t PackArgb(float r, float g, float b, float a)
{
    return ColorChannelToByte(a) << 24 | ColorChannelToByte(r) << 16 | ColorChannelToByte(g) << 8 |
           ColorChannelToByte(b);
}
