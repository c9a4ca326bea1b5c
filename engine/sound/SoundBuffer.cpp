#include "engine/sound/SoundBuffer.h"

#include "engine/sound/Sound.h"
#include "engine/io/MemoryFile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Time.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr DWORD kExtraCaps = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
constexpr int kOggReadChunk = 4096;

// The notifications of a streamed voice, by their index in SoundVoice::events:
// the play cursor entering the first half, entering the second, and the stop.
enum VoiceEvent : DWORD {
    VOICE_EVENT_FIRST_HALF = 0,
    VOICE_EVENT_SECOND_HALF = 1,
    VOICE_EVENT_STOP = 2,
    VOICE_EVENT_COUNT = 3,
};
static_assert(sizeof(SoundVoice::events) / sizeof(HANDLE) == VOICE_EVENT_COUNT);

// StartPolledVoice: this voice could not start; Play tries the next one.
constexpr int kTryNextVoice = -2;

void ShowError(const char* utf8)
{
    MessageBoxA(nullptr, qplat::Utf8ToCp932(utf8).c_str(), "Error", MB_OK);
}

// Below the single-precision -0.1, compared in double precision.
bool NoLoop(float loopStart)
{
    return double(loopStart) < double(-0.1f);
}

bool IsOggName(const char* name)
{
    return std::strstr(name, ".ogg") != nullptr || std::strstr(name, ".OGG") != nullptr;
}

std::size_t ReadCallback(void* ptr, std::size_t size, std::size_t count, void* source)
{
    const std::int64_t n = MemoryFile::Read(ptr, size, count, static_cast<MemoryFile*>(source));
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

int SeekCallback(void* source, ogg_int64_t offset, int whence)
{
    // The low 32 bits of the offset, as the in-memory file takes it.
    return MemoryFile::Seek(static_cast<MemoryFile*>(source), static_cast<std::int32_t>(offset), whence);
}

int CloseCallback(void* source)
{
    return MemoryFile::Close(static_cast<MemoryFile*>(source));
}

long TellCallback(void* source)
{
    return static_cast<long>(MemoryFile::Tell(static_cast<MemoryFile*>(source)));
}

const ov_callbacks kMemoryCallbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};

// Opens the decoder over an in-memory file. On failure the file is freed
// here, since the decoder leaves it to its caller then.
bool OpenOggOverMemory(MemoryFile* file, OggVorbis_File* vf)
{
    if (ov_open_callbacks(file, vf, nullptr, 0, kMemoryCallbacks) != 0) {
        MemoryFile::Close(file);
        return false;
    }
    return true;
}

void FillSilence(std::uint8_t* p, std::size_t n, WORD bytesPerSample)
{
    std::memset(p, bytesPerSample == 1 ? 0x80 : 0x00, n);
}

} // namespace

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

// A sound loaded over a loaded one frees the old one first, so that no
// voice keeps duplicating the old master.
bool CSoundBuffer::BeginLoad()
{
    if (m_master || m_voices || m_format.format || m_format.decoder || m_waveCopy || GetName())
        CSoundBuffer::Release(0);
    m_sound = g_Sound;
    return m_sound != nullptr && m_sound->GetDevice() != nullptr;
}

int CSoundBuffer::LoadFromMemory(const void* data, const char* name, DWORD size, DWORD voiceCount, DWORD flags)
{
    if (!data || !name)
        return 0;
    if (!BeginLoad())
        return 0;
    m_format.flags = flags;
    if (IsOggName(name)) {
        m_format.decoderKind = SOUND_DECODER_OGG;
        MemoryFile* file = MemoryFile::FromBuffer(data, size);
        if (!file) {
            ShowError("OGGファイルが開けません");
            return 0;
        }
        const int ok = LoadOgg(file);
        if (!ok)
            return 0;
        return FinishLoadOgg(name, voiceCount);
    }
    m_format.decoderKind = SOUND_DECODER_WAVE;
    if (size > DWORD(std::numeric_limits<LONG>::max())) {
        ShowError("WAVEファイルが開けません");
        return 0;
    }
    const void* bytes = data;
    if (!IsStatic()) {
        // A stream reads on after the caller has freed its bytes.
        m_waveCopy = AlignedAlloc(size ? size : 1, 16);
        if (!m_waveCopy) {
            ShowError("WAVEファイルが開けません");
            return 0;
        }
        std::memcpy(m_waveCopy, data, size);
        bytes = m_waveCopy;
    }
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = static_cast<HPSTR>(const_cast<void*>(bytes));
    info.cchBuffer = static_cast<LONG>(size);
    HMMIO h = mmioOpenA(nullptr, &info, MMIO_ALLOCBUF);
    if (!h) {
        ShowError("WAVEファイルが開けません");
        return 0;
    }
    return LoadWave(h, name, voiceCount);
}

int CSoundBuffer::LoadFromFile(const char* path, DWORD voiceCount, DWORD flags)
{
    if (!path)
        return 0;
    if (!BeginLoad())
        return 0;
    m_format.flags = flags;
    if (IsOggName(path)) {
        m_format.decoderKind = SOUND_DECODER_OGG;
        if (IsStatic()) {
            MemoryFile* file = MemoryFile::Open(path, "rb");
            if (!file) {
                ShowError("OGGファイルが開けません");
                return 0;
            }
            if (!LoadOgg(file))
                return 0;
        } else if (!LoadOggStreamFromFile(path)) {
            return 0;
        }
        return FinishLoadOgg(path, voiceCount);
    }
    m_format.decoderKind = SOUND_DECODER_WAVE;
    HMMIO h = mmioOpenA(const_cast<LPSTR>(path), nullptr, MMIO_ALLOCBUF);
    if (!h) {
        ShowError("WAVEファイルが開けません");
        return 0;
    }
    return LoadWave(h, path, voiceCount);
}

// Channels, rate and length from the decoder, refused when they cannot
// make a buffer.
bool CSoundBuffer::SetOggFormat(OggVorbis_File* vf)
{
    vorbis_info* vi = ov_info(vf, -1);
    const ogg_int64_t total = ov_pcm_total(vf, -1);
    if (!vi || total <= 0 || vi->channels < 1 || vi->channels > 2 || vi->rate < long(DSBFREQUENCY_MIN) ||
        vi->rate > long(DSBFREQUENCY_MAX))
        return false;
    const ogg_int64_t bytes = total * vi->channels * 2;
    if (bytes > ogg_int64_t(1) << 31)
        return false;
    auto* f = static_cast<WAVEFORMATEX*>(AlignedAlloc(sizeof(WAVEFORMATEX), 16));
    if (!f)
        return false;
    f->wFormatTag = WAVE_FORMAT_PCM;
    f->nChannels = static_cast<WORD>(vi->channels);
    f->nSamplesPerSec = static_cast<DWORD>(vi->rate);
    f->nBlockAlign = static_cast<WORD>(2 * vi->channels);
    f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
    f->wBitsPerSample = 16;
    f->cbSize = 0;
    AlignedFree(m_format.format);
    m_format.format = f;
    m_format.dataSize = static_cast<DWORD>(bytes);
    return true;
}

// Takes the file: a static sound is decoded whole, a stream keeps it open.
int CSoundBuffer::LoadOgg(MemoryFile* file)
{
    auto* vf = static_cast<OggVorbis_File*>(AlignedAlloc(sizeof(OggVorbis_File), 16));
    if (!vf) {
        MemoryFile::Close(file);
        ShowError("OGGファイル読み込みエラー");
        return 0;
    }
    if (!OpenOggOverMemory(file, vf)) {
        AlignedFree(vf);
        ShowError("OGGファイル読み込みエラー");
        return 0;
    }
    if (!SetOggFormat(vf)) {
        ov_clear(vf);
        AlignedFree(vf);
        ShowError("OGGファイル読み込みエラー");
        return 0;
    }
    if (!IsStatic()) {
        m_format.decoder = vf;
        return 1;
    }
    auto* pcm = static_cast<std::uint8_t*>(AlignedAlloc(m_format.dataSize, 16));
    bool ok = pcm != nullptr;
    DWORD got = 0;
    while (ok && got < m_format.dataSize) {
        int bitstream = 0;
        const int want = static_cast<int>(std::min<DWORD>(kOggReadChunk, m_format.dataSize - got));
        const long r = ov_read(vf, reinterpret_cast<char*>(pcm + got), want, 0, 2, 1, &bitstream);
        if (r < 0)
            ok = false;
        else if (r == 0)
            break;
        else
            got += static_cast<DWORD>(r);
    }
    ov_clear(vf);
    AlignedFree(vf);
    if (!ok) {
        AlignedFree(pcm);
        ShowError("OGGファイル読み込みエラー");
        return 0;
    }
    m_decoded = pcm;
    return 1;
}

int CSoundBuffer::LoadOggStreamFromFile(const char* path)
{
    std::FILE* fp = qplat::OpenFile(path, "rb");
    auto* vf = static_cast<OggVorbis_File*>(AlignedAlloc(sizeof(OggVorbis_File), 16));
    if (!fp || !vf) {
        if (fp)
            std::fclose(fp);
        AlignedFree(vf);
        ShowError("OGGファイル読み込みエラー");
        return 0;
    }
    if (ov_open(fp, vf, nullptr, 0) != 0) {
        std::fclose(fp); // not taken by the decoder when it fails
        AlignedFree(vf);
        ShowError("OGGファイル読み込みエラー");
        return 0;
    }
    if (!SetOggFormat(vf)) {
        ov_clear(vf); // closes the file
        AlignedFree(vf);
        ShowError("OGGファイル読み込みエラー");
        return 0;
    }
    m_format.decoder = vf;
    return 1;
}

int CSoundBuffer::FinishLoadOgg(const char* name, DWORD voiceCount)
{
    m_format.channels = m_format.format->nChannels;
    m_format.sampleRate = static_cast<INT>(m_format.format->nSamplesPerSec);
    m_format.bytesPerSample = m_format.format->wBitsPerSample / 8;
    return FinishLoad(name, voiceCount);
}

bool CSoundBuffer::ReadWaveChunks(HMMIO h)
{
    m_format.riffChunk = MMCKINFO{};
    m_format.riffChunk.fccType = kWave;
    if (mmioDescend(h, &m_format.riffChunk, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
        return false;
    MMCKINFO fmt{};
    fmt.ckid = kFmt;
    if (mmioDescend(h, &fmt, &m_format.riffChunk, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || fmt.cksize < 16)
        return false;
    WAVEFORMATEX head{};
    if (mmioRead(h, reinterpret_cast<HPSTR>(&head), 16) != 16)
        return false;
    WORD extra = 0;
    if (head.wFormatTag != WAVE_FORMAT_PCM) {
        if (fmt.cksize < 18 || mmioRead(h, reinterpret_cast<HPSTR>(&extra), 2) != 2)
            return false;
        // The extra bytes belong to the "fmt " chunk and must lie inside it.
        if (DWORD(extra) > fmt.cksize - 18)
            return false;
    }
    auto* block = static_cast<WAVEFORMATEX*>(AlignedAlloc(sizeof(WAVEFORMATEX) + extra, 16));
    if (!block)
        return false;
    std::memcpy(block, &head, 16);
    block->cbSize = extra;
    if (extra && mmioRead(h, reinterpret_cast<HPSTR>(block + 1), extra) != LONG(extra)) {
        AlignedFree(block);
        return false;
    }
    if (mmioAscend(h, &fmt, 0) != MMSYSERR_NOERROR) {
        AlignedFree(block);
        return false;
    }
    m_format.dataChunk = MMCKINFO{};
    m_format.dataChunk.ckid = kData;
    if (mmioDescend(h, &m_format.dataChunk, &m_format.riffChunk, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) {
        AlignedFree(block);
        return false;
    }
    // A data size from the file counts no further than the file's end.
    const LONG here = mmioSeek(h, 0, SEEK_CUR);
    const LONG end = mmioSeek(h, 0, SEEK_END);
    if (here < 0 || end < here || mmioSeek(h, here, SEEK_SET) != here) {
        AlignedFree(block);
        return false;
    }
    m_format.dataChunk.cksize = std::min<DWORD>(m_format.dataChunk.cksize, DWORD(end - here));
    m_format.format = block;
    return true;
}

int CSoundBuffer::LoadWave(HMMIO h, const char* name, DWORD voiceCount)
{
    if (!ReadWaveChunks(h)) {
        mmioClose(h, 0);
        ShowError("WAVEデータを読み込めません");
        return 0;
    }
    m_format.dataSize = m_format.dataChunk.cksize;
    if (IsStatic()) {
        auto* pcm = static_cast<std::uint8_t*>(AlignedAlloc(m_format.dataSize ? m_format.dataSize : 1, 16));
        if (!pcm || mmioRead(h, reinterpret_cast<HPSTR>(pcm), LONG(m_format.dataSize)) != LONG(m_format.dataSize)) {
            mmioClose(h, 0);
            AlignedFree(pcm);
            ShowError("WAVEデータを読み込めません");
            return 0;
        }
        mmioClose(h, 0);
        m_decoded = pcm;
    } else {
        m_format.decoder = h;
    }
    m_format.channels = m_format.format->nChannels;
    m_format.sampleRate = static_cast<INT>(m_format.format->nSamplesPerSec);
    m_format.bytesPerSample = m_format.format->wBitsPerSample / 8;
    return FinishLoad(name, voiceCount);
}

int CSoundBuffer::FinishLoad(const char* name, DWORD voiceCount)
{
    if (!CreateMasterBuffer()) {
        AlignedFree(m_decoded);
        m_decoded = nullptr;
        return 0;
    }
    if (IsStatic()) {
        LPVOID p = nullptr;
        DWORD n = 0;
        HRESULT hr = m_master->Lock(0, m_format.dataSize, &p, &n, nullptr, nullptr, 0);
        if (hr == DSERR_BUFFERLOST) {
            m_master->Restore();
            hr = m_master->Lock(0, m_format.dataSize, &p, &n, nullptr, nullptr, 0);
        }
        if (FAILED(hr)) {
            ShowError("DirectSound8\nサウンドバッファのロックに失敗しました");
            m_master->Release();
            m_master = nullptr;
            AlignedFree(m_decoded);
            m_decoded = nullptr;
            return 0;
        }
        std::memcpy(p, m_decoded, std::min(n, m_format.dataSize));
        m_master->Unlock(p, n, nullptr, 0);
    }
    AlignedFree(m_decoded);
    m_decoded = nullptr;
    if (!CreateVoices(voiceCount))
        return 0;
    SetName(name);
    return 1;
}

bool CSoundBuffer::CreateMasterBuffer()
{
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE32;
    desc.dwFlags = m_format.flags | kExtraCaps;
    const std::uint64_t stream = 2ull * std::uint64_t(m_format.channels) * std::uint64_t(m_format.sampleRate) *
                                 m_format.bytesPerSample;
    desc.dwBufferBytes = IsStatic() ? m_format.dataSize : static_cast<DWORD>(std::min<std::uint64_t>(stream, ~0u));
    desc.lpwfxFormat = m_format.format;
    desc.guid3DAlgorithm = DS3DALG_DEFAULT;
    LPDIRECTSOUNDBUFFER temp = nullptr;
    if (FAILED(m_sound->GetDevice()->CreateSoundBuffer(&desc, &temp, nullptr))) {
        ShowError("DirectSound8\nサウンドバッファの作成に失敗しました");
        return false;
    }
    const HRESULT hr = temp->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&m_master));
    temp->Release();
    if (FAILED(hr)) {
        m_master = nullptr;
        ShowError("DirectSound8\nサウンドバッファの作成に失敗しました");
        return false;
    }
    return true;
}

bool CSoundBuffer::CreateVoices(DWORD count)
{
    if (count == 0)
        return true;
    auto* voices = static_cast<SoundVoice*>(AlignedAlloc(sizeof(SoundVoice) * count, 16));
    if (!voices)
        return false;
    m_voices = voices;
    m_voiceCount = count;
    for (DWORD i = 0; i < count; ++i) {
        SoundVoice& v = m_voices[i];
        v.owner = this;
        v.format = &m_format;
        LPDIRECTSOUNDBUFFER temp = nullptr;
        if (FAILED(m_sound->GetDevice()->DuplicateSoundBuffer(m_master, &temp)))
            return false;
        const HRESULT hr = temp->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&v.buffer));
        temp->Release();
        if (FAILED(hr)) {
            v.buffer = nullptr;
            return false;
        }
        if (m_format.flags & DSBCAPS_CTRL3D) {
            if (FAILED(v.buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&v.buffer3D))))
                v.buffer3D = nullptr;
            SetMode3D(v, DS3DMODE_DISABLE);
            if (v.buffer3D)
                v.buffer3D->SetVelocity(1.0f, 1.0f, 1.0f, DS3D_IMMEDIATE);
        }
        if (m_format.flags & DSBCAPS_CTRLPOSITIONNOTIFY) {
            if (FAILED(v.buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&v.notify))))
                v.notify = nullptr;
        }
    }
    return true;
}

void CSoundBuffer::SetMode3D(SoundVoice& v, INT mode)
{
    if (!v.buffer || v.mode3D == mode)
        return;
    v.mode3D = mode;
    if (v.buffer3D)
        v.buffer3D->SetMode(static_cast<DWORD>(mode), DS3D_IMMEDIATE);
}

int CSoundBuffer::Play(DWORD playFlags, float loopStart, int rewind)
{
    for (DWORD i = 0; i < m_voiceCount; ++i) {
        SoundVoice& v = m_voices[i];
        if (!v.buffer || IsPlaying(i))
            continue;
        if (IsStatic()) {
            LockSound();
            if (rewind)
                v.buffer->SetCurrentPosition(0);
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
        WaitForSingleObject(v.thread, INFINITE);
        CloseHandle(v.thread);
        v.thread = nullptr;
    }
    LockSound();
    v.stopRequested = 0;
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
    for (HANDLE& e : v.events) {
        if (e)
            CloseHandle(e);
        e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    if (!v.events[VOICE_EVENT_FIRST_HALF] || !v.events[VOICE_EVENT_SECOND_HALF] || !v.events[VOICE_EVENT_STOP]) {
        UnlockSound();
        return -1;
    }
    const DSBPOSITIONNOTIFY positions[VOICE_EVENT_COUNT] = {{0, v.events[VOICE_EVENT_FIRST_HALF]},
                                                            {BytesPerSecond(), v.events[VOICE_EVENT_SECOND_HALF]},
                                                            {DSBPN_OFFSETSTOP, v.events[VOICE_EVENT_STOP]}};
    if (FAILED(v.notify->SetNotificationPositions(VOICE_EVENT_COUNT, positions))) {
        UnlockSound();
        return -1;
    }
    UnlockSound();
    v.thread = CreateThread(nullptr, 0, &CSoundBuffer::StreamThread, &v, 0, nullptr);
    if (!v.thread)
        return -1;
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
        v.endPhase = StreamEndPhase::Playing;
        FillHalf(&v, 0);
        FillHalf(&v, 1);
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
    for (DWORD i = 0; i < m_voiceCount; ++i)
        UpdateVoice(i, 0);
    return 1;
}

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

namespace {

// A failed fill stops the voice when the stream does not loop, or when its
// data has ended and played out.
bool StopsAfterFailedFill(const SoundVoice& v)
{
    return NoLoop(v.loopStart) || v.endPhase >= StreamEndPhase::SilenceWritten;
}

} // namespace

DWORD CSoundBuffer::StreamThread(LPVOID voice)
{
    auto* v = static_cast<SoundVoice*>(voice);
    CSoundBuffer* self = v->owner;
    self->LockSound();
    if (v->stopRequested) {
        self->UnlockSound();
        return 1;
    }
    self->FillHalf(v, 0);
    if (FAILED(v->buffer->Play(0, 0, v->playFlags))) {
        v->buffer->Restore();
        if (FAILED(v->buffer->Play(0, 0, v->playFlags))) {
            self->UnlockSound();
            return 1;
        }
    }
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
