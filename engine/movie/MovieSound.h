// The film's sound on the engine's sound device: the ring a movie graph
// plays into, as one looping secondary buffer of the device, every call
// under the device's lock.
#pragma once

#include "platform/dshow/DShow.h"
#include "platform/dsound/DSound.h"

#include <memory>

class CSound;

class CMovieSound final : public qplat::AudioRendererOutput {
public:
    // One second of 44,100 Hz 16-bit stereo.
    static constexpr DWORD kRingFrames = qplat::kMovieAudioRate;

    // Null without a device or when the buffer cannot be made. The sound
    // device must outlive the object.
    static std::unique_ptr<CMovieSound> Create(CSound* sound);
    ~CMovieSound() override;
    CMovieSound(const CMovieSound&) = delete;
    CMovieSound& operator=(const CMovieSound&) = delete;

    DWORD RingFrames() const override { return kRingFrames; }
    bool Write(DWORD offset, const std::int16_t* samples, DWORD frames) override;
    bool GetPlayCursor(DWORD* frame) override;
    bool Start() override;
    void Stop() override;
    void Rewind() override;
    bool SetVolume(LONG volume) override;

private:
    CMovieSound(CSound* sound, LPDIRECTSOUNDBUFFER buffer) : m_sound(sound), m_buffer(buffer) {}
    bool WriteLocked(DWORD offset, const std::int16_t* samples, DWORD frames);

    CSound* m_sound;
    LPDIRECTSOUNDBUFFER m_buffer;
};
