// The device object: buffer creation and duplication, caps, the cooperative
// level, and DirectSoundCreate8, which picks the output the mix goes to.
#include "platform/dsound/Internal.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Our own identifiers; nothing outside this process ever sees them.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// QueryInterface tells interfaces apart by comparing these values, so each must stay different
// from the others.
const IID IID_IDirectSound8 = {0x51E0A001, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const IID IID_IDirectSoundBuffer = {0x51E0A002, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
const IID IID_IDirectSoundBuffer8 = {0x51E0A003, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};
const IID IID_IDirectSound3DBuffer = {0x51E0A004, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}};
const IID IID_IDirectSound3DListener = {0x51E0A005, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}};
const IID IID_IDirectSoundNotify = {0x51E0A006, 0x5D10, 0x4A9B, {0x90, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06}};
const GUID DS3DALG_DEFAULT = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace qplat::dsound {

namespace {

// Every buffer made here is given the same shared mixer, which can therefore outlive the device.
// The object starts without an output; DirectSoundCreate8 attaches one once it has opened.
class DirectSound final : public SoundObject<IDirectSound8> {
public:
    explicit DirectSound(std::shared_ptr<Mixer> mixer) : m_mixer(std::move(mixer)) {}

    const std::shared_ptr<Mixer>& GetMixer() const { return m_mixer; }
    void SetOutput(std::unique_ptr<Output> output) { m_output = std::move(output); }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) override
    {
        if (!buffer)
            return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        // Either of two description sizes is accepted. Aggregation is refused, so outer must be
        // null.
        if (!desc || (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != DSBUFFERDESC_SIZE32) || outer)
            return DSERR_INVALIDPARAM;
        // The level starts at None, so even the primary buffer cannot be created before
        // SetCooperativeLevel has succeeded once.
        if (m_mixer->cooperativeLevel.load() == CooperativeLevel::None)
            return DSERR_UNINITIALIZED;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (HRESULT hr = Injected(DsFailure::PrimaryBuffer); FAILED(hr))
                return hr;
            // The primary buffer has no size or format of its own choosing at creation; the caller
            // must leave both empty.
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat)
                return DSERR_INVALIDPARAM;
            return CreatePrimaryBuffer(m_mixer, desc->dwFlags, buffer);
        }
        if (HRESULT hr = Injected(DsFailure::SecondaryBuffer); FAILED(hr))
            return hr;
        const WAVEFORMATEX* f = desc->lpwfxFormat;
        if (!f)
            return DSERR_INVALIDPARAM;
        if (!ValidPcm(f))
            return DSERR_BADFORMAT;
        // At least one whole frame must fit. A voice's length is its bytes divided by nBlockAlign,
        // and at 0 the mixer's length - 1 would wrap and its loop modulo would divide by zero.
        // With 4-byte frames, 10 bytes give a length of 2 and the last 2 bytes are not played.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes < f->nBlockAlign)
            return DSERR_INVALIDPARAM;
        // 3-D sources are mono.
        if ((desc->dwFlags & DSBCAPS_CTRL3D) && f->nChannels != 1)
            return DSERR_INVALIDPARAM;
        return CreateSecondaryBuffer(m_mixer, PlainPcm(*f), desc->dwBufferBytes, desc->dwFlags, buffer);
    }
    HRESULT GetCaps(DSCAPS* caps) override
    {
        // The injected result comes before the argument check, so it is returned even for a null
        // caps.
        if (HRESULT hr = Injected(DsFailure::Caps); FAILED(hr))
            return hr;
        if (!caps || caps->dwSize != sizeof(DSCAPS))
            return DSERR_INVALIDPARAM;
        // Clears all that follows dwSize, so the fields not set below read as 0 while the caller's
        // size stays.
        std::memset(reinterpret_cast<char*>(caps) + sizeof(DWORD), 0, sizeof(DSCAPS) - sizeof(DWORD));
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                        DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        caps->dwPrimaryBuffers = 1;
        return DS_OK;
    }
    HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* duplicate) override
    {
        if (!duplicate)
            return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        if (HRESULT hr = Injected(DsFailure::Duplicate); FAILED(hr))
            return hr;
        return DuplicateSecondaryBuffer(m_mixer, original, duplicate);
    }
    HRESULT SetCooperativeLevel(HWND /*window*/, DWORD level) override
    {
        if (HRESULT hr = Injected(DsFailure::CooperativeLevel); FAILED(hr))
            return hr;
        // The levels are consecutive, so this range test keeps the cast below to a named
        // CooperativeLevel. It also refuses 0: once set, the level cannot go back to None.
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        // Output is not tied to a window: every level behaves as with
        // DSBCAPS_GLOBALFOCUS.
        m_mixer->cooperativeLevel.store(static_cast<CooperativeLevel>(level));
        return DS_OK;
    }

private:
    // The output stops (and a running SDL callback finishes) before the
    // mixer can go.
    ~DirectSound() override { m_output.reset(); }

    // Takes no reference itself; QueryInterface adds one after this succeeds. Both identifiers
    // yield the same pointer.
    HRESULT Find(REFIID iid, void** out) override
    {
        if (!(iid == IID_IUnknown || iid == IID_IDirectSound8))
            return E_NOINTERFACE;
        *out = static_cast<IDirectSound8*>(this);
        return S_OK;
    }

    const std::shared_ptr<Mixer> m_mixer;
    // Null until SetOutput, and still null in the destructor when no output could be opened.
    std::unique_ptr<Output> m_output;
};

// The output the next device mixes to: the in-memory one when a test asked
// for it, nothing in real time with QUORVANE_SOUND_OUTPUT=null, else SDL.
std::unique_ptr<Output> OpenOutput(const std::shared_ptr<Mixer>& mixer)
{
    // Tested first, so a test's request wins over the environment variable.
    if (MemoryOutputRequested())
        return OpenMemoryOutput(mixer);
    const char* chosen = std::getenv("QUORVANE_SOUND_OUTPUT");
    if (chosen && std::strcmp(chosen, "null") == 0)
        return OpenNullOutput(mixer);
    return OpenSdlOutput(mixer);
}

} // namespace

} // namespace qplat::dsound

// Builds the mixer, then the device, then the output that drives them. *out stays null unless
// every step succeeds.
HRESULT DirectSoundCreate8(LPCGUID /*device*/, LPDIRECTSOUND8* out, IUnknown* outer)
{
    using namespace qplat::dsound;
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer)
        return DSERR_INVALIDPARAM;
    if (HRESULT hr = Injected(qplat::DsFailure::Create); FAILED(hr))
        return hr;
    std::shared_ptr<Mixer> mixer;
    // The Mixer also allocates its accumulator of 1024 * 2 floats; a failure there must become a
    // result code instead of an exception leaving this call.
    try {
        mixer = std::make_shared<Mixer>();
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    auto* ds = new (std::nothrow) DirectSound(mixer);
    if (!ds)
        return DSERR_OUTOFMEMORY;
    // The output may start mixing before it is attached; with no voices yet, it gets silence.
    std::unique_ptr<Output> output = OpenOutput(ds->GetMixer());
    if (!output) {
        // Gives up the reference that success would have handed to the caller, which destroys the
        // device.
        ds->Release();
        return DSERR_NODRIVER;
    }
    // From here the device owns the output and stops it when the device is destroyed.
    ds->SetOutput(std::move(output));
    *out = ds;
    return DS_OK;
}
