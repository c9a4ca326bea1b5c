// Shared internals of the sound layer: the mixer and its voices, the output
// back ends that drive it, and the base of the layer's objects.
#pragma once

#include "platform/dsound/DSound.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/ComObject.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qplat::dsound {

// The mixer works in chunks of this many output frames.
constexpr std::size_t kChunkFrames = 1024;
// Output frames are 16-bit stereo.
constexpr int kOutputChannels = 2;
constexpr std::size_t kOutputFrameBytes = kOutputChannels * sizeof(std::int16_t);

struct Vec {
    float x, y, z;
};
inline float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline bool Finite(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// The formats buffers and the primary format accept.
bool ValidPcm(const WAVEFORMATEX* format);
// A valid format as the 18-byte PCM record buffers keep (an extensible one
// without its extra bytes, which name nothing more for PCM of one or two
// channels).
WAVEFORMATEX PlainPcm(const WAVEFORMATEX& format);

// The result an injected failure gives this call, S_OK when none is set.
HRESULT Injected(DsFailure call);

// No level until SetCooperativeLevel is called; then one of DSSCL_*.
enum class CooperativeLevel : DWORD {
    None = 0,
    Normal = DSSCL_NORMAL,
    Priority = DSSCL_PRIORITY,
    Exclusive = DSSCL_EXCLUSIVE,
    WritePrimary = DSSCL_WRITEPRIMARY,
};

enum class Mode3D : DWORD {
    Normal = DS3DMODE_NORMAL,
    HeadRelative = DS3DMODE_HEADRELATIVE,
    Disable = DS3DMODE_DISABLE,
};

enum class PlayState { Stopped, Once, Looping };

struct Notify {
    enum class Kind { Offset, Stop };
    std::uint64_t frame; // unused for stop notifications
    Kind kind;
    HANDLE event;
};

// A buffer's memory, shared by its duplicates: the bytes as written, which
// the mixer reads as they are (16-bit samples in host order, or 8-bit
// unsigned ones); no second copy in another form. They change only under
// the mixer's lock.
struct Memory {
    Memory(std::size_t size, int bitsPerSample)
        : words((size + 1) / 2, bitsPerSample == 8 ? std::uint16_t(0x8080) : std::uint16_t(0)), size(size),
          bytesPerSample(bitsPerSample / 8)
    {
    }

    // Byte access to the samples is allowed through any char type.
    std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(words.data()); }
    const void* Data() const { return words.data(); }

    // In 16-bit words so that 16-bit samples are read as what they are.
    std::vector<std::uint16_t> words;
    const std::size_t size;
    const int bytesPerSample;
};

struct Mixer;

// Mixes `count` output frames of one source into an accumulator; chosen
// once per voice by sample size, channel count and rate.
using RunFn = void (*)(const void* data, float* acc, std::size_t count, std::uint64_t& pos, std::uint64_t step,
                       std::uint64_t total, bool looping, float gl, float gr);

// What the mixer knows of one secondary buffer. Everything not const is
// read and written under the mixer's lock only.
struct Voice {
    Voice(std::shared_ptr<Memory> memory, const WAVEFORMATEX& format, bool spatial);
    // A duplicate's voice: the same memory, volume and 3-D settings; stopped
    // at 0 and without notifications. The guard shows the mix lock is held.
    Voice(const Voice& original, const std::lock_guard<std::mutex>& mixLock);
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    bool Playing() const { return state != PlayState::Stopped; }
    // Play: sets or clears looping; a stopped voice that starts at a
    // notified offset signals it.
    void Start(bool looping);
    // Signals the stop notifications if it was playing.
    void Stop();
    void MixInto(float* acc, std::size_t frames, const Mixer& mixer);

    const std::shared_ptr<Memory> memory;
    const std::uint64_t length; // frames in the buffer
    const std::uint64_t step; // source frames per output frame, 32.32
    const RunFn run;
    const bool spatial;

    PlayState state = PlayState::Stopped;
    std::uint64_t pos = 0; // 32.32 source frames
    float gain = 1.0f;
    Mode3D mode = Mode3D::Normal;
    Vec position{0, 0, 0};
    float minDistance = DS3D_DEFAULTMINDISTANCE;
    float maxDistance = DS3D_DEFAULTMAXDISTANCE;
    std::vector<Notify> notifies;

private:
    void Spatialise(const Mixer& mixer, float& gl, float& gr) const;
    void FireRange(std::uint64_t lo, std::uint64_t hi, bool inclusive);
    void FireStop();
};

// What the device, its primary buffer, its secondary buffers and its
// output share. The mixing thread only ever takes `mix`.
struct Mixer {
    std::mutex mix;
    std::vector<Voice*> voices;
    float masterGain = 1.0f;
    Vec listener{0, 0, 0};
    Vec front{0, 0, 1};
    Vec top{0, 1, 0};
    std::vector<float> acc = std::vector<float>(kChunkFrames * kOutputChannels);
    // The limiter's gain on the sum: 1 while the sum stays below the
    // ceiling, lowered at once when it would go over, back up slowly.
    float limiterGain = 1.0f;

    // Settings the primary buffer reports back; they do not change the mix.
    LONG masterVolume = 0;
    WAVEFORMATEX primaryFormat{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    std::atomic<CooperativeLevel> cooperativeLevel{CooperativeLevel::None};

    // Takes the lock and mixes `frames` output frames into out.
    void Mix(std::int16_t* out, std::size_t frames);
};

// An output back end: it drives Mixer::Mix at its own pace, on a thread of
// its choosing (the memory output leaves that to PullSoundSink). Once
// destroyed it has stopped, and none of its calls is still running.
class Output {
public:
    virtual ~Output() = default;
};

// Each back end opens itself for a mixer, or returns null when it cannot play.
std::unique_ptr<Output> OpenSdlOutput(const std::shared_ptr<Mixer>& mixer);
std::unique_ptr<Output> OpenNullOutput(const std::shared_ptr<Mixer>& mixer);
std::unique_ptr<Output> OpenMemoryOutput(const std::shared_ptr<Mixer>& mixer);
// Whether SetSoundOutput asked for the in-memory output.
bool MemoryOutputRequested();

// The layer's objects: one reference count for all their interfaces
// (ComObject), and the part of QueryInterface they share.
template <class... Interfaces>
class SoundObject : public ComObject<Interfaces...> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) final
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (HRESULT hr = Find(iid, out); FAILED(hr))
            return hr;
        this->AddRef();
        return S_OK;
    }

protected:
    // Sets *out to the interface iid names, or fails and leaves it alone.
    virtual HRESULT Find(REFIID iid, void** out) = 0;
};

// The device's buffer constructors. The description is checked already.
HRESULT CreatePrimaryBuffer(const std::shared_ptr<Mixer>& mixer, DWORD flags, LPDIRECTSOUNDBUFFER* buffer);
HRESULT CreateSecondaryBuffer(const std::shared_ptr<Mixer>& mixer, const WAVEFORMATEX& format, DWORD bytes,
                              DWORD flags, LPDIRECTSOUNDBUFFER* buffer);
// DSERR_INVALIDPARAM unless original is a secondary buffer of this mixer.
HRESULT DuplicateSecondaryBuffer(const std::shared_ptr<Mixer>& mixer, LPDIRECTSOUNDBUFFER original,
                                 LPDIRECTSOUNDBUFFER* duplicate);

// What both kinds of buffer do alike.
HRESULT FillBufferCaps(DSBCAPS* caps, DWORD flags, DWORD bytes);
HRESULT CopyFormat(const WAVEFORMATEX& from, LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten);
HRESULT CheckVolume(DWORD flags, LONG volume);

// A getter's usual path: refuse a null pointer, read under the mix lock.
template <class T>
HRESULT ReadLocked(std::mutex& mix, T* out, const T& value)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(mix);
    *out = value;
    return DS_OK;
}
inline HRESULT ReadLocked(std::mutex& mix, D3DVECTOR* out, const Vec& value)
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
    std::lock_guard lock(mix);
    field = value;
    return DS_OK;
}

} // namespace qplat::dsound
