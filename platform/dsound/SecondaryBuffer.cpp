// Secondary buffers: memory the engine writes through Lock and Unlock,
// duplicates that share it, cursors, position notifications and 3-D settings.
// What plays lives in the buffer's voice (Mixer.cpp).
#include "platform/dsound/Internal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qplat::dsound {

namespace {

// Gives the game sample memory to fill, play and place in space, while the playing state sits in a
// Voice that the shared Mixer reaches through a raw pointer. Creating a buffer or duplicate
// registers its voice and destroying it removes the voice, both under the mixer's mix mutex, which
// also guards cursors, gain, 3-D settings and lock state. Data enters in two steps: Lock hands out
// a copy, and Unlock writes it back. The counter spans all mixers and is reported, with the bytes
// a buffer holds, by the functions at the end.
std::atomic<int> s_liveBuffers{0};

// The creation flags stay fixed and pass to duplicates. They gate the volume calls, and in Find
// the 3-D and notification interfaces.
class SecondaryBuffer final : public SoundObject<IDirectSoundBuffer8, IDirectSound3DBuffer, IDirectSoundNotify> {
public:
    // Members initialise in declaration order, so m_bytes reads the size before m_voice takes the
    // memory pointer away. Swapping the two fields would dereference an empty pointer.
    SecondaryBuffer(std::shared_ptr<Mixer> mixer, std::shared_ptr<Memory> memory, const WAVEFORMATEX& format,
                    DWORD flags)
        : m_mixer(std::move(mixer)), m_fmt(format), m_flags(flags), m_bytes(static_cast<DWORD>(memory->size)),
          m_voice(std::move(memory), format, (flags & DSBCAPS_CTRL3D) != 0)
    {
        s_liveBuffers.fetch_add(1);
        std::lock_guard lock(m_mixer->mix);
        // The list holds the address of a member, so the object must not move while it is
        // registered.
        m_mixer->voices.push_back(&m_voice);
    }

    // A duplicate: the same memory and format, its own cursor and state.
    SecondaryBuffer(const SecondaryBuffer& original, const std::lock_guard<std::mutex>& mixLock)
        : m_mixer(original.m_mixer), m_fmt(original.m_fmt), m_flags(original.m_flags), m_bytes(original.m_bytes),
          m_voice(original.m_voice, mixLock), m_volume(original.m_volume)
    {
        s_liveBuffers.fetch_add(1);
        // The caller already holds the mix lock, which the mixLock parameter attests. Locking the
        // mutex again here would deadlock.
        m_mixer->voices.push_back(&m_voice);
    }

    ~SecondaryBuffer() override
    {
        {
            // The voice leaves the list under the lock, before any member is destroyed, so the
            // mixer cannot find a half-destroyed voice.
            std::lock_guard lock(m_mixer->mix);
            auto& v = m_mixer->voices;
            v.erase(std::remove(v.begin(), v.end(), &m_voice), v.end());
        }
        s_liveBuffers.fetch_sub(1);
    }

    SecondaryBuffer* Duplicate()
    {
        // The lock spans the whole copy, so voice and volume come from one moment. A failed
        // allocation of the object gives null, but one inside its constructor still throws
        // bad_alloc.
        std::lock_guard lock(m_mixer->mix);
        return new (std::nothrow) SecondaryBuffer(*this, lock);
    }

    const std::shared_ptr<Mixer>& GetMixer() const { return m_mixer; }

    // IDirectSoundBuffer
    HRESULT GetCaps(DSBCAPS* caps) override { return FillBufferCaps(caps, m_flags, m_bytes); }
    HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override
    {
        // Both cursors are read under one lock, so they describe the same instant.
        std::lock_guard lock(m_mixer->mix);
        if (playCursor)
            *playCursor = PlayCursor();
        if (writeCursor)
            *writeCursor = WriteCursor();
        return DS_OK;
    }
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) override
    {
        return CopyFormat(m_fmt, format, sizeAllocated, sizeWritten);
    }
    HRESULT GetVolume(LONG* volume) override
    {
        if (!volume)
            return DSERR_INVALIDPARAM;
        if (!(m_flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        return ReadLocked(m_mixer->mix, volume, m_volume);
    }
    HRESULT GetStatus(LPDWORD status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_mixer->mix);
        *status = (m_voice.Playing() ? DSBSTATUS_PLAYING : 0) |
                  (m_voice.state == PlayState::Looping ? DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2, LPDWORD bytes2,
                 DWORD flags) override
    {
        if (!ptr1 || !bytes1)
            return DSERR_INVALIDPARAM;
        if (HRESULT hr = Injected(DsFailure::Lock); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mixer->mix);
        // There is one scratch copy, so a second lock is refused: resizing it could invalidate the
        // pointers the first caller holds.
        if (m_locked)
            return DSERR_INVALIDCALL;
        // The flags override the arguments, so the range check below must come after them.
        if (flags & DSBLOCK_FROMWRITECURSOR)
            offset = WriteCursor();
        if (flags & DSBLOCK_ENTIREBUFFER)
            bytes = m_bytes;
        if (offset >= m_bytes || bytes == 0 || bytes > m_bytes)
            return DSERR_INVALIDPARAM;
        // A range past the end wraps to the start. With 1000 bytes, offset 900 and 300 requested,
        // first is 100 and second is 200.
        DWORD first = std::min(bytes, m_bytes - offset);
        DWORD second = bytes - first;
        // A caller that takes no second pointer gets only the part before the end, 100 bytes in
        // that example.
        if (!ptr2)
            second = 0;
        // The caller writes into a private copy; Unlock commits it under the
        // mixer's lock, so the mixer never reads memory being written.
        try {
            // Done before any lock state is set, so running out of memory leaves the buffer
            // unlocked.
            m_scratch.resize(std::size_t(first) + second);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        Memory& memory = *m_voice.memory;
        // The copy starts with the current contents, so bytes the caller leaves alone are written
        // back unchanged.
        std::memcpy(m_scratch.data(), memory.Bytes() + offset, first);
        if (second)
            std::memcpy(m_scratch.data() + first, memory.Bytes(), second);
        m_locked = true;
        m_lockOffset = offset;
        m_lockFirst = first;
        m_lockSecond = second;
        *ptr1 = m_scratch.data();
        *bytes1 = first;
        // The wrapped part follows the first directly in the scratch copy; null tells the caller
        // nothing wrapped.
        if (ptr2)
            *ptr2 = second ? m_scratch.data() + first : nullptr;
        if (bytes2)
            *bytes2 = second;
        return DS_OK;
    }
    HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) override
    {
        std::lock_guard lock(m_mixer->mix);
        // The pointers must be those Lock gave out. The counts may be smaller, and then only that
        // much is committed. A refused call leaves the buffer locked, so the caller can try again.
        if (!m_locked || ptr1 != m_scratch.data() || bytes1 > m_lockFirst ||
            (ptr2 && (ptr2 != m_scratch.data() + m_lockFirst || bytes2 > m_lockSecond)))
            return DSERR_INVALIDPARAM;
        Memory& memory = *m_voice.memory;
        std::memcpy(memory.Bytes() + m_lockOffset, m_scratch.data(), bytes1);
        // The wrapped part belongs at the start of the memory. Duplicates share that memory, so
        // they play the new data too.
        if (ptr2 && bytes2)
            std::memcpy(memory.Bytes(), m_scratch.data() + m_lockFirst, bytes2);
        m_locked = false;
        // No second copy of a loaded sound stays behind; a stream's next
        // lock makes its small one again.
        std::vector<std::uint8_t>().swap(m_scratch);
        return DS_OK;
    }
    HRESULT Play(DWORD /*reserved*/, DWORD /*priority*/, DWORD flags) override
    {
        std::lock_guard lock(m_mixer->mix);
        m_voice.Start((flags & DSBPLAY_LOOPING) != 0);
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD newPosition) override
    {
        if (newPosition / m_fmt.nBlockAlign >= m_voice.length)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_mixer->mix);
        // The position is 32.32 fixed point in frames, so the fraction is cleared and a byte
        // offset inside a frame rounds down. With 4-byte frames, byte 10 becomes frame 2, and the
        // play cursor then reads 8.
        m_voice.pos = std::uint64_t(newPosition / m_fmt.nBlockAlign) << 32;
        return DS_OK;
    }
    // A secondary buffer's format is fixed when it is created.
    HRESULT SetFormat(const WAVEFORMATEX* /*format*/) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override
    {
        if (HRESULT hr = CheckVolume(m_flags, volume); FAILED(hr))
            return hr;
        // Worked out before locking, so the mixer waits only for two stores.
        const float gain = VolumeToGain(volume);
        std::lock_guard lock(m_mixer->mix);
        m_volume = volume;
        m_voice.gain = gain;
        return DS_OK;
    }
    HRESULT Stop() override
    {
        std::lock_guard lock(m_mixer->mix);
        m_voice.Stop();
        return DS_OK;
    }
    // Buffers are never lost.
    HRESULT Restore() override { return DS_OK; }

    // IDirectSound3DBuffer
    HRESULT GetMode(LPDWORD mode) override
    {
        if (!mode)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_mixer->mix);
        *mode = static_cast<DWORD>(m_voice.mode);
        return DS_OK;
    }
    HRESULT GetPosition(D3DVECTOR* position) override { return ReadLocked(m_mixer->mix, position, m_voice.position); }
    HRESULT GetMinDistance(float* distance) override
    {
        return ReadLocked(m_mixer->mix, distance, m_voice.minDistance);
    }
    HRESULT GetMaxDistance(float* distance) override
    {
        return ReadLocked(m_mixer->mix, distance, m_voice.maxDistance);
    }
    HRESULT SetMode(DWORD mode, DWORD /*apply*/) override
    {
        // The modes run from 0 to 2 and DWORD is unsigned, so one comparison covers the range.
        return WriteLocked(m_mixer->mix, mode <= DS3DMODE_DISABLE, m_voice.mode, static_cast<Mode3D>(mode));
    }
    HRESULT SetPosition(float x, float y, float z, DWORD /*apply*/) override
    {
        return WriteLocked(m_mixer->mix, Finite(x, y, z), m_voice.position, Vec{x, y, z});
    }
    HRESULT SetMinDistance(float distance, DWORD /*apply*/) override
    {
        // Zero is allowed here; NaN and infinity are not.
        return WriteLocked(m_mixer->mix, distance >= 0.0f && std::isfinite(distance), m_voice.minDistance, distance);
    }
    HRESULT SetMaxDistance(float distance, DWORD /*apply*/) override
    {
        // NaN and zero fail the comparison, while infinity passes.
        return WriteLocked(m_mixer->mix, distance > 0.0f, m_voice.maxDistance, distance);
    }
    HRESULT SetVelocity(float x, float y, float z, DWORD /*apply*/) override
    {
        if (!Finite(x, y, z))
            return DSERR_INVALIDPARAM;
        // Kept for the interface's sake: the mixer applies no Doppler shift.
        return DS_OK;
    }

    // IDirectSoundNotify
    HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override
    {
        if (count > 0 && !positions)
            return DSERR_INVALIDPARAM;
        // The list is built in full before the voice is touched, so one bad entry leaves the old
        // notifications in place. A count of zero gives an empty list, which clears them.
        std::vector<Notify> list;
        for (DWORD i = 0; i < count; ++i) {
            const DSBPOSITIONNOTIFY& p = positions[i];
            if (!p.hEventNotify)
                return DSERR_INVALIDPARAM;
            // The stop marker is tested first because, as an offset, it would fail the range
            // check. Other offsets become frame numbers: byte 4410 with 2-byte frames is frame
            // 2205.
            if (p.dwOffset == DSBPN_OFFSETSTOP)
                list.push_back({0, Notify::Kind::Stop, p.hEventNotify});
            else if (p.dwOffset < m_bytes)
                list.push_back({p.dwOffset / m_fmt.nBlockAlign, Notify::Kind::Offset, p.hEventNotify});
            else
                return DSERR_INVALIDPARAM;
        }
        std::lock_guard lock(m_mixer->mix);
        // Tested under the same lock as the store, so Play cannot slip in between.
        if (m_voice.Playing())
            return DSERR_INVALIDCALL;
        m_voice.notifies = std::move(list);
        return DS_OK;
    }

    std::size_t HeldBytes()
    {
        std::lock_guard lock(m_mixer->mix);
        // Capacity counts what is allocated, not what is in use. Shared memory counts in full for
        // each duplicate, so sums over duplicates exceed the real total.
        return m_voice.memory->words.capacity() * sizeof(std::uint16_t) + m_scratch.capacity();
    }

private:
    // An interface whose creation flag is absent fails just like an unknown one. IUnknown and both
    // buffer interfaces give the same pointer, as COM identity expects.
    HRESULT Find(REFIID iid, void** out) override
    {
        if (iid == IID_IDirectSoundBuffer8) {
            if (HRESULT hr = Injected(DsFailure::QueryBuffer8); FAILED(hr))
                return hr;
            *out = static_cast<IDirectSoundBuffer8*>(this);
        } else if (iid == IID_IUnknown || iid == IID_IDirectSoundBuffer) {
            *out = static_cast<IDirectSoundBuffer8*>(this);
        } else if (iid == IID_IDirectSound3DBuffer && (m_flags & DSBCAPS_CTRL3D)) {
            *out = static_cast<IDirectSound3DBuffer*>(this);
        } else if (iid == IID_IDirectSoundNotify && (m_flags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
            *out = static_cast<IDirectSoundNotify*>(this);
        } else {
            return E_NOINTERFACE;
        }
        return S_OK;
    }

    // Under the mix lock. The mixer reads ahead by at most one chunk; the
    // write cursor calls it 10 ms.
    DWORD PlayCursor() const { return static_cast<DWORD>((m_voice.pos >> 32) * m_fmt.nBlockAlign); }
    DWORD WriteCursor() const
    {
        const DWORD p = PlayCursor();
        // At 22050 Hz with 2-byte frames the lead is 220 frames, or 440 bytes. Playing at byte 800
        // of 1000, the write cursor wraps to 240. A stopped buffer has no lead, so both cursors
        // agree.
        const std::uint64_t lead = std::uint64_t(m_fmt.nSamplesPerSec / 100) * m_fmt.nBlockAlign;
        return m_voice.Playing() ? static_cast<DWORD>((p + lead) % m_bytes) : p;
    }

    // Shared ownership keeps the mutex and voice list alive until the destructor has used them.
    const std::shared_ptr<Mixer> m_mixer;
    // This and the next two fields never change, so they are read without the lock.
    const WAVEFORMATEX m_fmt;
    const DWORD m_flags;
    const DWORD m_bytes;

    // Under m_mixer->mix.
    Voice m_voice;
    // In hundredths of a decibel, 0 being full volume. The voice holds only the derived gain.
    LONG m_volume = 0;
    bool m_locked = false;
    // The offset and the two lengths mean something only while m_locked is set; Unlock uses the
    // lengths as upper limits.
    DWORD m_lockOffset = 0;
    DWORD m_lockFirst = 0;
    DWORD m_lockSecond = 0;
    std::vector<std::uint8_t> m_scratch; // written by the locking caller only
};

} // namespace

// The format's nBlockAlign and the byte count must arrive non-zero, since the cursor code divides
// by them.
HRESULT CreateSecondaryBuffer(const std::shared_ptr<Mixer>& mixer, const WAVEFORMATEX& format, DWORD bytes,
                              DWORD flags, LPDIRECTSOUNDBUFFER* buffer)
{
    SecondaryBuffer* b = nullptr;
    // Covers the memory, the object and its entry in the voice list. On failure the caller's
    // pointer stays unwritten.
    try {
        // New buffers hold silence.
        auto memory = std::make_shared<Memory>(bytes, format.wBitsPerSample);
        b = new SecondaryBuffer(mixer, std::move(memory), format, flags);
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    *buffer = static_cast<IDirectSoundBuffer8*>(b);
    return DS_OK;
}

HRESULT DuplicateSecondaryBuffer(const std::shared_ptr<Mixer>& mixer, LPDIRECTSOUNDBUFFER original,
                                 LPDIRECTSOUNDBUFFER* duplicate)
{
    // The cast yields null for a null pointer or a primary buffer. The mixer must match too,
    // because a duplicate joins its source's mixer.
    auto* source = dynamic_cast<SecondaryBuffer*>(original);
    if (!source || source->GetMixer() != mixer)
        return DSERR_INVALIDPARAM;
    SecondaryBuffer* b = nullptr;
    try {
        b = source->Duplicate();
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    if (!b)
        return DSERR_OUTOFMEMORY;
    *duplicate = static_cast<IDirectSoundBuffer8*>(b);
    return DS_OK;
}

} // namespace qplat::dsound

namespace qplat {

int LiveSoundBuffers()
{
    return dsound::s_liveBuffers.load();
}

std::size_t SoundBufferHeldBytes(IDirectSoundBuffer* buffer)
{
    // Null and buffers of another kind count as holding nothing.
    auto* b = dynamic_cast<dsound::SecondaryBuffer*>(buffer);
    return b != nullptr ? b->HeldBytes() : 0;
}

} // namespace qplat
