// Test seams of the sound layer: the in-memory output, injected failures and
// a count of live buffers. Tests, benchmarks and fuzz targets use these; the
// engine does not.
#pragma once

#include "platform/dsound/DSound.h"

#include <cstddef>
#include <cstdint>

namespace qplat {

// Where the next DirectSoundCreate8 sends its output. With Sink, nothing is
// played and time stands still until PullSoundSink is called.
enum class SoundOutput { Device, Sink };
void SetSoundOutput(SoundOutput output);

// Mixes the next frames of the newest live sink device into out (interleaved
// left, right), on the caller's thread. Returns the frames written, 0 when
// there is no sink device.
std::size_t PullSoundSink(std::int16_t* out, std::size_t frames);

// Makes one kind of call fail with the given result until cleared.
enum class DsFailure {
    Create,
    CooperativeLevel,
    PrimaryBuffer,
    PrimaryFormat,
    Listener,
    Caps,
    SecondaryBuffer,
    QueryBuffer8,
    Duplicate,
    Lock,
    Count
};
void InjectDirectSoundFailure(DsFailure call, HRESULT result = DSERR_GENERIC);
void ClearDirectSoundFailures();

// Output frames, over every device of the process, that the limiter turned
// down (its gain below 1): how long the mix sat at its ceiling.
std::uint64_t LimitedSoundFrames();

// Secondary buffer objects alive in the process (leak checks).
int LiveSoundBuffers();

// What a secondary buffer holds in memory: its samples (shared with its
// duplicates) and the private copy a lock keeps; 0 for anything else.
std::size_t SoundBufferHeldBytes(IDirectSoundBuffer* buffer);

} // namespace qplat
