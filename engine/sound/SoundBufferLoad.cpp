// Loading: the WAVE and Ogg Vorbis readers, the master buffer and the voices
// that duplicate it.
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/SoundBufferInternal.h"

#include "engine/sound/Sound.h"
#include "engine/io/MemoryFile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

using sound_buffer_detail::kData;

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr DWORD kExtraCaps = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
constexpr int kOggReadChunk = 4096;
constexpr ogg_int64_t kMaxOggPageBytes = 27 + 255 + 255 * 255;

void ShowError(const char* utf8)
{
    MessageBoxA(nullptr, qplat::Utf8ToCp932(utf8).c_str(), "Error", MB_OK);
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

std::atomic<std::size_t> s_largestOggDecodeBlock{0};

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
} // namespace

std::size_t sound_buffer_detail::LargestOggDecodeBlock() { return s_largestOggDecodeBlock.load(); }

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
// make a buffer. The length is the last page's granule position, which a
// damaged file can set to anything: it must fit what the file could hold.
// Each audio packet takes at least one byte of its page's segment table and
// gives at most half a long block of frames. (The decoder's byte count of
// the file can leave out the last page, so one page more is allowed.)
// A chained file (Ogg files joined end to end) plays its links one after
// the other in one buffer of one rate: a link of another rate or channel
// count is refused rather than heard at the wrong pitch.
bool CSoundBuffer::SetOggFormat(OggVorbis_File* vf)
{
    const long links = ov_streams(vf);
    vorbis_info* vi = ov_info(vf, 0);
    const ogg_int64_t total = ov_pcm_total(vf, -1);
    if (links < 1 || !vi || total <= 0 || vi->channels < 1 || vi->channels > 2 ||
        vi->rate < long(DSBFREQUENCY_MIN) || vi->rate > long(DSBFREQUENCY_MAX))
        return false;
    long longBlock = vorbis_info_blocksize(vi, 1);
    for (long i = 1; i < links; ++i) {
        const vorbis_info* link = ov_info(vf, static_cast<int>(i));
        if (!link || link->channels != vi->channels || link->rate != vi->rate)
            return false;
        longBlock = std::max(longBlock, static_cast<long>(vorbis_info_blocksize(const_cast<vorbis_info*>(link), 1)));
    }
    const ogg_int64_t fileBytes = ov_raw_total(vf, -1);
    if (fileBytes <= 0 || longBlock < 2 || total / (longBlock / 2) > fileBytes + kMaxOggPageBytes)
        return false;
    // The decoder opens a chained file at the start of its second link:
    // every read starts from the first.
    if (ov_pcm_tell(vf) != 0 && ov_pcm_seek(vf, 0) != 0)
        return false;
    if (total > (ogg_int64_t(1) << 31) / (vi->channels * 2))
        return false;
    const ogg_int64_t bytes = total * vi->channels * 2;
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
    s_largestOggDecodeBlock = 0;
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
    // The block grows with what decodes, up to the claimed length, so a
    // file claiming more than it holds costs no more than what it holds.
    // Decoding ends where a read gives nothing; the sound is what decoded.
    const ogg_int64_t fileBytes = ov_raw_total(vf, -1);
    DWORD capacity = static_cast<DWORD>(
        std::min<ogg_int64_t>(m_format.dataSize, std::max<ogg_int64_t>(kOggReadChunk, 8 * fileBytes)));
    auto* pcm = static_cast<std::uint8_t*>(AlignedAllocUninitialised(capacity, 16));
    s_largestOggDecodeBlock = capacity;
    bool ok = pcm != nullptr;
    DWORD got = 0;
    while (ok && got < m_format.dataSize) {
        if (got == capacity) {
            const DWORD grown = static_cast<DWORD>(std::min<std::uint64_t>(m_format.dataSize, 2ull * capacity));
            auto* bigger = static_cast<std::uint8_t*>(AlignedAllocUninitialised(grown, 16));
            if (!bigger) {
                ok = false;
                break;
            }
            std::memcpy(bigger, pcm, got);
            AlignedFree(pcm);
            pcm = bigger;
            capacity = grown;
            s_largestOggDecodeBlock = capacity;
        }
        int bitstream = 0;
        const int want = static_cast<int>(std::min<DWORD>(kOggReadChunk, capacity - got));
        const long r = ov_read(vf, reinterpret_cast<char*>(pcm + got), want, 0, 2, 1, &bitstream);
        if (r == 0)
            break; // the sound ends before its claimed length
        if (r < 0) {
            ok = false; // damaged
            break;
        }
        got += static_cast<DWORD>(r);
    }
    ov_clear(vf);
    AlignedFree(vf);
    if (ok && got == 0)
        ok = false;
    if (ok)
        m_format.dataSize = got;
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
