// A sound buffer's life: made empty, the lock of the device it was loaded
// on, and released with every voice, its decoder and its copies (the
// streaming threads stopped and joined first).
#include "engine/sound/SoundBuffer.h"

#include "engine/sound/Sound.h"
#include "platform/win32/Sync.h"

#include <vorbis/vorbisfile.h>

CSoundBuffer::CSoundBuffer()
{
    SetType(RESOURCE_SOUND);
}

CSoundBuffer::~CSoundBuffer()
{
    CSoundBuffer::Release(0);
}

DWORD CSoundBuffer::BytesPerSecond() const
{
    return DWORD(m_format.channels) * DWORD(m_format.sampleRate) * m_format.bytesPerSample;
}

// The lock of the device the sound was loaded on, while that device is the
// live one; a device released before its sounds is not touched again (the
// buffers themselves stay valid until the sound releases them).
void CSoundBuffer::LockSound()
{
    if (m_sound && m_sound == g_Sound)
        m_sound->Lock();
}

void CSoundBuffer::UnlockSound()
{
    if (m_sound && m_sound == g_Sound)
        m_sound->Unlock();
}

int CSoundBuffer::Release(int)
{
    for (DWORD i = 0; i < m_voiceCount; ++i) {
        SoundVoice& v = m_voices[i];
        Stop(i, 1);
        if (v.notify)
            v.notify->Release();
        if (v.buffer3D)
            v.buffer3D->Release();
        if (v.buffer)
            v.buffer->Release();
        v.notify = nullptr;
        v.buffer3D = nullptr;
        v.buffer = nullptr;
        for (HANDLE& e : v.events) {
            if (e)
                CloseHandle(e);
            e = nullptr;
        }
        if (v.thread) {
            CloseHandle(v.thread);
            v.thread = nullptr;
        }
    }
    m_voiceCount = 0;
    AlignedFree(m_voices);
    m_voices = nullptr;
    if (m_master) {
        m_master->Release();
        m_master = nullptr;
    }
    if (m_format.decoder) {
        if (m_format.decoderKind == SOUND_DECODER_WAVE) {
            mmioClose(static_cast<HMMIO>(m_format.decoder), 0);
        } else {
            ov_clear(static_cast<OggVorbis_File*>(m_format.decoder));
            AlignedFree(m_format.decoder);
        }
        m_format.decoder = nullptr;
    }
    AlignedFree(m_waveCopy);
    m_waveCopy = nullptr;
    AlignedFree(m_decoded);
    m_decoded = nullptr;
    AlignedFree(m_format.format);
    m_format = SoundFormat{};
    m_sound = nullptr;
    CResourceBase::Release(0);
    return 1;
}
