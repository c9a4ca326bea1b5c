/*
 * Implements the DirectSound interfaces with a software mixer. DirectSoundCreate8 makes a device
 * and a shared Core, then connects the Core to an SDL audio callback, a timed thread that discards
 * its output, or a sink that PullSoundSink drains. Secondary buffers register themselves with the
 * Core. Core::Mix asks them in turn to add their samples, resampled and scaled, to a float
 * accumulator, then converts the sum to 16-bit stereo. Core::mix guards the state that the mixer
 * and the interface methods share. Callers must set a cooperative level before creating buffers.
 */
#include "platform/dsound/DSound.h"

#include "platform/win32/ComObject.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Sync.h"

#include <SDL.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// Our own identifiers; nothing outside this process ever sees them.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDirectSound8 = {0x51E0A001, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const IID IID_IDirectSoundBuffer = {0x51E0A002, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
const IID IID_IDirectSoundBuffer8 = {0x51E0A003, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};
const IID IID_IDirectSound3DBuffer = {0x51E0A004, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}};
const IID IID_IDirectSound3DListener = {0x51E0A005, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}};
const IID IID_IDirectSoundNotify = {0x51E0A006, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06}};
const GUID DS3DALG_DEFAULT = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

using qplat::DsFailure;

// Counts secondary buffers, duplicates included; primary buffers don't take part.
std::atomic<int> g_liveBuffers{0};
std::atomic<qplat::SoundOutput> g_output{qplat::SoundOutput::Device};
// Zero-initialised, and zero is S_OK, so no call fails until InjectDirectSoundFailure stores a
// failing code.
std::array<std::atomic<HRESULT>, static_cast<std::size_t>(DsFailure::Count)> g_failures{};

HRESULT Injected(DsFailure call)
{
    // Callers act on the result just when FAILED says so, so a stored success code changes
    // nothing. Relaxed order is enough because no other data is published through these slots.
    return g_failures[static_cast<std::size_t>(call)].load(std::memory_order_relaxed);
}

// The value 1.0 in the 32.32 fixed-point format used for positions and steps: whole source frames
// in the high half, the fraction in the low half.
constexpr std::uint64_t kOne = std::uint64_t(1) << 32;
// The longest run mixed in one pass. It sizes Core::acc, so Core::Mix must not hand MixInto more
// frames than this.
constexpr std::size_t kChunkFrames = 1024;

bool ValidPcm(const WAVEFORMATEX* f)
{
    // Later code leans on these checks: byte offsets are divided by nBlockAlign, and PickRun and
    // Memory handle just these channel counts and sample sizes. Stereo 16-bit needs nBlockAlign =
    // 2 * 16 / 8 = 4.
    return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
           (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
           f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 && f->nSamplesPerSec >= DSBFREQUENCY_MIN &&
           f->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

struct Vec {
    float x, y, z;
};
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
bool Finite(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// A sound object: one reference count for all its interfaces, and the part
// of QueryInterface they share.
template <class... Interfaces>
class SoundObject : public qplat::ComObject<Interfaces...> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) final
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Find may fail after *out was cleared, so the caller sees null on failure. The reference
        // is added once the interface is known to exist.
        if (HRESULT hr = Find(iid, out); FAILED(hr))
            return hr;
        this->AddRef();
        return S_OK;
    }

protected:
    // Sets *out to the interface iid names, or fails and leaves it alone.
    virtual HRESULT Find(REFIID iid, void** out) = 0;
};

// What GetCaps reports of a buffer.
HRESULT FillBufferCaps(DSBCAPS* caps, DWORD flags, DWORD bytes)
{
    // A larger dwSize is accepted, but just the fields of DSBCAPS known here are filled in, and
    // dwSize is left as the caller set it.
    if (!caps || caps->dwSize < sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    caps->dwFlags = flags | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = bytes;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

// GetFormat of every buffer: as much of the format as `size` holds.
HRESULT CopyFormat(const WAVEFORMATEX& from, LPWAVEFORMATEX format, DWORD size, LPDWORD written)
{
    // With a null format the call is a size query and reports the full WAVEFORMATEX size.
    // Otherwise the copy is cut to the caller's size, and the reported count is what was really
    // copied.
    if (!format && !written)
        return DSERR_INVALIDPARAM;
    if (format)
        std::memcpy(format, &from, std::min<DWORD>(size, sizeof(WAVEFORMATEX)));
    if (written)
        *written = format ? std::min<DWORD>(size, sizeof(WAVEFORMATEX)) : DWORD(sizeof(WAVEFORMATEX));
    return DS_OK;
}

// The checks SetVolume makes on every buffer.
HRESULT CheckVolume(DWORD flags, LONG volume)
{
    // The missing control is reported before the range is looked at, so a buffer without volume
    // control gives the same error for good and bad values.
    if (!(flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

// A getter's usual path: refuse a null pointer, read under the mix lock.
template <class T>
HRESULT ReadLocked(std::mutex& mix, T* out, const T& value)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    // `value` is a reference to the live field, so it is read here, under the lock, and not when
    // the caller evaluates its arguments.
    std::lock_guard lock(mix);
    *out = value;
    return DS_OK;
}
// Positions are held as Vec but handed out as D3DVECTOR, so the members are copied one by one;
// otherwise this follows the template above.
HRESULT ReadLocked(std::mutex& mix, D3DVECTOR* out, const Vec& value)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(mix);
    *out = {value.x, value.y, value.z};
    return DS_OK;
}

// A setter's usual path: refuse an invalid value, store it under the mix lock.
template <class T>
HRESULT WriteLocked(std::mutex& mix, bool valid, T& field, const T& value)
{
    if (!valid)
        return DSERR_INVALIDPARAM;
    // The validity test was made on the caller's own arguments, so it needs no lock; the field is
    // touched just here.
    std::lock_guard lock(mix);
    field = value;
    return DS_OK;
}

class SecondaryBuffer;

// What the device, its primary buffer and its secondary buffers share. The
// mixing thread only ever takes `mix`.
struct Core {
    // Guards the members below except cooperativeLevel, which is atomic, as well as the changing
    // state of the secondary buffers. It isn't recursive: code that holds it must not call a
    // method that takes it.
    std::mutex mix;
    // Plain pointers that own nothing. Buffers add themselves on construction and remove
    // themselves in their destructor, both under `mix`.
    std::vector<SecondaryBuffer*> buffers;
    // The linear factor for masterVolume. PrimaryBuffer::SetVolume updates the two together so the
    // mixer needn't compute a power.
    float masterGain = 1.0f;
    LONG masterVolume = 0;
    // Reported by GetFormat and changed by SetFormat, but the mixer doesn't read it: output stays
    // 16-bit stereo at the mix rate. The default is consistent in itself: 22050 frames * 4 bytes =
    // 88200 bytes per second.
    WAVEFORMATEX primaryFormat{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    // Zero means no level has been set yet, and CreateSoundBuffer refuses until one is.
    std::atomic<DWORD> cooperativeLevel{0};
    Vec listener{0, 0, 0};
    Vec front{0, 0, 1};
    Vec top{0, 1, 0};
    // Interleaved stereo sums for one chunk, 2048 floats. It is allocated once with the Core, so
    // mixing doesn't allocate.
    std::vector<float> acc = std::vector<float>(kChunkFrames * 2);

    void Mix(std::int16_t* out, std::size_t frames);
};

// Guards g_sink. PullSoundSink holds it while Core::Mix takes `mix`, so code that already holds
// `mix` must not take this one.
std::mutex g_sinkMutex;
// A weak reference, so the sink doesn't keep a Core alive. Once the device and its buffers are
// gone, PullSoundSink finds nothing to mix.
std::weak_ptr<Core> g_sink;

// One position or stop event of a buffer. The handle is stored as given and signalled later, so it
// has to stay open for as long as it is listed.
struct Notify {
    std::uint64_t frame; // unused for stop notifications
    bool stop;
    HANDLE event;
};

// The mixer's hot loops are worth GCC's full vectoriser.
#if defined(__GNUC__) && !defined(__clang__)
#define QPLAT_MIX_HOT __attribute__((optimize("O3")))
#else
#define QPLAT_MIX_HOT
#endif

// A buffer's memory, shared by its duplicates: the bytes as written, and
// the same samples as floats in 16-bit units, which the mixer reads. Both
// change only under the core's mix lock.
struct Memory {
    // Silence is 128 in unsigned 8-bit and 0 in 16-bit. Both decode to 0.0, so the two arrays
    // agree from the start. The samples initialiser uses bytesPerSample, which must therefore stay
    // declared before it.
    Memory(std::size_t size, int bitsPerSample)
        : bytes(size, bitsPerSample == 8 ? std::uint8_t(128) : std::uint8_t(0)), bytesPerSample(bitsPerSample / 8),
          samples(size / std::size_t(bytesPerSample), 0.0f)
    {
    }

    // Converts the samples that the byte range [offset, offset + n) touches.
    QPLAT_MIX_HOT void Decode(std::size_t offset, std::size_t n)
    {
        if (n == 0)
            return;
        // The range is widened to whole samples. For 16-bit data, offset 3 with n = 2 gives first
        // = 1 and last = 3, so samples 1 and 2 are redone. The cap keeps a trailing odd byte,
        // which has no sample, from being read.
        const std::size_t first = offset / bytesPerSample;
        const std::size_t last = std::min(samples.size(), (offset + n + bytesPerSample - 1) / bytesPerSample);
        if (bytesPerSample == 2) {
            const std::uint8_t* src = bytes.data();
            for (std::size_t i = first; i < last; ++i) {
                std::int16_t v;
                // The copy avoids reading an int16_t through a pointer to bytes.
                std::memcpy(&v, src + 2 * i, 2);
                samples[i] = float(v);
            }
        } else {
            // Centres unsigned 8-bit data and scales it to 16-bit units: 0 becomes -32768, 128
            // becomes 0 and 255 becomes 32512.
            for (std::size_t i = first; i < last; ++i)
                samples[i] = float((int(bytes[i]) - 128) * 256);
        }
    }

    std::vector<std::uint8_t> bytes;
    const int bytesPerSample;
    std::vector<float> samples;
};

// Mixes `count` output frames of one source into acc, advancing pos (32.32
// source frames). The caller guarantees the integer position stays below
// `total` for every frame mixed.
template <int Ch, bool Resample>
QPLAT_MIX_HOT void Run(const float* data, float* acc, std::size_t count, std::uint64_t& pos, std::uint64_t step,
                       std::uint64_t total, bool looping, float gl, float gr)
{
    if constexpr (!Resample) {
        // One source frame per output frame: a straight, vectorisable loop.
        const float* src = data + (pos >> 32) * Ch;
        for (std::size_t i = 0; i < count; ++i) {
            const float l = src[i * Ch];
            const float r = Ch == 2 ? src[i * Ch + 1] : l;
            acc[2 * i] += l * gl;
            acc[2 * i + 1] += r * gr;
        }
        // At equal rates the step is exactly one frame, and positions are set in whole frames, so
        // the fraction stays zero and no interpolation is needed.
        pos += std::uint64_t(count) << 32;
        (void)step;
        (void)total;
        (void)looping;
    } else {
        std::uint64_t p = pos;
        // Frames whose next source frame lies inside the buffer need no test.
        const std::uint64_t lastStart = (total - 1) << 32;
        // Counts the output frames that start before the last source frame, rounding up. With
        // total = 4, p = 0 and a step of 0.5, that is 3.0 / 0.5 = 6 frames, at 0 to 2.5. If p is
        // already on the last frame the count stays 0.
        std::size_t plain = 0;
        if (p < lastStart)
            plain = static_cast<std::size_t>(std::min<std::uint64_t>(count, (lastStart - p + step - 1) / step));
        // Interpolates linearly between two source frames. It reads the current p by reference, so
        // callers must advance p after the call, not before.
        auto mixOne = [&](std::size_t i, std::uint64_t idx, std::uint64_t nextIdx) {
            const float* f = data + idx * Ch;
            const float* g = data + nextIdx * Ch;
            // Through a signed 32-bit value: one instruction to convert.
            const float t = float(static_cast<std::int32_t>((p >> 1) & 0x7FFFFFFFu)) * (1.0f / 2147483648.0f);
            float l = f[0];
            // For mono, r must copy l before the blend below changes l; both channels are then
            // blended from the same two samples.
            float r = Ch == 2 ? f[1] : l;
            const float l2 = g[0];
            const float r2 = Ch == 2 ? g[1] : l2;
            l += (l2 - l) * t;
            r += (r2 - r) * t;
            acc[2 * i] += l * gl;
            acc[2 * i + 1] += r * gr;
        };
        std::size_t i = 0;
#if defined(__SSE2__)
        // Mono alone qualifies, because the two neighbouring frames are then adjacent floats, f[0]
        // and f[1].
        if constexpr (Ch == 1) {
            // Four frames at a time: the same arithmetic per lane as below,
            // so the result is the same to the bit.
            const __m128 vgl = _mm_set1_ps(gl), vgr = _mm_set1_ps(gr);
            const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
            // Limited to `plain`, so that f[1] stays inside the buffer for all four lanes. Up to
            // three leftover frames go to the scalar loop.
            for (; i + 4 <= plain; i += 4) {
                const std::uint64_t p0 = p, p1 = p + step, p2 = p + 2 * step, p3 = p + 3 * step;
                const float* f0 = data + (p0 >> 32);
                const float* f1 = data + (p1 >> 32);
                const float* f2 = data + (p2 >> 32);
                const float* f3 = data + (p3 >> 32);
                // _mm_set_ps takes the highest lane first, so the earliest frame ends up in lane
                // 0, matching the output order.
                const __m128 a = _mm_set_ps(f3[0], f2[0], f1[0], f0[0]);
                const __m128 b = _mm_set_ps(f3[1], f2[1], f1[1], f0[1]);
                // Dropping the lowest fraction bit leaves 31 bits, which fit the signed conversion
                // below. A fraction of one half becomes 0x40000000, and scaled by 1 / 2^31 gives
                // 0.5.
                const __m128i fr = _mm_set_epi32(static_cast<int>((p3 >> 1) & 0x7FFFFFFFu),
                                                 static_cast<int>((p2 >> 1) & 0x7FFFFFFFu),
                                                 static_cast<int>((p1 >> 1) & 0x7FFFFFFFu),
                                                 static_cast<int>((p0 >> 1) & 0x7FFFFFFFu));
                const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(fr), scale);
                const __m128 v = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t));
                const __m128 l = _mm_mul_ps(v, vgl), r = _mm_mul_ps(v, vgr);
                float* out = acc + 2 * i;
                // The unpacks interleave left and right: the low half gives l0 r0 l1 r1, the high
                // half l2 r2 l3 r3, the layout of acc.
                _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(l, r)));
                _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_unpackhi_ps(l, r)));
                p += 4 * step;
            }
        }
#endif
        // Takes the rest of the plain frames: what the four-wide loop left over, or the whole
        // range for stereo and for builds without SSE2.
        for (; i < plain; ++i) {
            const std::uint64_t idx = p >> 32;
            mixOne(i, idx, idx + 1);
            p += step;
        }
        for (; i < count; ++i) {
            const std::uint64_t idx = p >> 32;
            // On the last source frame the neighbour is frame 0 when looping, which joins end and
            // start smoothly. Otherwise it is the same frame, so the sound holds its last value
            // instead of reading past the end.
            mixOne(i, idx, idx + 1 < total ? idx + 1 : (looping ? 0 : idx));
            p += step;
        }
        pos = p;
    }
}

using RunFn = void (*)(const float*, float*, std::size_t, std::uint64_t&, std::uint64_t, std::uint64_t, bool, float,
                       float);

// Resolved once for each buffer, since channel count and step don't change after construction.
// Values other than 1 are treated as stereo, which ValidPcm makes true.
RunFn PickRun(int ch, bool resample)
{
    if (ch == 1)
        return resample ? Run<1, true> : Run<1, false>;
    return resample ? Run<2, true> : Run<2, false>;
}

class SecondaryBuffer final : public SoundObject<IDirectSoundBuffer8, IDirectSound3DBuffer, IDirectSoundNotify> {
public:
    SecondaryBuffer(std::shared_ptr<Core> core, std::shared_ptr<Memory> data,
                    const WAVEFORMATEX& fmt, DWORD flags)
        : m_core(std::move(core)), m_data(std::move(data)), m_fmt(fmt), m_flags(flags),
          m_bytes(static_cast<DWORD>(m_data->bytes.size())), m_frames(m_bytes / fmt.nBlockAlign),
          m_step((std::uint64_t(fmt.nSamplesPerSec) << 32) / qplat::kMixRate),
          m_run(PickRun(fmt.nChannels, m_step != kOne))
    {
        // The initialisers above read m_data, not the moved-from parameter, and m_bytes, m_frames,
        // m_step and m_run build on earlier members, so their declaration order matters. A source
        // at half the mix rate gets a step of 0x80000000, half a frame.
        g_liveBuffers.fetch_add(1);
        // The mixing thread may be walking the list, so the buffer joins it under the lock.
        std::lock_guard lock(m_core->mix);
        m_core->buffers.push_back(this);
    }

    // A duplicate: the same memory and format, its own cursor and state.
    SecondaryBuffer(const SecondaryBuffer& o, std::lock_guard<std::mutex>&)
        : m_core(o.m_core), m_data(o.m_data), m_fmt(o.m_fmt), m_flags(o.m_flags), m_bytes(o.m_bytes),
          m_frames(o.m_frames), m_step(o.m_step), m_run(o.m_run), m_volume(o.m_volume), m_gain(o.m_gain),
          m_mode(o.m_mode), m_position(o.m_position), m_minDistance(o.m_minDistance),
          m_maxDistance(o.m_maxDistance)
    {
        // The unused lock_guard parameter shows that the caller already holds `mix`; taking it
        // again here would deadlock. Members not copied keep their defaults, so a duplicate starts
        // stopped at frame 0, with no notifications and no lock outstanding.
        g_liveBuffers.fetch_add(1);
        m_core->buffers.push_back(this);
    }

    ~SecondaryBuffer() override
    {
        {
            // Waits for a running mix pass to end. Once the pointer is out of the list, no later
            // pass can reach this object.
            std::lock_guard lock(m_core->mix);
            auto& v = m_core->buffers;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
        }
        g_liveBuffers.fetch_sub(1);
    }

    SecondaryBuffer* Duplicate()
    {
        // Held across the copy, so the source's volume, mode and distances are read as one
        // consistent set. Allocation failure shows up as null from the nothrow new or as bad_alloc
        // from growing the list, and the caller handles both.
        std::lock_guard lock(m_core->mix);
        return new (std::nothrow) SecondaryBuffer(*this, lock);
    }

    const std::shared_ptr<Core>& GetCore() const { return m_core; }

    // IDirectSoundBuffer
    HRESULT GetCaps(DSBCAPS* caps) override { return FillBufferCaps(caps, m_flags, m_bytes); }
    HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        // One lock covers both cursors, so the pair describes the same moment.
        std::lock_guard lock(m_core->mix);
        if (play)
            *play = PlayCursor();
        if (write)
            *write = WriteCursor();
        return DS_OK;
    }
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override
    {
        return CopyFormat(m_fmt, format, size, written);
    }
    HRESULT GetVolume(LONG* volume) override
    {
        if (!volume)
            return DSERR_INVALIDPARAM;
        if (!(m_flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        return ReadLocked(m_core->mix, volume, m_volume);
    }
    HRESULT GetStatus(LPDWORD status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_core->mix);
        *status = (m_playing ? DSBSTATUS_PLAYING : 0) | (m_playing && m_looping ? DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2, LPDWORD bytes2,
                 DWORD flags) override
    {
        if (!ptr1 || !bytes1)
            return DSERR_INVALIDPARAM;
        if (HRESULT hr = Injected(DsFailure::Lock); FAILED(hr))
            return hr;
        std::lock_guard lock(m_core->mix);
        // There is a single scratch copy, and resizing it could invalidate pointers already handed
        // out, so a second Lock is refused until Unlock succeeds.
        if (m_locked)
            return DSERR_INVALIDCALL;
        // The flags replace the caller's offset and length before the range check, so values
        // passed alongside them are ignored.
        if (flags & DSBLOCK_FROMWRITECURSOR)
            offset = WriteCursor();
        if (flags & DSBLOCK_ENTIREBUFFER)
            bytes = m_bytes;
        if (offset >= m_bytes || bytes == 0 || bytes > m_bytes)
            return DSERR_INVALIDPARAM;
        // A range past the end wraps to the start. In a 1000-byte buffer, offset 900 with 300
        // bytes gives first = 100 and second = 200. A caller who passes no ptr2 gets just the
        // first 100.
        DWORD first = std::min(bytes, m_bytes - offset);
        DWORD second = bytes - first;
        if (!ptr2)
            second = 0;
        // The caller writes into a private copy; Unlock commits it under the
        // mixer's lock, so the mixer never reads memory being written.
        try {
            m_scratch.resize(std::size_t(first) + second);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        // The present contents are copied in, so bytes the caller leaves alone are written back
        // unchanged by Unlock. The lock state is set after the allocation succeeded; a failed one
        // leaves the buffer unlocked.
        std::memcpy(m_scratch.data(), m_data->bytes.data() + offset, first);
        if (second)
            std::memcpy(m_scratch.data() + first, m_data->bytes.data(), second);
        m_locked = true;
        m_lockOffset = offset;
        m_lockFirst = first;
        m_lockSecond = second;
        *ptr1 = m_scratch.data();
        *bytes1 = first;
        if (ptr2)
            *ptr2 = second ? m_scratch.data() + first : nullptr;
        if (bytes2)
            *bytes2 = second;
        return DS_OK;
    }
    HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) override
    {
        std::lock_guard lock(m_core->mix);
        // The pointers must be the ones Lock returned, while the counts may be smaller; bytes
        // beyond them aren't committed. A refused call leaves the buffer locked, so the caller can
        // try again.
        if (!m_locked || ptr1 != m_scratch.data() || bytes1 > m_lockFirst ||
            (ptr2 && (ptr2 != m_scratch.data() + m_lockFirst || bytes2 > m_lockSecond)))
            return DSERR_INVALIDPARAM;
        std::memcpy(m_data->bytes.data() + m_lockOffset, m_scratch.data(), bytes1);
        // The mixer reads the float samples, not the bytes, so the changed range has to be decoded
        // before the lock is released.
        m_data->Decode(m_lockOffset, bytes1);
        // The second part is the wrapped one, so it goes to the start of the buffer. It is skipped
        // when the caller passes no pointer or a zero count for it.
        if (ptr2 && bytes2) {
            std::memcpy(m_data->bytes.data(), m_scratch.data() + m_lockFirst, bytes2);
            m_data->Decode(0, bytes2);
        }
        m_locked = false;
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        std::lock_guard lock(m_core->mix);
        // Calling Play on a playing buffer changes just the looping flag. On a stopped one,
        // playback resumes at m_pos, which Stop leaves in place.
        m_looping = (flags & DSBPLAY_LOOPING) != 0;
        if (!m_playing) {
            m_playing = true;
            // Starting at a notified offset counts as reaching it.
            const std::uint64_t cur = m_pos >> 32;
            // MixInto signals offsets strictly after the current frame, so the starting frame
            // itself has to be signalled here.
            for (const Notify& n : m_notifies)
                if (!n.stop && n.frame == cur)
                    SetEvent(n.event);
        }
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override
    {
        // The byte position is rounded down to a whole frame: 7 with 4-byte frames selects frame
        // 1. The fields used are const, so the check needs no lock.
        if (position / m_fmt.nBlockAlign >= m_frames)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_core->mix);
        m_pos = std::uint64_t(position / m_fmt.nBlockAlign) << 32;
        return DS_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override
    {
        if (HRESULT hr = CheckVolume(m_flags, volume); FAILED(hr))
            return hr;
        // Computed before the lock is taken, which keeps the power function out of the time the
        // mixer may have to wait.
        const float gain = qplat::VolumeToGain(volume);
        std::lock_guard lock(m_core->mix);
        m_volume = volume;
        m_gain = gain;
        return DS_OK;
    }
    HRESULT Stop() override
    {
        std::lock_guard lock(m_core->mix);
        // Stop events fire on the change from playing to stopped, so stopping an idle buffer
        // signals nothing.
        if (m_playing) {
            m_playing = false;
            FireStop();
        }
        return DS_OK;
    }
    // Buffer memory is ordinary process memory and isn't lost, so there is nothing to restore.
    HRESULT Restore() override { return DS_OK; }

    // IDirectSound3DBuffer
    HRESULT GetMode(LPDWORD mode) override { return ReadLocked(m_core->mix, mode, m_mode); }
    HRESULT GetPosition(D3DVECTOR* position) override { return ReadLocked(m_core->mix, position, m_position); }
    HRESULT GetMinDistance(float* d) override { return ReadLocked(m_core->mix, d, m_minDistance); }
    HRESULT GetMaxDistance(float* d) override { return ReadLocked(m_core->mix, d, m_maxDistance); }
    HRESULT SetMode(DWORD mode, DWORD) override
    {
        return WriteLocked(m_core->mix, mode <= DS3DMODE_DISABLE, m_mode, mode);
    }
    HRESULT SetPosition(float x, float y, float z, DWORD) override
    {
        return WriteLocked(m_core->mix, Finite(x, y, z), m_position, Vec{x, y, z});
    }
    HRESULT SetMinDistance(float d, DWORD) override
    {
        // Zero is allowed and turns attenuation off in Spatialise.
        return WriteLocked(m_core->mix, d >= 0.0f && std::isfinite(d), m_minDistance, d);
    }
    // The comparison is false for NaN, so that is refused too. Infinity passes and means
    // attenuation has no outer limit.
    HRESULT SetMaxDistance(float d, DWORD) override { return WriteLocked(m_core->mix, d > 0.0f, m_maxDistance, d); }
    HRESULT SetVelocity(float x, float y, float z, DWORD) override
    {
        if (!Finite(x, y, z))
            return DSERR_INVALIDPARAM;
        // Kept for the interface's sake: the mixer applies no Doppler shift.
        return DS_OK;
    }

    // IDirectSoundNotify
    HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override
    {
        if (count > 0 && !positions)
            return DSERR_INVALIDPARAM;
        // The new list is built in full before it replaces the old one, so a bad entry leaves the
        // existing notifications in place. A count of zero clears them.
        std::vector<Notify> list;
        for (DWORD i = 0; i < count; ++i) {
            const DSBPOSITIONNOTIFY& p = positions[i];
            if (!p.hEventNotify)
                return DSERR_INVALIDPARAM;
            // The stop marker has to be recognised before the range test, which would refuse it as
            // an offset. Ordinary offsets round down to a frame: byte 10 with 4-byte frames is
            // frame 2.
            if (p.dwOffset == DSBPN_OFFSETSTOP)
                list.push_back({0, true, p.hEventNotify});
            else if (p.dwOffset < m_bytes)
                list.push_back({p.dwOffset / m_fmt.nBlockAlign, false, p.hEventNotify});
            else
                return DSERR_INVALIDPARAM;
        }
        std::lock_guard lock(m_core->mix);
        // Replacing the list is refused during playback, so the offsets stay the same while a
        // sound runs.
        if (m_playing)
            return DSERR_INVALIDCALL;
        m_notifies = std::move(list);
        return DS_OK;
    }

    // Under the core's mix lock.
    void MixInto(float* acc, std::size_t frames, const Core& core)
    {
        if (!m_playing)
            return;
        float gl = m_gain * core.masterGain;
        float gr = gl;
        if ((m_flags & DSBCAPS_CTRL3D) && m_mode != DS3DMODE_DISABLE)
            Spatialise(core, gl, gr);
        // A silent buffer skips the sample loop but still advances, so its cursor, notifications
        // and end come at the same times as if it were heard.
        const bool silent = gl == 0.0f && gr == 0.0f;
        const float* data = m_data->samples.data();
        std::size_t done = 0;
        // Each round runs to the nearest notified offset, the end of the buffer or the end of the
        // chunk. The loop also ends when a one-shot sound finishes, leaving the rest of acc as the
        // other buffers made it.
        while (done < frames && m_playing) {
            const std::uint64_t cur = m_pos >> 32;
            std::uint64_t target = m_frames;
            for (const Notify& n : m_notifies)
                if (!n.stop && n.frame > cur && n.frame < target)
                    target = n.frame;
            // Output frames needed to reach the target, rounded up. From 0 to frame 10 at a step
            // of 1.5 takes 7; the last one starts at 9.0 and leaves the position at 10.5. Every
            // frame mixed thus starts below the target, as Run requires.
            const std::uint64_t need = ((target << 32) - m_pos + m_step - 1) / m_step;
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(need, frames - done));
            if (silent)
                m_pos += count * m_step;
            else
                m_run(data, acc + 2 * done, count, m_pos, m_step, m_frames, m_looping, gl, gr);
            done += count;
            const std::uint64_t now = m_pos >> 32;
            // The chunk ran out before the target, so no notified offset was crossed.
            if (now < target)
                continue;
            // A step above one can jump over several offsets, so the whole range is signalled and
            // not just the target. The cap stops at the last frame; what lies beyond the wrap is
            // signalled below.
            FireRange(cur, std::min<std::uint64_t>(now, m_frames - 1), false);
            if (now >= m_frames) {
                if (m_looping) {
                    // The remainder keeps the overshoot, fraction included, so the loop doesn't
                    // drift. It also copes with a step longer than the whole buffer.
                    m_pos %= (std::uint64_t(m_frames) << 32);
                    // Inclusive, because wrapping reaches frame 0 itself.
                    FireRange(0, m_pos >> 32, true);
                } else {
                    // Rewinding lets the next Play start from the beginning, unlike Stop, which
                    // keeps the position.
                    m_playing = false;
                    m_pos = 0;
                    FireStop();
                }
            }
        }
    }

private:
    HRESULT Find(REFIID iid, void** out) override
    {
        // Several bases lead to IUnknown, so it is answered through the same base as the buffer
        // interfaces, giving the object one identity. The 3-D and notify interfaces exist just
        // when the creation flags asked for them.
        if (iid == IID_IDirectSoundBuffer8) {
            if (HRESULT hr = Injected(DsFailure::QueryBuffer8); FAILED(hr))
                return hr;
            *out = static_cast<IDirectSoundBuffer8*>(this);
        } else if (iid == IID_IUnknown || iid == IID_IDirectSoundBuffer) {
            *out = static_cast<IDirectSoundBuffer8*>(this);
        } else if (iid == IID_IDirectSound3DBuffer && (m_flags & DSBCAPS_CTRL3D)) {
            *out = static_cast<IDirectSound3DBuffer*>(this);
        } else if (iid == IID_IDirectSoundNotify && (m_flags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
            *out = static_cast<IDirectSoundNotify*>(this);
        } else {
            return E_NOINTERFACE;
        }
        return S_OK;
    }

    // Under the mix lock. The mixer reads ahead by at most one chunk; the
    // write cursor calls it 10 ms.
    DWORD PlayCursor() const { return static_cast<DWORD>((m_pos >> 32) * m_fmt.nBlockAlign); }
    DWORD WriteCursor() const
    {
        // At 22050 Hz stereo 16-bit the lead is 220 frames * 4 bytes = 880 bytes, wrapped at the
        // end of the buffer. When stopped, both cursors coincide.
        const DWORD p = PlayCursor();
        const std::uint64_t lead = std::uint64_t(m_fmt.nSamplesPerSec / 100) * m_fmt.nBlockAlign;
        return m_playing ? static_cast<DWORD>((p + lead) % m_bytes) : p;
    }

    // Distance and direction from the listener. Attenuation follows the
    // inverse-distance law from the minimum distance out to the maximum,
    // as amplitude; a minimum distance of 0 means no attenuation at all.
    void Spatialise(const Core& core, float& gl, float& gr) const
    {
        // Outside normal mode the position is taken as relative to the listener already, with
        // right along +x. In normal mode the listener's position is subtracted and right comes
        // from the orientation; the defaults also give Cross({0,1,0}, {0,0,1}) = {1,0,0}.
        Vec v = m_position;
        Vec right{1, 0, 0};
        if (m_mode == DS3DMODE_NORMAL) {
            v = {v.x - core.listener.x, v.y - core.listener.y, v.z - core.listener.z};
            right = Cross(core.top, core.front);
        }
        const float rl = std::sqrt(Dot(right, right));
        const float dist = std::sqrt(Dot(v, v));
        // With a minimum distance of 1, a source at 4 plays at 1/4. Beyond the maximum the factor
        // stops falling. Should the maximum be below the minimum, the inner max makes the factor
        // 1.
        float att = 1.0f;
        if (m_minDistance > 0.0f && dist > m_minDistance)
            att = m_minDistance / std::min(dist, std::max(m_maxDistance, m_minDistance));
        // The cosine of the angle to the right. `right` need not have unit length, so it is
        // divided out. A source exactly at the listener has no direction and stays centred.
        float pan = 0.0f;
        if (dist > 0.0f && rl > 0.0f)
            pan = std::clamp(Dot(v, right) / (dist * rl), -1.0f, 1.0f);
        // Panning lowers the far side and leaves the near side whole: pan = 0.5 gives left 0.5 and
        // right 1, before attenuation.
        gl *= att * std::min(1.0f, 1.0f - pan);
        gr *= att * std::min(1.0f, 1.0f + pan);
    }

    // Signals the offsets in (lo, hi], or [lo, hi] when inclusive.
    void FireRange(std::uint64_t lo, std::uint64_t hi, bool inclusive)
    {
        for (const Notify& n : m_notifies)
            if (!n.stop && (n.frame > lo || (inclusive && n.frame == lo)) && n.frame <= hi)
                SetEvent(n.event);
    }
    void FireStop()
    {
        for (const Notify& n : m_notifies)
            if (n.stop)
                SetEvent(n.event);
    }

    // Shared ownership keeps the Core and its mutex alive for buffers that outlast the device. The
    // const members here can be read without the lock.
    const std::shared_ptr<Core> m_core;
    const std::shared_ptr<Memory> m_data;
    const WAVEFORMATEX m_fmt;
    const DWORD m_flags;
    const DWORD m_bytes;
    const std::uint64_t m_frames;
    const std::uint64_t m_step;
    const RunFn m_run;

    // Under m_core->mix.
    bool m_playing = false;
    bool m_looping = false;
    // Play position in 32.32 source frames. Between mix passes its whole part stays below
    // m_frames; MixInto wraps or rewinds it before returning.
    std::uint64_t m_pos = 0;
    LONG m_volume = 0;
    float m_gain = 1.0f;
    DWORD m_mode = DS3DMODE_NORMAL;
    Vec m_position{0, 0, 0};
    float m_minDistance = DS3D_DEFAULTMINDISTANCE;
    float m_maxDistance = DS3D_DEFAULTMAXDISTANCE;
    std::vector<Notify> m_notifies;
    bool m_locked = false;
    DWORD m_lockOffset = 0;
    DWORD m_lockFirst = 0;
    DWORD m_lockSecond = 0;
    std::vector<std::uint8_t> m_scratch; // written by the locking caller only
};

// Rounds half away from zero (whole values pass unchanged) and clamps.
QPLAT_MIX_HOT void ToPcm16(const float* acc, std::int16_t* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Clamping comes first so the conversion to int stays in range. 32767.0 + 0.5 truncates to
        // 32767, 2.5 gives 3 and -2.5 gives -3.
        const float v = std::min(std::max(acc[i], -32768.0f), 32767.0f);
        out[i] = static_cast<std::int16_t>(static_cast<int>(v + (v >= 0.0f ? 0.5f : -0.5f)));
    }
}

void Core::Mix(std::int16_t* out, std::size_t frames)
{
    // Held for the whole request, so changes made through the interfaces take effect between calls
    // to Mix, not between chunks of one call.
    std::lock_guard lock(mix);
    while (frames > 0) {
        const std::size_t n = std::min(frames, kChunkFrames);
        // The buffers add to acc, so it must start at zero. With no buffer playing the output is
        // silence. Sums may pass the 16-bit range here, because clamping waits until the last
        // buffer has been added.
        std::fill(acc.begin(), acc.begin() + 2 * n, 0.0f);
        for (SecondaryBuffer* b : buffers)
            b->MixInto(acc.data(), n, *this);
        ToPcm16(acc.data(), out, 2 * n);
        out += 2 * n;
        frames -= n;
    }
}

// The primary buffer: the output's format and master volume, and the listener.
class PrimaryBuffer final : public SoundObject<IDirectSoundBuffer, IDirectSound3DListener> {
public:
    PrimaryBuffer(std::shared_ptr<Core> core, DWORD flags) : m_core(std::move(core)), m_flags(flags) {}

    // The reported size is one mixing chunk of 16-bit stereo: 1024 frames * 4 bytes = 4096.
    HRESULT GetCaps(DSBCAPS* caps) override { return FillBufferCaps(caps, m_flags, kChunkFrames * 4); }
    HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        if (play)
            *play = 0;
        if (write)
            *write = 0;
        return DS_OK;
    }
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override
    {
        std::lock_guard lock(m_core->mix);
        return CopyFormat(m_core->primaryFormat, format, size, written);
    }
    HRESULT GetVolume(LONG* volume) override { return ReadLocked(m_core->mix, volume, m_core->masterVolume); }
    HRESULT GetStatus(LPDWORD status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    HRESULT Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        // The mixer runs whether or not Play is called, so this checks the looping flag and
        // changes nothing.
        return (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override
    {
        if (HRESULT hr = Injected(DsFailure::PrimaryFormat); FAILED(hr))
            return hr;
        // The level is checked before the format, so a caller without priority gets that error
        // even for a bad format.
        if (m_core->cooperativeLevel.load() < DSSCL_PRIORITY)
            return DSERR_PRIOLEVELNEEDED;
        if (!ValidPcm(format))
            return DSERR_BADFORMAT;
        std::lock_guard lock(m_core->mix);
        m_core->primaryFormat = *format;
        m_core->primaryFormat.cbSize = 0;
        return DS_OK;
    }
    HRESULT SetVolume(LONG volume) override
    {
        if (HRESULT hr = CheckVolume(m_flags, volume); FAILED(hr))
            return hr;
        std::lock_guard lock(m_core->mix);
        m_core->masterVolume = volume;
        m_core->masterGain = qplat::VolumeToGain(volume);
        return DS_OK;
    }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return DS_OK; }

    // IDirectSound3DListener
    HRESULT GetPosition(D3DVECTOR* position) override
    {
        return ReadLocked(m_core->mix, position, m_core->listener);
    }
    HRESULT SetPosition(float x, float y, float z, DWORD) override
    {
        return WriteLocked(m_core->mix, Finite(x, y, z), m_core->listener, Vec{x, y, z});
    }
    HRESULT SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, DWORD) override
    {
        const Vec f{fx, fy, fz}, t{tx, ty, tz};
        // The cross product is zero when the vectors are parallel or one is zero, which would
        // leave no right-hand direction. The negated test also refuses NaN. The vectors are stored
        // as given, since Spatialise divides by the length.
        const Vec r = Cross(t, f);
        if (!(Dot(r, r) > 0.0f) || !std::isfinite(Dot(r, r)))
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_core->mix);
        m_core->front = f;
        m_core->top = t;
        return DS_OK;
    }
    // The setters ignore their apply argument and take effect at once, so there is nothing left to
    // commit.
    HRESULT CommitDeferredSettings() override { return DS_OK; }

private:
    ~PrimaryBuffer() override = default;

    HRESULT Find(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDirectSoundBuffer)
            *out = static_cast<IDirectSoundBuffer*>(this);
        else if (iid == IID_IDirectSound3DListener && (m_flags & DSBCAPS_CTRL3D)) {
            if (HRESULT hr = Injected(DsFailure::Listener); FAILED(hr))
                return hr;
            *out = static_cast<IDirectSound3DListener*>(this);
        } else
            return E_NOINTERFACE;
        return S_OK;
    }

    const std::shared_ptr<Core> m_core;
    const DWORD m_flags;
};

class DirectSound final : public SoundObject<IDirectSound8> {
public:
    explicit DirectSound(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

    // Mixes in real time into nothing, on a thread of its own: for running
    // the game where no audio device exists.
    void StartNullOutput()
    {
        // The thread shares ownership of the Core but holds a plain `this` for the stop flag; the
        // destructor joins it before the object goes away.
        m_null = std::thread([core = m_core, this] {
            std::vector<std::int16_t> scratch(441 * 2);
            auto next = std::chrono::steady_clock::now();
            while (!m_stopNull.load()) {
                core->Mix(scratch.data(), 441);
                // The deadline advances from the previous one and not from the present time, so
                // small delays don't add up: 441 frames go out for each 10 ms on average.
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
    }

    // Starts the device's output; false when no device can play.
    bool OpenDevice()
    {
        if (!qplat::AcquireSdl(SDL_INIT_AUDIO))
            return false;
        // Recorded at once, so that the destructor gives SDL back even when a later step here
        // returns false.
        m_sdl = true;
        const char* driver = SDL_GetCurrentAudioDriver();
        // The dummy and disk drivers play to nothing a person can hear.
        if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0)
            return false;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(qplat::kMixRate);
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &DirectSound::Callback;
        // SDL gets a plain pointer. It stays valid because the destructor closes the device while
        // m_core still holds the Core.
        want.userdata = m_core.get();
        SDL_AudioSpec have{};
        // With no changes allowed, SDL converts to the device's own format, so Callback can count
        // on 16-bit stereo at the mix rate.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0)
            return false;
        // SDL opens devices paused; the callback starts running from here.
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, IUnknown* outer) override
    {
        if (!out)
            return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (!desc || (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != DSBUFFERDESC_SIZE32) || outer)
            return DSERR_INVALIDPARAM;
        if (m_core->cooperativeLevel.load() == 0)
            return DSERR_UNINITIALIZED;
        // A primary buffer takes its size and format from the Core, so a description that gives
        // either one is refused.
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (HRESULT hr = Injected(DsFailure::PrimaryBuffer); FAILED(hr))
                return hr;
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat)
                return DSERR_INVALIDPARAM;
            auto* p = new (std::nothrow) PrimaryBuffer(m_core, desc->dwFlags);
            if (!p)
                return DSERR_OUTOFMEMORY;
            *out = p;
            return DS_OK;
        }
        if (HRESULT hr = Injected(DsFailure::SecondaryBuffer); FAILED(hr))
            return hr;
        const WAVEFORMATEX* f = desc->lpwfxFormat;
        if (!f)
            return DSERR_INVALIDPARAM;
        if (!ValidPcm(f))
            return DSERR_BADFORMAT;
        // At least one whole frame is required: the mixer relies on a nonzero frame count for its
        // loop arithmetic.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes < f->nBlockAlign)
            return DSERR_INVALIDPARAM;
        // 3-D sources are mono.
        if ((desc->dwFlags & DSBCAPS_CTRL3D) && f->nChannels != 1)
            return DSERR_INVALIDPARAM;
        WAVEFORMATEX fmt = *f;
        fmt.cbSize = 0;
        SecondaryBuffer* b = nullptr;
        // Covers both sample arrays, the object and the growth of the Core's list. *out is still
        // null if one of them fails.
        try {
            // New buffers hold silence.
            auto data = std::make_shared<Memory>(desc->dwBufferBytes, fmt.wBitsPerSample);
            b = new SecondaryBuffer(m_core, std::move(data), fmt, desc->dwFlags);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        *out = static_cast<IDirectSoundBuffer8*>(b);
        return DS_OK;
    }
    HRESULT GetCaps(DSCAPS* caps) override
    {
        if (HRESULT hr = Injected(DsFailure::Caps); FAILED(hr))
            return hr;
        if (!caps || caps->dwSize != sizeof(DSCAPS))
            return DSERR_INVALIDPARAM;
        // Clears what follows dwSize, so the caller's size field survives and capabilities not set
        // below read as zero.
        std::memset(reinterpret_cast<char*>(caps) + sizeof(DWORD), 0, sizeof(DSCAPS) - sizeof(DWORD));
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                        DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        caps->dwPrimaryBuffers = 1;
        return DS_OK;
    }
    HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* duplicate) override
    {
        if (!duplicate)
            return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        if (HRESULT hr = Injected(DsFailure::Duplicate); FAILED(hr))
            return hr;
        // The cast yields null for a null pointer or a primary buffer. A buffer of another device
        // is refused too, because its duplicate would join that device's Core and not this one.
        auto* src = dynamic_cast<SecondaryBuffer*>(original);
        if (!src || src->GetCore() != m_core)
            return DSERR_INVALIDPARAM;
        SecondaryBuffer* b = nullptr;
        try {
            b = src->Duplicate();
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        if (!b)
            return DSERR_OUTOFMEMORY;
        *duplicate = static_cast<IDirectSoundBuffer8*>(b);
        return DS_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        if (HRESULT hr = Injected(DsFailure::CooperativeLevel); FAILED(hr))
            return hr;
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        // Output is not tied to a window: every level behaves as with
        // DSBCAPS_GLOBALFOCUS.
        m_core->cooperativeLevel.store(level);
        return DS_OK;
    }

private:
    ~DirectSound() override
    {
        // The mixing thread or callback has to stop before the members it uses are destroyed, and
        // the device has to be closed before SDL is released.
        if (m_null.joinable()) {
            m_stopNull.store(true);
            m_null.join();
        }
        if (m_device != 0)
            SDL_CloseAudioDevice(m_device); // waits for a running callback
        if (m_sdl)
            qplat::ReleaseSdl(SDL_INIT_AUDIO);
    }

    HRESULT Find(REFIID iid, void** out) override
    {
        if (!(iid == IID_IUnknown || iid == IID_IDirectSound8))
            return E_NOINTERFACE;
        *out = static_cast<IDirectSound8*>(this);
        return S_OK;
    }

    static void Callback(void* user, Uint8* stream, int len)
    {
        // len is in bytes, and a stereo 16-bit frame takes 4: 4096 bytes are 1024 frames. SDL
        // calls this on its own audio thread.
        static_cast<Core*>(user)->Mix(reinterpret_cast<std::int16_t*>(stream),
                                      static_cast<std::size_t>(len) / 4);
    }

    const std::shared_ptr<Core> m_core;
    SDL_AudioDeviceID m_device = 0;
    bool m_sdl = false;
    std::thread m_null;
    std::atomic<bool> m_stopNull{false};
};

} // namespace

HRESULT DirectSoundCreate8(LPCGUID, LPDIRECTSOUND8* out, IUnknown* outer)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer)
        return DSERR_INVALIDPARAM;
    if (HRESULT hr = Injected(DsFailure::Create); FAILED(hr))
        return hr;
    std::shared_ptr<Core> core;
    try {
        core = std::make_shared<Core>();
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    auto* ds = new (std::nothrow) DirectSound(core);
    if (!ds)
        return DSERR_OUTOFMEMORY;
    const char* chosen = std::getenv("QUORVANE_SOUND_OUTPUT");
    // The sink setting wins over the environment variable, and creating another device in this
    // mode replaces the previous sink. Neither it nor null output opens an audio device.
    if (g_output.load() == qplat::SoundOutput::Sink) {
        std::lock_guard lock(g_sinkMutex);
        g_sink = core;
    } else if (chosen && std::strcmp(chosen, "null") == 0) {
        // Starting a thread can throw system_error, which must not escape to the caller. Release
        // then disposes of the device, whose destructor tolerates output that was only partly
        // started.
        try {
            ds->StartNullOutput();
        } catch (const std::system_error&) {
            ds->Release();
            return DSERR_NODRIVER;
        }
    } else if (!ds->OpenDevice()) {
        ds->Release();
        return DSERR_NODRIVER;
    }
    *out = ds;
    return DS_OK;
}

namespace qplat {

void SetSoundOutput(SoundOutput output)
{
    // Read when a device is created, so devices that already exist keep their output.
    g_output.store(output);
}

std::size_t PullSoundSink(std::int16_t* out, std::size_t frames)
{
    std::lock_guard lock(g_sinkMutex);
    // The local shared pointer keeps the Core alive through the mix even if the device is released
    // meanwhile. With no Core or no output pointer the result is 0 and nothing is written.
    std::shared_ptr<Core> core = g_sink.lock();
    if (!core || !out)
        return 0;
    core->Mix(out, frames);
    return frames;
}

void InjectDirectSoundFailure(DsFailure call, HRESULT result)
{
    if (call < DsFailure::Count)
        g_failures[static_cast<std::size_t>(call)].store(result);
}

void ClearDirectSoundFailures()
{
    for (auto& f : g_failures)
        f.store(S_OK);
}

int LiveSoundBuffers()
{
    return g_liveBuffers.load();
}

float VolumeToGain(LONG volume)
{
    // Volumes are in hundredths of a decibel: -2000 gives 0.1 and -600 about 0.5. The minimum maps
    // to exactly zero rather than a tiny factor, which lets MixInto take its silent path.
    if (volume <= DSBVOLUME_MIN)
        return 0.0f;
    if (volume >= 0)
        return 1.0f;
    return std::pow(10.0f, float(volume) / 2000.0f);
}

} // namespace qplat
