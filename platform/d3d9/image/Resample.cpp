/*
 * Scales an ARGB image in two passes, first along rows and then down columns. BuildAxis works out
 * beforehand, for each axis, which source texels feed a destination texel and with what weight.
 * ResampleArgb then scales source rows on demand into a small ring of float rows and sums them
 * into destination rows. Values stay in float until the end, so rounding happens once, and dst is
 * replaced when the result is complete.
 */
#include "platform/d3d9/image/Resample.h"

#include "platform/d3d9/image/Limits.h"
#include "platform/d3d9/image/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qplat {

namespace {

// One source texel and its share of a destination texel. The index is already wrapped or mirrored
// into the image.
struct Tap {
    UINT index;
    float weight;
};

// Taps of one destination texel along one axis.
struct AxisWeights {
    std::vector<std::uint32_t> start; // first tap of texel d; start[d + 1] ends it
    std::vector<Tap> taps;
    UINT maxTaps = 0;
};

// Maps a position outside the image back into 0 to n - 1. With n = 4, wrapping takes -1 to 3 and 4
// to 0; mirroring repeats the edge texel, taking -1 to 0 and 4 to 3. The remainder of a negative
// number is negative in C++, hence the corrections.
UINT Address(long long i, UINT n, bool mirror) {
    const long long nn = n;
    if (mirror) {
        long long m = i % (2 * nn);
        if (m < 0) {
            m += 2 * nn;
        }
        return static_cast<UINT>(m < nn ? m : 2 * nn - 1 - m);
    }
    long long m = i % nn;
    if (m < 0) {
        m += nn;
    }
    return static_cast<UINT>(m);
}

// Builds the taps for scaling n source texels to m. Both must be non-zero. Growing the tap list
// can throw, which ResampleArgb catches.
bool BuildAxis(UINT n, UINT m, DWORD kind, bool mirror, AxisWeights& out) {
    const double scale = double(n) / double(m);
    // The kernel widens when shrinking, so that all source texels count, but does not go below one
    // texel when enlarging.
    const double support = std::max(1.0, scale);
    if (!ResizeImageBuffer(out.start, std::size_t(m) + 1)) {
        return false;
    }
    for (UINT d = 0; d < m; ++d) {
        out.start[d] = static_cast<std::uint32_t>(out.taps.size());
        // Texel centres lie at half positions: scaling 4 to 2 puts the first centre at 1.0,
        // between source texels 0 and 1.
        const double centre = (d + 0.5) * scale;
        const std::size_t first = out.taps.size();
        if (kind == D3DX_FILTER_POINT) {
            const long long i = std::min<long long>(static_cast<long long>(std::floor(centre)), n - 1);
            out.taps.push_back({static_cast<UINT>(i), 1.0f});
        } else {
            // Linear keeps radius 1 even when shrinking, so it can skip source texels; triangle
            // and box follow the scale. Enlarging 2 to 4, linear gives destination texel 1 (centre
            // 0.75) weights 0.75 and 0.25.
            const double radius = kind == D3DX_FILTER_LINEAR ? 1.0 : support;
            const double reach = kind == D3DX_FILTER_BOX ? radius / 2 : radius;
            const long long lo = static_cast<long long>(std::floor(centre - reach - 0.5));
            const long long hi = static_cast<long long>(std::ceil(centre + reach - 0.5));
            double sum = 0;
            for (long long i = lo; i <= hi; ++i) {
                double w;
                if (kind == D3DX_FILTER_BOX) {
                    // Overlap of the texel's cell with the footprint.
                    w = std::min<double>(i + 1, centre + reach) - std::max<double>(i, centre - reach);
                } else {
                    w = 1.0 - std::fabs(i + 0.5 - centre) / radius;
                }
                // The range from lo to hi is slightly generous; texels that add nothing are left
                // out here, which also keeps maxTaps down.
                if (w <= 1e-9) {
                    continue;
                }
                out.taps.push_back({Address(i, n, mirror), static_cast<float>(w)});
                sum += w;
            }
            // Makes the weights add up to 1 so brightness is kept. Triangle from 4 to 2 starts
            // with 0.25, 0.75, 0.75, 0.25, sum 2, and ends with 0.125, 0.375, 0.375, 0.125.
            for (std::size_t t = first; t < out.taps.size(); ++t) {
                out.taps[t].weight = static_cast<float>(out.taps[t].weight / sum);
            }
        }
        out.maxTaps = std::max<UINT>(out.maxTaps, static_cast<UINT>(out.taps.size() - first));
    }
    // Closing entry, so that start[d + 1] also works for the last texel.
    out.start[m] = static_cast<std::uint32_t>(out.taps.size());
    return true;
}

inline BYTE ToByte(float v) {
    // Written as a negation so that NaN also gives 0.
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 255.0f) {
        return 255;
    }
    return static_cast<BYTE>(v + 0.5f); // NOLINT(bugprone-incorrect-roundings): v is in [0, 255)
}

} // namespace

bool ResampleArgb(const D3DCOLOR* src, UINT sw, UINT sh, UINT dw, UINT dh, DWORD filter,
                  std::vector<D3DCOLOR>& dst) {
    const DWORD kind = filter & 0xFF;
    if (kind < D3DX_FILTER_NONE || kind > D3DX_FILTER_BOX || sw == 0 || sh == 0 || dw == 0 || dh == 0) {
        return false;
    }
    std::vector<D3DCOLOR> out;
    if (!ResizeImageBuffer(out, std::size_t(dw) * dh)) {
        return false;
    }
    if (kind == D3DX_FILTER_NONE) {
        // No scaling: the image in the top-left corner, transparent black elsewhere.
        for (UINT y = 0; y < std::min(sh, dh); ++y) {
            std::copy(src + std::size_t(y) * sw, src + std::size_t(y) * sw + std::min(sw, dw),
                      out.begin() + std::size_t(y) * dw);
        }
        dst = std::move(out);
        return true;
    }
    // At equal size each remaining kernel comes down to one tap of weight 1, so a copy gives the
    // same result.
    if (sw == dw && sh == dh) {
        dst.assign(src, src + std::size_t(sw) * sh);
        return true;
    }

    AxisWeights xs, ys;
    try {
        if (!BuildAxis(sw, dw, kind, (filter & D3DX_FILTER_MIRROR_U) != 0, xs) ||
            !BuildAxis(sh, dh, kind, (filter & D3DX_FILTER_MIRROR_V) != 0, ys)) {
            return false;
        }
    } catch (...) {
        return false;
    }

    // Rows scaled horizontally, kept in a small ring: destination rows need
    // neighbouring source rows, so each one is computed about once.
    const UINT slots = std::max<UINT>(ys.maxTaps, 1);
    std::vector<float> cache;
    // slotRow gives the source row held in a slot and rowSlot the slot holding a row; -1 means
    // none. The two must be updated together.
    std::vector<long long> slotRow(slots, -1);
    std::vector<int> rowSlot;
    if (!ResizeImageBuffer(cache, std::size_t(slots) * dw * 4) || !ResizeImageBuffer(rowSlot, sh)) {
        return false;
    }
    std::fill(rowSlot.begin(), rowSlot.end(), -1);
    UINT nextSlot = 0;
    auto row = [&](UINT sy) -> const float* {
        if (rowSlot[sy] >= 0) {
            return cache.data() + std::size_t(rowSlot[sy]) * dw * 4;
        }
        const UINT s = nextSlot;
        nextSlot = (nextSlot + 1) % slots;
        // The row being evicted must be forgotten, or a later request for it would get the new
        // row's data.
        if (slotRow[s] >= 0) {
            rowSlot[static_cast<std::size_t>(slotRow[s])] = -1;
        }
        slotRow[s] = sy;
        rowSlot[sy] = static_cast<int>(s);
        float* r = cache.data() + std::size_t(s) * dw * 4;
        const D3DCOLOR* in = src + std::size_t(sy) * sw;
        for (UINT x = 0; x < dw; ++x) {
            float a = 0, cr = 0, cg = 0, cb = 0;
            for (std::uint32_t t = xs.start[x]; t < xs.start[x + 1]; ++t) {
                const D3DCOLOR c = in[xs.taps[t].index];
                const float w = xs.taps[t].weight;
                a += w * ChannelA(c);
                cr += w * ChannelR(c);
                cg += w * ChannelG(c);
                cb += w * ChannelB(c);
            }
            r[4 * x + 0] = a;
            r[4 * x + 1] = cr;
            r[4 * x + 2] = cg;
            r[4 * x + 3] = cb;
        }
        return r;
    };

    std::vector<float> acc(std::size_t(dw) * 4);
    for (UINT y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (std::uint32_t t = ys.start[y]; t < ys.start[y + 1]; ++t) {
            // The pointer is good until its slot is reused, so the row is added in before the next
            // one is requested.
            const float* r = row(ys.taps[t].index);
            const float w = ys.taps[t].weight;
            for (std::size_t i = 0; i < acc.size(); ++i) {
                acc[i] += w * r[i];
            }
        }
        D3DCOLOR* o = out.data() + std::size_t(y) * dw;
        for (UINT x = 0; x < dw; ++x) {
            o[x] = MakeArgb(ToByte(acc[4 * x]), ToByte(acc[4 * x + 1]), ToByte(acc[4 * x + 2]), ToByte(acc[4 * x + 3]));
        }
    }
    dst = std::move(out);
    return true;
}

} // namespace qplat
