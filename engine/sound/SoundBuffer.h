// One loaded sound (RIFF WAVE or Ogg Vorbis), static or streamed, with a
// fixed number of voices that play independently.
#pragma once

#include "engine/core/ResourceBase.h"
#include "engine/math/Math.h"
#include "platform/dsound/DSound.h"
#include "platform/winmm/MmSystem.h"

#include <cstdint>

class CSound;
class CSoundBuffer;
struct MemoryFile;
struct OggVorbis_File;

// SoundFormat::decoderKind.
enum : INT {
    SOUND_DECODER_WAVE = 0, // RIFF WAVE
    SOUND_DECODER_OGG = 1,  // Ogg Vorbis
};

// The sound's format and decoder: what a stream fill needs to reach.
struct SoundFormat {
    DWORD dataSize;        // bytes of PCM of the whole sound
    WORD channels;
    WORD bytesPerSample;
    INT sampleRate;
    INT decoderKind;       // SOUND_DECODER_WAVE or SOUND_DECODER_OGG
    DWORD flags;           // buffer capability bits given at load
    void* decoder;         // HMMIO or OggVorbis_File of a streamed sound
    MMCKINFO dataChunk;    // while a WAVE streams, cksize counts the bytes not yet read
    MMCKINFO riffChunk;
    WAVEFORMATEX* format;  // 18 bytes plus the extra bytes of the file
};

// How far a stream that met the end of its data has got.
enum class StreamEndPhase : INT {
    Playing = 0,        // data still comes
    TailWritten = 1,    // the last data is in the buffer
    SilenceWritten = 2, // and silence behind it
};

struct SoundVoice {
    LPDIRECTSOUNDBUFFER8 buffer;
    LPDIRECTSOUND3DBUFFER buffer3D;
    LPDIRECTSOUNDNOTIFY notify;
    DWORD playFlags;
    float loopStart; // seconds; below -0.1: do not loop
    HANDLE events[3];
    HANDLE thread;
    SoundFormat* format;
    INT mode3D;
    DWORD lastTime;
    INT currentHalf;
    DWORD elapsed;
    // Ours: the owner, a stop asked of the streaming thread, how far a
    // stream that met its end has got, and the fills made (under the lock).
    CSoundBuffer* owner;
    INT stopRequested;
    StreamEndPhase endPhase;
    DWORD fillCount;
};

class CSoundBuffer : public CResourceBase {
public:
    CSoundBuffer();
    ~CSoundBuffer() override;
    CSoundBuffer(const CSoundBuffer&) = delete;
    CSoundBuffer& operator=(const CSoundBuffer&) = delete;

    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CSoundBuffer"; }

    int LoadFromMemory(const void* data, const char* name, DWORD size, DWORD voiceCount, DWORD flags);
    int LoadFromFile(const char* path, DWORD voiceCount, DWORD flags);

    int Play(DWORD playFlags, float loopStart, int rewind);
    int PlayWithVolume(LONG volume, DWORD playFlags, float loopStart, int rewind);
    void Stop(DWORD voice, int rewind);
    void StopAll(int rewind);
    int SetVolume(DWORD voice, LONG volume);
    void SetVolumeAll(LONG volume);
    void Set3D(DWORD voice, const Vec3* position, float minDistance, INT mode);
    int IsPlaying(DWORD voice);
    int UpdateVoice(DWORD voice, int force);
    int UpdateAll();

    int FillHalf(SoundVoice* voice, int half);
    static DWORD StreamThread(LPVOID voice);
    int PollStream(DWORD voice, int force);

    DWORD GetVoiceCount() const { return m_voiceCount; }
    const SoundVoice* GetVoice(DWORD voice) const { return voice < m_voiceCount ? &m_voices[voice] : nullptr; }
    const SoundFormat& GetFormat() const { return m_format; }
    LPDIRECTSOUNDBUFFER8 GetMasterBuffer() const { return m_master; }

private:
    bool IsStatic() const { return (m_format.flags & DSBCAPS_STATIC) != 0; }
    bool IsNotifyStreamed() const { return !IsStatic() && (m_format.flags & DSBCAPS_CTRLPOSITIONNOTIFY) != 0; }
    DWORD BytesPerSecond() const;
    bool BeginLoad();
    int LoadOgg(MemoryFile* file);
    int LoadOggStreamFromFile(const char* path);
    bool SetOggFormat(OggVorbis_File* vf);
    int FinishLoadOgg(const char* name, DWORD voiceCount);
    int LoadWave(HMMIO h, const char* name, DWORD voiceCount);
    bool ReadWaveChunks(HMMIO h);
    int FinishLoad(const char* name, DWORD voiceCount);
    bool CreateMasterBuffer();
    bool CreateVoices(DWORD count);
    void SetMode3D(SoundVoice& v, INT mode);
    int StartNotifyVoice(DWORD index, DWORD playFlags, float loopStart, int rewind);
    int StartPolledVoice(DWORD index, DWORD playFlags, float loopStart, int rewind);
    bool RewindDecoder();
    bool RewindWave();
    DWORD ReadWave(std::uint8_t* dst, DWORD n);
    bool ReadOgg(std::uint8_t* dst, DWORD n, float loopStart, bool& ended);
    void LockSound();
    void UnlockSound();

    LPDIRECTSOUNDBUFFER8 m_master = nullptr;
    SoundFormat m_format{};
    SoundVoice* m_voices = nullptr;
    DWORD m_voiceCount = 0;
    // Ours: the device the sound was loaded on, and a streamed WAVE's own
    // copy of the bytes it was loaded from.
    CSound* m_sound = nullptr;
    void* m_waveCopy = nullptr;
    std::uint8_t* m_decoded = nullptr; // a static sound's PCM until it is in the buffer
};
