// The primary buffer: the output's format and master volume, and the listener.
#include "platform/dsound/Internal.h"

#include <new>

namespace qplat::dsound {

namespace {

// Presents the shared Mixer itself as a DirectSound buffer, holding no sample memory of its own.
// Format, master volume and the listener's pose are stored in the Mixer, so what one call sets is
// what the mixing thread and the getters see. Setters check their arguments first and then write
// under the mixer's mix mutex. Transport calls change nothing, because the output runs for as long
// as the Output behind it does. The creation flags are fixed and decide whether Find hands out the
// listener.
class PrimaryBuffer final : public SoundObject<IDirectSoundBuffer, IDirectSound3DListener> {
public:
    PrimaryBuffer(std::shared_ptr<Mixer> mixer, DWORD flags) : m_mixer(std::move(mixer)), m_flags(flags) {}

    // IDirectSoundBuffer
    HRESULT GetCaps(DSBCAPS* caps) override
    {
        // With no memory of its own, the buffer reports one mixing chunk, in bytes, as its size.
        return FillBufferCaps(caps, m_flags, static_cast<DWORD>(kChunkFrames * kOutputFrameBytes));
    }
    HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override
    {
        if (playCursor)
            *playCursor = 0;
        if (writeCursor)
            *writeCursor = 0;
        return DS_OK;
    }
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) override
    {
        // SetFormat may replace the whole structure from another thread, so the copy is made under
        // the lock.
        std::lock_guard lock(m_mixer->mix);
        return CopyFormat(m_mixer->primaryFormat, format, sizeAllocated, sizeWritten);
    }
    HRESULT GetVolume(LONG* volume) override { return ReadLocked(m_mixer->mix, volume, m_mixer->masterVolume); }
    HRESULT GetStatus(LPDWORD status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    // The mix is ours: nobody writes the primary buffer.
    HRESULT Lock(DWORD /*offset*/, DWORD /*bytes*/, LPVOID* /*ptr1*/, LPDWORD /*bytes1*/, LPVOID* /*ptr2*/,
                 LPDWORD /*bytes2*/, DWORD /*flags*/) override
    {
        return DSERR_PRIOLEVELNEEDED;
    }
    // It always plays, and loops.
    HRESULT Play(DWORD /*reserved*/, DWORD /*priority*/, DWORD flags) override
    {
        return (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT SetCurrentPosition(DWORD /*newPosition*/) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override
    {
        if (HRESULT hr = Injected(DsFailure::PrimaryFormat); FAILED(hr))
            return hr;
        // The level is tested before the format, so a bad format below Priority still gives
        // DSERR_PRIOLEVELNEEDED. The level is atomic and needs no mix lock.
        if (m_mixer->cooperativeLevel.load() < CooperativeLevel::Priority)
            return DSERR_PRIOLEVELNEEDED;
        if (!ValidPcm(format))
            return DSERR_BADFORMAT;
        std::lock_guard lock(m_mixer->mix);
        m_mixer->primaryFormat = PlainPcm(*format);
        return DS_OK;
    }
    HRESULT SetVolume(LONG volume) override
    {
        if (HRESULT hr = CheckVolume(m_flags, volume); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mixer->mix);
        // The volume is kept for GetVolume in hundredths of a decibel, and the gain is derived
        // from it. Both change under one lock, so they cannot disagree.
        m_mixer->masterVolume = volume;
        m_mixer->masterGain = VolumeToGain(volume);
        return DS_OK;
    }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(LPVOID /*ptr1*/, DWORD /*bytes1*/, LPVOID /*ptr2*/, DWORD /*bytes2*/) override
    {
        return DSERR_INVALIDCALL;
    }
    HRESULT Restore() override { return DS_OK; }

    // IDirectSound3DListener
    HRESULT GetPosition(D3DVECTOR* position) override { return ReadLocked(m_mixer->mix, position, m_mixer->listener); }
    HRESULT SetPosition(float x, float y, float z, DWORD /*apply*/) override
    {
        return WriteLocked(m_mixer->mix, Finite(x, y, z), m_mixer->listener, Vec{x, y, z});
    }
    HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                           DWORD /*apply*/) override
    {
        const Vec front{frontX, frontY, frontZ};
        const Vec top{topX, topY, topZ};
        const Vec right = Cross(top, front);
        // Parallel or zero vectors span no plane and give a zero cross product. Top (0,1,0) with
        // front (0,0,1) gives right (1,0,0), whose square is 1, and passes; top (0,0,2) gives 0
        // and is refused. Writing the test as "not greater" also catches NaN, and isfinite catches
        // squares that overflow.
        if (!(Dot(right, right) > 0.0f) || !std::isfinite(Dot(right, right)))
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_mixer->mix);
        m_mixer->front = front;
        m_mixer->top = top;
        return DS_OK;
    }
    // Every setting takes effect at once.
    HRESULT CommitDeferredSettings() override { return DS_OK; }

private:
    // Private, so a holder of an interface ends it through Release and not with delete.
    ~PrimaryBuffer() override = default;

    HRESULT Find(REFIID iid, void** out) override
    {
        // Each interface base has its own address inside the object, so the cast must name the
        // right one before the pointer becomes void.
        if (iid == IID_IUnknown || iid == IID_IDirectSoundBuffer)
            *out = static_cast<IDirectSoundBuffer*>(this);
        else if (iid == IID_IDirectSound3DListener && (m_flags & DSBCAPS_CTRL3D)) {
            if (HRESULT hr = Injected(DsFailure::Listener); FAILED(hr))
                return hr;
            *out = static_cast<IDirectSound3DListener*>(this);
        } else
            return E_NOINTERFACE;
        return S_OK;
    }

    const std::shared_ptr<Mixer> m_mixer;
    const DWORD m_flags;
};

} // namespace

HRESULT CreatePrimaryBuffer(const std::shared_ptr<Mixer>& mixer, DWORD flags, LPDIRECTSOUNDBUFFER* buffer)
{
    // The caller's pointer is written only on success.
    auto* p = new (std::nothrow) PrimaryBuffer(mixer, flags);
    if (!p)
        return DSERR_OUTOFMEMORY;
    *buffer = p;
    return DS_OK;
}

} // namespace qplat::dsound
