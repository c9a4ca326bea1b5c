// Streaming: the decoders read on from where they are, into the half of the
// buffer the play cursor has left, by notification on the voice's thread or
// by polling from the frame update.
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/SoundBufferInternal.h"
#include "engine/sound/SoundTesting.h"

#include "platform/win32/Sync.h"
#include "platform/win32/Time.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

using namespace sound_buffer_detail;

std::atomic<int> sound_buffer_detail::g_streamStartsPending{0};

namespace {

// Below the single-precision -0.1, compared in double precision.
bool NoLoop(float loopStart)
{
    return double(loopStart) < double(-0.1f);
}

void FillSilence(std::uint8_t* p, std::size_t n, WORD bytesPerSample)
{
    std::memset(p, bytesPerSample == 1 ? 0x80 : 0x00, n);
}

// A failed fill stops the voice when the stream does not loop, or when its
// data has ended and played out.
bool StopsAfterFailedFill(const SoundVoice& v)
{
    return NoLoop(v.loopStart) || v.endPhase >= StreamEndPhase::SilenceWritten;
}

} // namespace

bool CSoundBuffer::RewindDecoder()
{
    if (!m_format.decoder)
        return false;
    if (m_format.decoderKind == SOUND_DECODER_WAVE)
        return RewindWave();
    return ov_time_seek(static_cast<OggVorbis_File*>(m_format.decoder), 0.0) == 0;
}

bool CSoundBuffer::RewindWave()
{
    auto h = static_cast<HMMIO>(m_format.decoder);
    if (mmioSeek(h, LONG(m_format.riffChunk.dwDataOffset + 4), SEEK_SET) == -1)
        return false;
    m_format.dataChunk.ckid = kData;
    if (mmioDescend(h, &m_format.dataChunk, &m_format.riffChunk, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        return false;
    // As at load: never count past the end of the file.
    const LONG here = mmioSeek(h, 0, SEEK_CUR);
    const LONG end = mmioSeek(h, 0, SEEK_END);
    if (here < 0 || end < here || mmioSeek(h, here, SEEK_SET) != here)
        return false;
    m_format.dataChunk.cksize = std::min<DWORD>(m_format.dataChunk.cksize, DWORD(end - here));
    return true;
}

DWORD CSoundBuffer::ReadWave(std::uint8_t* dst, DWORD n)
{
    auto h = static_cast<HMMIO>(m_format.decoder);
    MMIOINFO info{};
    if (mmioGetInfo(h, &info, 0) != MMSYSERR_NOERROR)
        return 0;
    const DWORD k = std::min(n, m_format.dataChunk.cksize);
    m_format.dataChunk.cksize -= k;
    DWORD done = 0;
    while (done < k) {
        if (info.pchNext >= info.pchEndRead) {
            if (mmioAdvance(h, &info, MMIO_READ) != MMSYSERR_NOERROR || info.pchNext >= info.pchEndRead) {
                mmioSetInfo(h, &info, 0);
                return 0;
            }
        }
        const DWORD part = std::min<DWORD>(k - done, static_cast<DWORD>(info.pchEndRead - info.pchNext));
        std::memcpy(dst + done, info.pchNext, part);
        info.pchNext += part;
        done += part;
    }
    mmioSetInfo(h, &info, 0);
    return k;
}

// Fills n bytes, continuing at the loop start when the data ends. The end
// counts as reached (ended, and the rest is silence) when the stream does
// not loop, or when the loop start gives no data at all.
bool CSoundBuffer::ReadOgg(std::uint8_t* dst, DWORD n, float loopStart, bool& ended)
{
    auto* vf = static_cast<OggVorbis_File*>(m_format.decoder);
    DWORD got = 0;
    bool justSeeked = false;
    int loops = 0;
    // A loop start a hair before the end would loop a few samples, with a
    // seek for each; past a few loops in one fill it counts as the end.
    constexpr int kMaxLoopsPerFill = 16;
    while (got < n) {
        int bitstream = 0;
        const long r = ov_read(vf, reinterpret_cast<char*>(dst + got), static_cast<int>(n - got), 0, 2, 1,
                               &bitstream);
        if (r < 0) {
            FillSilence(dst + got, n - got, 2);
            return false;
        }
        if (r > 0) {
            got += static_cast<DWORD>(r);
            justSeeked = false;
            continue;
        }
        // A start between -0.1 and 0 loops from the beginning.
        if (NoLoop(loopStart) || justSeeked || ++loops > kMaxLoopsPerFill ||
            ov_time_seek(vf, std::max(0.0, double(loopStart))) != 0) {
            ov_time_seek(vf, 0.0);
            FillSilence(dst + got, n - got, 2);
            ended = true;
            return true;
        }
        justSeeked = true;
    }
    return true;
}

int CSoundBuffer::FillHalf(SoundVoice* voice, int half)
{
    if (!voice || !voice->buffer || !m_format.decoder)
        return 0;
    ++voice->fillCount;
    // Tail and silence have both been written and played: nothing is left.
    if (voice->endPhase >= StreamEndPhase::SilenceWritten)
        return 0;
    const DWORD bytes = BytesPerSecond();
    LPVOID p = nullptr;
    DWORD n = 0;
    if (FAILED(voice->buffer->Lock(DWORD(half) * bytes, bytes, &p, &n, nullptr, nullptr, 0)))
        return 0;
    auto* dst = static_cast<std::uint8_t*>(p);
    if (voice->endPhase == StreamEndPhase::TailWritten) {
        FillSilence(dst, n, m_format.bytesPerSample);
        voice->endPhase = StreamEndPhase::SilenceWritten;
        voice->buffer->Unlock(p, n, nullptr, 0);
        return 1;
    }
    if (m_format.decoderKind == SOUND_DECODER_WAVE) {
        // A WAVE starts again from the beginning of its data, in the same
        // region, so no stale bytes are heard at the seam.
        DWORD got = 0;
        bool rewound = false;
        while (got < n) {
            const DWORD k = ReadWave(dst + got, n - got);
            if (k > 0) {
                got += k;
                rewound = false;
                continue;
            }
            if (rewound) {
                FillSilence(dst + got, n - got, m_format.bytesPerSample);
                break;
            }
            if (!RewindWave()) {
                voice->buffer->Unlock(p, n, nullptr, 0);
                return 0;
            }
            rewound = true;
        }
    } else {
        bool ended = false;
        const bool ok = ReadOgg(dst, n, voice->loopStart, ended);
        if (ended)
            voice->endPhase = StreamEndPhase::TailWritten;
        if (!ok) {
            voice->buffer->Unlock(p, n, nullptr, 0);
            return 0;
        }
    }
    voice->buffer->Unlock(p, n, nullptr, 0);
    return 1;
}

DWORD CSoundBuffer::StreamThread(LPVOID voice)
{
    auto* v = static_cast<SoundVoice*>(voice);
    CSoundBuffer* self = v->owner;
    self->LockSound();
    if (v->stopRequested) {
        g_streamStartsPending.fetch_sub(1);
        self->UnlockSound();
        return 1;
    }
    self->FillHalf(v, 0);
    if (FAILED(v->buffer->Play(0, 0, v->playFlags))) {
        v->buffer->Restore();
        if (FAILED(v->buffer->Play(0, 0, v->playFlags))) {
            g_streamStartsPending.fetch_sub(1);
            self->UnlockSound();
            return 1;
        }
    }
    g_streamStartsPending.fetch_sub(1);
    self->UnlockSound();
    for (;;) {
        const DWORD r = WaitForMultipleObjects(VOICE_EVENT_COUNT, v->events, FALSE, INFINITE);
        if (r > WAIT_OBJECT_0 + VOICE_EVENT_STOP)
            return 1;
        self->LockSound();
        if (v->stopRequested || r == WAIT_OBJECT_0 + VOICE_EVENT_STOP) {
            self->UnlockSound();
            return 1;
        }
        // The cursor entered one half: the other one is refilled.
        const int half = r == WAIT_OBJECT_0 + VOICE_EVENT_FIRST_HALF ? 1 : 0;
        if (v->buffer && !self->FillHalf(v, half) && StopsAfterFailedFill(*v)) {
            v->buffer->Stop();
            v->buffer->SetCurrentPosition(0);
            self->UnlockSound();
            return 1;
        }
        self->UnlockSound();
    }
}

// Refills by the play cursor: a half is refilled once the cursor has left
// it, so the refill never drifts into the half that is playing.
int CSoundBuffer::PollStream(DWORD voice, int force)
{
    if (force || voice >= m_voiceCount || IsStatic() || IsNotifyStreamed() || !IsPlaying(voice))
        return 1;
    SoundVoice& v = m_voices[voice];
    LockSound();
    const DWORD now = timeGetTime();
    v.elapsed += now - v.lastTime;
    v.lastTime = now;
    DWORD play = 0;
    if (SUCCEEDED(v.buffer->GetCurrentPosition(&play, nullptr))) {
        const int cursorHalf = play >= BytesPerSecond() ? 1 : 0;
        if (cursorHalf != v.currentHalf) {
            if (!FillHalf(&v, v.currentHalf) && StopsAfterFailedFill(v)) {
                v.buffer->Stop();
                v.buffer->SetCurrentPosition(0);
            } else {
                v.currentHalf ^= 1;
            }
            v.elapsed = 0;
        }
    }
    UnlockSound();
    return 1;
}

int StreamStartsPending() { return g_streamStartsPending.load(); }
