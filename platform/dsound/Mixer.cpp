// The mixer: voices at their volume, panned and attenuated in 3-D,
// resampled to the output rate, summed, kept below full scale by a limiter
// and rounded to 16 bits.
#include "platform/dsound/DSoundTesting.h"
#include "platform/dsound/Internal.h"

#include "platform/win32/Sync.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

// The mixer's hot loops are worth GCC's full vectoriser.
#if defined(__GNUC__) && !defined(__clang__)
#define QPLAT_MIX_HOT __attribute__((optimize("O3")))
#else
#define QPLAT_MIX_HOT
#endif

namespace qplat::dsound {

namespace {

constexpr std::uint64_t kOne = std::uint64_t(1) << 32;

// Buffers hold the bytes the engine wrote; 16-bit samples are read in place.
static_assert(std::endian::native == std::endian::little, "PCM samples are little-endian");

// A stored sample in 16-bit units: exact for both sizes.
inline int Value(std::uint16_t v)
{
    return static_cast<std::int16_t>(v);
}
inline int Value(std::uint8_t v)
{
    return (int(v) - 128) * 256;
}
inline float Sample(std::uint16_t v)
{
    return float(Value(v));
}
inline float Sample(std::uint8_t v)
{
    return float(Value(v));
}

#if defined(__SSE2__)
// The four samples from p as floats, as Sample makes them.
inline __m128 Load4(const std::uint16_t* p)
{
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16));
}
inline __m128 Load4(const std::uint8_t* p)
{
    int word;
    std::memcpy(&word, p, sizeof word);
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return _mm_cvtepi32_ps(_mm_slli_epi32(_mm_sub_epi32(v, _mm_set1_epi32(128)), 8));
}

// The samples at f0..f3 in a and those after them in b, as floats, as
// Sample makes them: each pair in one load.
inline void Pairs(const std::uint16_t* f0, const std::uint16_t* f1, const std::uint16_t* f2, const std::uint16_t* f3,
                  __m128& a, __m128& b)
{
    const auto pair = [](const std::uint16_t* f) {
        std::int32_t w;
        std::memcpy(&w, f, sizeof w);
        return w;
    };
    const __m128i x = _mm_set_epi32(pair(f3), pair(f2), pair(f1), pair(f0));
    a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16));
    b = _mm_cvtepi32_ps(_mm_srai_epi32(x, 16));
}
inline void Pairs(const std::uint8_t* f0, const std::uint8_t* f1, const std::uint8_t* f2, const std::uint8_t* f3,
                  __m128& a, __m128& b)
{
    const auto pair = [](const std::uint8_t* f) {
        std::uint16_t w;
        std::memcpy(&w, f, sizeof w);
        return static_cast<int>(w);
    };
    const __m128i x = _mm_set_epi32(pair(f3), pair(f2), pair(f1), pair(f0));
    const __m128i bias = _mm_set1_epi32(128);
    const __m128i lo = _mm_and_si128(x, _mm_set1_epi32(0xFF));
    const __m128i hi = _mm_srli_epi32(x, 8);
    a = _mm_cvtepi32_ps(_mm_slli_epi32(_mm_sub_epi32(lo, bias), 8));
    b = _mm_cvtepi32_ps(_mm_slli_epi32(_mm_sub_epi32(hi, bias), 8));
}
#endif

// Mixes `count` output frames of one source into acc, advancing pos (32.32
// source frames). The caller guarantees the integer position stays below
// `total` for every frame mixed.
template <class T, int Ch, bool Resample>
QPLAT_MIX_HOT void Run(const void* samples, float* acc, std::size_t count, std::uint64_t& pos, std::uint64_t step,
                       std::uint64_t total, bool looping, float gl, float gr)
{
    const T* data = static_cast<const T*>(samples);
    if constexpr (!Resample) {
        // One source frame per output frame: a straight, vectorisable loop.
        const T* src = data + (pos >> 32) * Ch;
        for (std::size_t i = 0; i < count; ++i) {
            const float l = Sample(src[i * Ch]);
            const float r = Ch == 2 ? Sample(src[i * Ch + 1]) : l;
            acc[2 * i] += l * gl;
            acc[2 * i + 1] += r * gr;
        }
        pos += std::uint64_t(count) << 32;
        (void)step;
        (void)total;
        (void)looping;
    } else {
        std::uint64_t p = pos;
        // Frames whose next source frame lies inside the buffer need no test.
        const std::uint64_t lastStart = (total - 1) << 32;
        std::size_t plain = 0;
        if (p < lastStart)
            plain = static_cast<std::size_t>(std::min<std::uint64_t>(count, (lastStart - p + step - 1) / step));
        auto mixOne = [&](std::size_t i, std::uint64_t idx, std::uint64_t nextIdx) {
            const T* f = data + idx * Ch;
            const T* g = data + nextIdx * Ch;
            // Through a signed 32-bit value: one instruction to convert.
            const float t = float(static_cast<std::int32_t>((p >> 1) & 0x7FFFFFFFu)) * (1.0f / 2147483648.0f);
            float l = Sample(f[0]);
            float r = Ch == 2 ? Sample(f[1]) : l;
            const float l2 = Sample(g[0]);
            const float r2 = Ch == 2 ? Sample(g[1]) : l2;
            l += (l2 - l) * t;
            r += (r2 - r) * t;
            acc[2 * i] += l * gl;
            acc[2 * i + 1] += r * gr;
        };
        std::size_t i = 0;
#if defined(__SSE2__)
        if constexpr (Ch == 1) {
            // Four frames at a time: the same arithmetic per lane as below,
            // so the result is the same to the bit.
            const __m128 vgl = _mm_set1_ps(gl), vgr = _mm_set1_ps(gr);
            const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
            for (; i + 4 <= plain; i += 4) {
                const std::uint64_t p0 = p, p1 = p + step, p2 = p + 2 * step, p3 = p + 3 * step;
                const T* f0 = data + (p0 >> 32);
                const T* f1 = data + (p1 >> 32);
                const T* f2 = data + (p2 >> 32);
                const T* f3 = data + (p3 >> 32);
                __m128 a, b;
                Pairs(f0, f1, f2, f3, a, b);
                const __m128i fr = _mm_set_epi32(static_cast<int>((p3 >> 1) & 0x7FFFFFFFu),
                                                 static_cast<int>((p2 >> 1) & 0x7FFFFFFFu),
                                                 static_cast<int>((p1 >> 1) & 0x7FFFFFFFu),
                                                 static_cast<int>((p0 >> 1) & 0x7FFFFFFFu));
                const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(fr), scale);
                const __m128 v = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t));
                const __m128 l = _mm_mul_ps(v, vgl), r = _mm_mul_ps(v, vgr);
                float* out = acc + 2 * i;
                _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(l, r)));
                _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_unpackhi_ps(l, r)));
                p += 4 * step;
            }
        } else {
            // A frame and the next one's samples in one load, [l r l2 r2]:
            // the same arithmetic per lane as below.
            const __m128 gains = _mm_setr_ps(gl, gr, 0.0f, 0.0f);
            for (; i < plain; ++i) {
                const __m128 v = Load4(data + (p >> 32) * Ch);
                const __m128 t = _mm_set1_ps(float(static_cast<std::int32_t>((p >> 1) & 0x7FFFFFFFu)) *
                                             (1.0f / 2147483648.0f));
                const __m128 mixed = _mm_add_ps(v, _mm_mul_ps(_mm_sub_ps(_mm_movehl_ps(v, v), v), t));
                float* out = acc + 2 * i;
                __m128 sum = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(out)));
                sum = _mm_add_ps(sum, _mm_mul_ps(mixed, gains));
                _mm_store_sd(reinterpret_cast<double*>(out), _mm_castps_pd(sum));
                p += step;
            }
        }
#endif
        for (; i < plain; ++i) {
            const std::uint64_t idx = p >> 32;
            mixOne(i, idx, idx + 1);
            p += step;
        }
        for (; i < count; ++i) {
            const std::uint64_t idx = p >> 32;
            mixOne(i, idx, idx + 1 < total ? idx + 1 : (looping ? 0 : idx));
            p += step;
        }
        pos = p;
    }
}

template <class T>
RunFn PickRun(int ch, bool resample)
{
    if (ch == 1)
        return resample ? Run<T, 1, true> : Run<T, 1, false>;
    return resample ? Run<T, 2, true> : Run<T, 2, false>;
}

RunFn PickRun(const WAVEFORMATEX& format, bool resample)
{
    return format.wBitsPerSample == 8 ? PickRun<std::uint8_t>(format.nChannels, resample)
                                      : PickRun<std::uint16_t>(format.nChannels, resample);
}

std::uint64_t StepFor(const WAVEFORMATEX& format)
{
    return (std::uint64_t(format.nSamplesPerSec) << 32) / kMixRate;
}

// A sum that would not round into 16 bits turns the limiter on (on the
// positive side that is +32,768 already: full scale is one step short of it
// there); it then holds the sum at the ceiling, just below full scale
// (-0.2 dB), and its gain comes back up once the sum is quiet again: about
// 63% of the way in 50 ms, so that it rides over a loud moment without pumping.
constexpr float kHighest = 32767.5f;
constexpr float kLowest = -32768.5f;
constexpr float kCeiling = 32000.0f;
constexpr float kReleasePerFrame = 1.0f / (0.05f * float(kMixRate));

// Keeps the stereo sum from clipping: a frame whose louder channel would go
// over lowers the gain to what just meets the ceiling, and the gain then
// returns towards 1. A sum that never goes beyond full scale passes
// unchanged, sample for sample.
std::atomic<std::uint64_t> s_limitedFrames{0};

QPLAT_MIX_HOT void Limit(float* acc, std::size_t frames, float& gain)
{
    float g = gain;
    std::uint64_t limited = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        float* f = acc + kOutputChannels * i;
        const float peak = std::max(std::abs(f[0]), std::abs(f[1]));
        const float hi = std::max(f[0], f[1]) * g, lo = std::min(f[0], f[1]) * g;
        if (g < 1.0f ? peak * g > kCeiling : hi >= kHighest || lo < kLowest)
            g = kCeiling / peak;
        if (g != 1.0f) {
            f[0] *= g;
            f[1] *= g;
            g += (1.0f - g) * kReleasePerFrame;
            if (g > 0.9999f)
                g = 1.0f;
            ++limited;
        }
    }
    gain = g;
    if (limited != 0)
        s_limitedFrames.fetch_add(limited, std::memory_order_relaxed);
}

// Rounds half away from zero (whole values pass unchanged) and clamps.
QPLAT_MIX_HOT void ToPcm16(const float* acc, std::int16_t* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float v = std::min(std::max(acc[i], -32768.0f), 32767.0f);
        out[i] = static_cast<std::int16_t>(static_cast<int>(v + (v >= 0.0f ? 0.5f : -0.5f)));
    }
}

} // namespace

Voice::Voice(std::shared_ptr<Memory> memory, const WAVEFORMATEX& format, bool spatial)
    : memory(std::move(memory)), length(this->memory->size / format.nBlockAlign), step(StepFor(format)),
      run(PickRun(format, step != kOne)), spatial(spatial)
{
}

Voice::Voice(const Voice& original, const std::lock_guard<std::mutex>& mixLock)
    : memory(original.memory), length(original.length), step(original.step), run(original.run),
      spatial(original.spatial), gain(original.gain), mode(original.mode), position(original.position),
      minDistance(original.minDistance), maxDistance(original.maxDistance)
{
    (void)mixLock;
}

void Voice::Start(bool looping)
{
    const bool wasStopped = state == PlayState::Stopped;
    state = looping ? PlayState::Looping : PlayState::Once;
    if (wasStopped) {
        // Starting at a notified offset counts as reaching it.
        const std::uint64_t cur = pos >> 32;
        for (const Notify& n : notifies)
            if (n.kind == Notify::Kind::Offset && n.frame == cur)
                SetEvent(n.event);
    }
}

void Voice::Stop()
{
    if (Playing()) {
        state = PlayState::Stopped;
        FireStop();
    }
}

void Voice::MixInto(float* acc, std::size_t frames, const Mixer& mixer)
{
    if (!Playing())
        return;
    float gl = gain * mixer.masterGain;
    float gr = gl;
    if (spatial && mode != Mode3D::Disable)
        Spatialise(mixer, gl, gr);
    const bool silent = gl == 0.0f && gr == 0.0f;
    const void* data = memory->Data();
    std::size_t done = 0;
    while (done < frames && Playing()) {
        const std::uint64_t cur = pos >> 32;
        std::uint64_t target = length;
        for (const Notify& n : notifies)
            if (n.kind == Notify::Kind::Offset && n.frame > cur && n.frame < target)
                target = n.frame;
        const std::uint64_t need = ((target << 32) - pos + step - 1) / step;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(need, frames - done));
        if (silent)
            pos += count * step;
        else
            run(data, acc + 2 * done, count, pos, step, length, state == PlayState::Looping, gl, gr);
        done += count;
        const std::uint64_t now = pos >> 32;
        if (now < target)
            continue;
        FireRange(cur, std::min<std::uint64_t>(now, length - 1), false);
        if (now >= length) {
            if (state == PlayState::Looping) {
                pos %= (std::uint64_t(length) << 32);
                FireRange(0, pos >> 32, true);
            } else {
                state = PlayState::Stopped;
                pos = 0;
                FireStop();
            }
        }
    }
}

// Distance and direction from the listener. Attenuation follows the
// inverse-distance law from the minimum distance out to the maximum,
// as amplitude; a minimum distance of 0 means no attenuation at all.
void Voice::Spatialise(const Mixer& mixer, float& gl, float& gr) const
{
    Vec v = position;
    Vec right{1, 0, 0};
    if (mode == Mode3D::Normal) {
        v = {v.x - mixer.listener.x, v.y - mixer.listener.y, v.z - mixer.listener.z};
        right = Cross(mixer.top, mixer.front);
    }
    const float rl = std::sqrt(Dot(right, right));
    const float dist = std::sqrt(Dot(v, v));
    float att = 1.0f;
    if (minDistance > 0.0f && dist > minDistance)
        att = minDistance / std::min(dist, std::max(maxDistance, minDistance));
    float pan = 0.0f;
    if (dist > 0.0f && rl > 0.0f)
        pan = std::clamp(Dot(v, right) / (dist * rl), -1.0f, 1.0f);
    gl *= att * std::min(1.0f, 1.0f - pan);
    gr *= att * std::min(1.0f, 1.0f + pan);
}

// Signals the offsets in (lo, hi], or [lo, hi] when inclusive.
void Voice::FireRange(std::uint64_t lo, std::uint64_t hi, bool inclusive)
{
    for (const Notify& n : notifies)
        if (n.kind == Notify::Kind::Offset && (n.frame > lo || (inclusive && n.frame == lo)) && n.frame <= hi)
            SetEvent(n.event);
}

void Voice::FireStop()
{
    for (const Notify& n : notifies)
        if (n.kind == Notify::Kind::Stop)
            SetEvent(n.event);
}

void Mixer::Mix(std::int16_t* out, std::size_t frames)
{
    std::lock_guard lock(mix);
    while (frames > 0) {
        const std::size_t n = std::min(frames, kChunkFrames);
        std::fill(acc.begin(), acc.begin() + kOutputChannels * n, 0.0f);
        for (Voice* v : voices)
            v->MixInto(acc.data(), n, *this);
        Limit(acc.data(), n, limiterGain);
        ToPcm16(acc.data(), out, kOutputChannels * n);
        out += kOutputChannels * n;
        frames -= n;
    }
}

} // namespace qplat::dsound

namespace qplat {

std::uint64_t LimitedSoundFrames() { return dsound::s_limitedFrames.load(std::memory_order_relaxed); }

float VolumeToGain(LONG volume)
{
    if (volume <= DSBVOLUME_MIN)
        return 0.0f;
    if (volume >= DSBVOLUME_MAX)
        return 1.0f;
    return std::pow(10.0f, float(volume) / 2000.0f);
}

} // namespace qplat
