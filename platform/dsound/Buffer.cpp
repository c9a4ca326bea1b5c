// What the primary buffer and the secondary buffers do alike.
#include "platform/dsound/Internal.h"

#include <algorithm>
#include <cstring>

namespace qplat::dsound {

namespace {

// Integer PCM under either tag: plain, or extensible naming the PCM subtype.
bool IsPcmTag(const WAVEFORMATEX& format)
{
    if (format.wFormatTag == WAVE_FORMAT_PCM)
        return true;
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
        return false;
    WAVEFORMATEXTENSIBLE ext;
    std::memcpy(&ext, &format, sizeof ext);
    // Fewer valid bits than the container holds play as they stand: the
    // unused low bits are zero.
    return ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM && ext.Samples.wValidBitsPerSample >= 1 &&
           ext.Samples.wValidBitsPerSample <= format.wBitsPerSample;
}

} // namespace

bool ValidPcm(const WAVEFORMATEX* format)
{
    return format && IsPcmTag(*format) && (format->nChannels == 1 || format->nChannels == 2) &&
           (format->wBitsPerSample == 8 || format->wBitsPerSample == 16) &&
           format->nBlockAlign == format->nChannels * format->wBitsPerSample / 8 &&
           format->nSamplesPerSec >= DSBFREQUENCY_MIN && format->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

WAVEFORMATEX PlainPcm(const WAVEFORMATEX& format)
{
    WAVEFORMATEX plain = format;
    plain.wFormatTag = WAVE_FORMAT_PCM;
    plain.cbSize = 0;
    return plain;
}

HRESULT FillBufferCaps(DSBCAPS* caps, DWORD flags, DWORD bytes)
{
    if (!caps || caps->dwSize < sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    caps->dwFlags = flags | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = bytes;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

// As much of the format as the caller's size holds.
HRESULT CopyFormat(const WAVEFORMATEX& from, LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten)
{
    if (!format && !sizeWritten)
        return DSERR_INVALIDPARAM;
    if (format)
        std::memcpy(format, &from, std::min<DWORD>(sizeAllocated, sizeof(WAVEFORMATEX)));
    if (sizeWritten)
        *sizeWritten = format ? std::min<DWORD>(sizeAllocated, sizeof(WAVEFORMATEX)) : DWORD(sizeof(WAVEFORMATEX));
    return DS_OK;
}

HRESULT CheckVolume(DWORD flags, LONG volume)
{
    if (!(flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

} // namespace qplat::dsound
