// Playing: starting a voice (static, notified stream or polled stream),
// stopping it, its volume and 3-D position, and the per-frame update.
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/SoundBufferInternal.h"

#include "platform/win32/Sync.h"
#include "platform/win32/Time.h"

#include <algorithm>

using namespace sound_buffer_detail;

namespace {

// StartPolledVoice: this voice could not start; Play tries the next one.
constexpr int kTryNextVoice = -2;

} // namespace

// Starts, stops and positions the voices of one sound buffer, and keeps the polled streams fed.
// Play takes the first idle voice and branches three ways: a static buffer plays directly, a
// notified stream gets a thread that fills and starts the buffer, and a polled stream is filled
// here and refilled later through UpdateVoice. The voice index that a start returns is what the
// other calls take. Voice state shared with the stream thread changes under LockSound, but a
// thread is waited for only after the lock is released.
void CSoundBuffer::SetMode3D(SoundVoice& v, INT mode)
{
    if (!v.buffer || v.mode3D == mode)
        return;
    // The mode is remembered even for a voice without a 3-D interface, so a repeated request
    // returns early.
    v.mode3D = mode;
    if (v.buffer3D)
        v.buffer3D->SetMode(static_cast<DWORD>(mode), DS3D_IMMEDIATE);
}

int CSoundBuffer::Play(DWORD playFlags, float loopStart, int rewind)
{
    for (DWORD i = 0; i < m_voiceCount; ++i) {
        SoundVoice& v = m_voices[i];
        // A failed status query also reads as not playing, so such a voice can be picked here.
        if (!v.buffer || IsPlaying(i))
            continue;
        if (IsStatic()) {
            LockSound();
            if (rewind)
                v.buffer->SetCurrentPosition(0);
            // Undoes the DS3DMODE_DISABLE that UpdateVoice sets once a voice has ended.
            SetMode3D(v, DS3DMODE_NORMAL);
            if (FAILED(v.buffer->Play(0, 0, playFlags))) {
                v.buffer->Restore();
                UnlockSound();
                continue;
            }
            v.playFlags = playFlags;
            v.loopStart = loopStart;
            UnlockSound();
            return static_cast<int>(i);
        }
        // A notified stream gets one attempt: its -1 goes straight to the caller, and no further
        // voice is tried.
        if (IsNotifyStreamed())
            return StartNotifyVoice(i, playFlags, loopStart, rewind);
        const int r = StartPolledVoice(i, playFlags, loopStart, rewind);
        if (r == kTryNextVoice)
            continue;
        return r;
    }
    return -1;
}

int CSoundBuffer::PlayWithVolume(LONG volume, DWORD playFlags, float loopStart, int rewind)
{
    const int voice = Play(playFlags, loopStart, rewind);
    // The voice is known only once Play has picked it, so the volume follows the start.
    if (voice >= 0)
        SetVolume(static_cast<DWORD>(voice), volume);
    return voice;
}

int CSoundBuffer::StartNotifyVoice(DWORD index, DWORD playFlags, float loopStart, int rewind)
{
    SoundVoice& v = m_voices[index];
    if (!v.notify)
        return -1;
    if (v.thread) {
        // The old thread may not have started its buffer yet: tell it to
        // end instead, so the wait below is short and cannot hang.
        LockSound();
        v.stopRequested = 1;
        if (v.events[VOICE_EVENT_STOP])
            SetEvent(v.events[VOICE_EVENT_STOP]);
        UnlockSound();
        // The wait must be outside the lock, because StreamThread takes it before it looks at
        // stopRequested; holding it here would deadlock.
        WaitForSingleObject(v.thread, INFINITE);
        CloseHandle(v.thread);
        v.thread = nullptr;
    }
    LockSound();
    // Must be cleared before the new thread exists, since StreamThread ends at once when it finds
    // the flag set.
    v.stopRequested = 0;
    // DirectSound accepts notification positions only while the buffer is stopped.
    v.buffer->Stop();
    if (rewind) {
        v.buffer->SetCurrentPosition(0);
        if (!RewindDecoder()) {
            UnlockSound();
            return -1;
        }
    }
    v.playFlags = playFlags;
    v.loopStart = loopStart;
    v.endPhase = StreamEndPhase::Playing;
    // Fresh auto-reset events, so a stop signal left over from the previous play cannot end the
    // new thread.
    for (HANDLE& e : v.events) {
        if (e)
            CloseHandle(e);
        e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    if (!v.events[VOICE_EVENT_FIRST_HALF] || !v.events[VOICE_EVENT_SECOND_HALF] || !v.events[VOICE_EVENT_STOP]) {
        UnlockSound();
        return -1;
    }
    // Each position is the start of a half. If BytesPerSecond() is 176400, the events fire at
    // offsets 0 and 176400, and StreamThread then refills the half the cursor is not in.
    const DSBPOSITIONNOTIFY positions[VOICE_EVENT_COUNT] = {{0, v.events[VOICE_EVENT_FIRST_HALF]},
                                                            {BytesPerSecond(), v.events[VOICE_EVENT_SECOND_HALF]},
                                                            {DSBPN_OFFSETSTOP, v.events[VOICE_EVENT_STOP]}};
    if (FAILED(v.notify->SetNotificationPositions(VOICE_EVENT_COUNT, positions))) {
        UnlockSound();
        return -1;
    }
    UnlockSound();
    // Counted before the thread exists, because the thread itself takes the count down; here it is
    // taken back only if creation fails.
    g_streamStartsPending.fetch_add(1);
    v.thread = CreateThread(nullptr, 0, &CSoundBuffer::StreamThread, &v, 0, nullptr);
    if (!v.thread) {
        g_streamStartsPending.fetch_sub(1);
        return -1;
    }
    // Success means the thread was created; the buffer starts later, after the thread has filled
    // the first half.
    return static_cast<int>(index);
}

// kTryNextVoice: this voice could not start; try the next one.
int CSoundBuffer::StartPolledVoice(DWORD index, DWORD playFlags, float loopStart, int rewind)
{
    SoundVoice& v = m_voices[index];
    LockSound();
    // The fills below already follow this play's loop start.
    v.loopStart = loopStart;
    if (rewind) {
        v.buffer->SetCurrentPosition(0);
        if (!RewindDecoder()) {
            UnlockSound();
            return -1;
        }
        // Has to come before the fills: FillHalf writes nothing while the phase is still
        // SilenceWritten.
        v.endPhase = StreamEndPhase::Playing;
        FillHalf(&v, 0);
        FillHalf(&v, 1);
        // The half the cursor is in. When PollStream finds the cursor in the other half, it
        // refills this one and flips the value.
        v.currentHalf = 0;
        v.elapsed = 0;
    }
    if (FAILED(v.buffer->Play(0, 0, playFlags))) {
        v.buffer->Restore();
        UnlockSound();
        return kTryNextVoice;
    }
    v.playFlags = playFlags;
    v.lastTime = timeGetTime();
    UnlockSound();
    return static_cast<int>(index);
}

void CSoundBuffer::Stop(DWORD voice, int rewind)
{
    if (voice >= m_voiceCount)
        return;
    SoundVoice& v = m_voices[voice];
    if (!v.buffer)
        return;
    LockSound();
    // Flag, buffer stop and event go together under the lock, so a thread that is just starting
    // sees the request before it can call Play.
    v.playFlags = 0;
    v.stopRequested = 1;
    v.buffer->Stop();
    // Wakes a thread that has not started its buffer yet, too.
    if (v.events[VOICE_EVENT_STOP])
        SetEvent(v.events[VOICE_EVENT_STOP]);
    UnlockSound();
    if (v.thread) {
        WaitForSingleObject(v.thread, INFINITE);
        CloseHandle(v.thread);
        v.thread = nullptr;
    }
    // Moves only the play cursor; the decoder is not rewound here.
    if (rewind) {
        LockSound();
        v.buffer->SetCurrentPosition(0);
        UnlockSound();
    }
}

void CSoundBuffer::StopAll(int rewind)
{
    for (DWORD i = 0; i < m_voiceCount; ++i)
        Stop(i, rewind);
}

int CSoundBuffer::SetVolume(DWORD voice, LONG volume)
{
    if (voice >= m_voiceCount || !m_voices[voice].buffer)
        return 0;
    // In hundredths of a decibel: 500 becomes 0 (full volume), -12000 becomes -10000.
    volume = std::clamp<LONG>(volume, DSBVOLUME_MIN, DSBVOLUME_MAX);
    LockSound();
    const HRESULT hr = m_voices[voice].buffer->SetVolume(volume);
    UnlockSound();
    return SUCCEEDED(hr) ? 1 : 0;
}

void CSoundBuffer::SetVolumeAll(LONG volume)
{
    for (DWORD i = 0; i < m_voiceCount; ++i)
        SetVolume(i, volume);
}

void CSoundBuffer::Set3D(DWORD voice, const Vec3* position, float minDistance, INT mode)
{
    if (voice >= m_voiceCount || !m_voices[voice].buffer)
        return;
    SoundVoice& v = m_voices[voice];
    LockSound();
    if (v.buffer3D) {
        // A null position keeps the last one, while distance and mode are still applied.
        if (position)
            v.buffer3D->SetPosition(position->x, position->y, position->z, DS3D_IMMEDIATE);
        v.buffer3D->SetMinDistance(minDistance, DS3D_IMMEDIATE);
    }
    SetMode3D(v, mode);
    UnlockSound();
}

int CSoundBuffer::IsPlaying(DWORD voice)
{
    if (voice >= m_voiceCount || !m_voices[voice].buffer)
        return 0;
    DWORD status = 0;
    LockSound();
    const HRESULT hr = m_voices[voice].buffer->GetStatus(&status);
    UnlockSound();
    return SUCCEEDED(hr) && (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

int CSoundBuffer::UpdateVoice(DWORD voice, int force)
{
    if (voice >= m_voiceCount || !m_voices[voice].buffer)
        return 0;
    // Polled first, because PollStream may stop a finished stream, and the check below then
    // disables its 3-D mode in the same call. With force set, neither step runs.
    if (!force)
        PollStream(voice, force);
    SoundVoice& v = m_voices[voice];
    if (v.mode3D != INT(DS3DMODE_DISABLE) && !force && !IsPlaying(voice)) {
        LockSound();
        SetMode3D(v, DS3DMODE_DISABLE);
        UnlockSound();
    }
    return 1;
}

int CSoundBuffer::UpdateAll()
{
    // A polled stream needs this call more often than one half takes to play, or the cursor
    // returns to a half that was not refilled.
    for (DWORD i = 0; i < m_voiceCount; ++i)
        UpdateVoice(i, 0);
    return 1;
}
