/*
 * Plays a film's sound through one looping DirectSound buffer used as a ring. Create makes the
 * buffer, samples are then copied in by frame offset, and the play cursor, read back in frames,
 * tells how far the sound has got. Operations on the buffer hold the sound device's lock
 * throughout. WriteLocked expects that lock to be held already, which lets Rewind stop, seek and
 * blank the ring as one step.
 */
#include "engine/movie/MovieSound.h"

#include "engine/sound/Sound.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kFrameBytes = qplat::kMovieAudioChannels * sizeof(std::int16_t);

// Holds the sound device's lock for a scope.
class SoundLock {
public:
    explicit SoundLock(CSound* sound) : m_sound(sound) { m_sound->Lock(); }
    ~SoundLock() { m_sound->Unlock(); }
    SoundLock(const SoundLock&) = delete;
    SoundLock& operator=(const SoundLock&) = delete;

private:
    CSound* m_sound;
};

} // namespace

std::unique_ptr<CMovieSound> CMovieSound::Create(CSound* sound)
{
    // Tested before the lock is taken, because SoundLock calls through the pointer unchecked.
    if (!sound || !sound->GetDevice())
        return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(qplat::kMovieAudioChannels);
    format.nSamplesPerSec = qplat::kMovieAudioRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(kFrameBytes);
    format.nAvgBytesPerSec = qplat::kMovieAudioRate * kFrameBytes;
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE32;
    // SetVolume depends on the volume flag, and global focus keeps the film audible while another
    // program's window is in front.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = kRingFrames * kFrameBytes;
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = GUID_NULL;
    LPDIRECTSOUNDBUFFER buffer = nullptr;
    SoundLock lock(sound);
    if (FAILED(sound->GetDevice()->CreateSoundBuffer(&desc, &buffer, nullptr)) || !buffer)
        return nullptr;
    return std::unique_ptr<CMovieSound>(new CMovieSound(sound, buffer));
}

CMovieSound::~CMovieSound()
{
    SoundLock lock(m_sound);
    m_buffer->Stop();
    m_buffer->Release();
}

// Offset and length count frames, and a write past the end wraps to the start. With 4-byte frames
// and a 176400-byte ring, 300 frames at offset 44000 ask for 1200 bytes at byte 176000: 400 go to
// the first part, 800 to the second.
bool CMovieSound::WriteLocked(DWORD offset, const std::int16_t* samples, DWORD frames)
{
    // Zero frames succeed at whatever offset; a bad offset or more than one ring of frames fails.
    if (offset >= kRingFrames || frames == 0 || frames > kRingFrames)
        return frames == 0;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD b1 = 0;
    DWORD b2 = 0;
    const DWORD bytes = frames * kFrameBytes;
    if (FAILED(m_buffer->Lock(offset * kFrameBytes, bytes, &p1, &b1, &p2, &b2, 0)))
        return false;
    const auto* src = reinterpret_cast<const BYTE*>(samples);
    if (p1)
        std::memcpy(p1, src, std::min(b1, bytes));
    if (p2 && b1 < bytes)
        std::memcpy(p2, src + b1, std::min(b2, bytes - b1));
    return SUCCEEDED(m_buffer->Unlock(p1, b1, p2, b2));
}

bool CMovieSound::Write(DWORD offset, const std::int16_t* samples, DWORD frames)
{
    SoundLock lock(m_sound);
    return WriteLocked(offset, samples, frames);
}

bool CMovieSound::GetPlayCursor(DWORD* frame)
{
    DWORD play = 0;
    DWORD write = 0;
    SoundLock lock(m_sound);
    if (FAILED(m_buffer->GetCurrentPosition(&play, &write)))
        return false;
    *frame = play / kFrameBytes;
    return true;
}

bool CMovieSound::Start()
{
    SoundLock lock(m_sound);
    return SUCCEEDED(m_buffer->Play(0, 0, DSBPLAY_LOOPING));
}

void CMovieSound::Stop()
{
    SoundLock lock(m_sound);
    m_buffer->Stop();
}

void CMovieSound::Rewind()
{
    // Built before the lock is taken, so the allocation does not lengthen the hold. It covers the
    // whole ring, so the next Start does not replay old sound.
    const std::vector<std::int16_t> silence(std::size_t(kRingFrames) * qplat::kMovieAudioChannels, 0);
    SoundLock lock(m_sound);
    m_buffer->Stop();
    m_buffer->SetCurrentPosition(0);
    WriteLocked(0, silence.data(), kRingFrames);
}

bool CMovieSound::SetVolume(LONG volume)
{
    SoundLock lock(m_sound);
    return SUCCEEDED(m_buffer->SetVolume(volume));
}
