// The sound device and buffers the engine plays through, on our own mixer.
//
// The mixer always produces 44100 Hz, 16-bit stereo. It feeds an SDL2 audio
// device, or mixes into nothing in real time when QUORVANE_SOUND_OUTPUT=null;
// tests and benchmarks pull it into memory through DSoundTesting.h.
// Every buffer call takes the mixer's own short lock; the mixing thread
// takes nothing else, so callers may hold their own locks around buffer calls.
#pragma once

#include "platform/win32/D3DVector.h"
#include "platform/win32/Types.h"
#include "platform/winmm/MmSystem.h"

#include <cstddef>
#include <cstdint>

// These are only declared here. A const at namespace scope would otherwise be private to each
// source file, so extern makes them share the one definition that must be linked in.
extern const IID IID_IUnknown;
extern const IID IID_IDirectSound8;
extern const IID IID_IDirectSoundBuffer;
extern const IID IID_IDirectSoundBuffer8;
extern const IID IID_IDirectSound3DBuffer;
extern const IID IID_IDirectSound3DListener;
extern const IID IID_IDirectSoundNotify;
extern const GUID DS3DALG_DEFAULT;
extern const GUID GUID_NULL;

// The cast is needed because the literal is above 0x7FFFFFFF. As a signed HRESULT it turns
// negative, which is how a failure is told from a success.
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
// Several names here are plain aliases of the general codes, so a switch that lists both
// DSERR_GENERIC and E_FAIL has a duplicate case and won't compile.
constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_GENERIC = E_FAIL;
// The sound-specific codes share the upper half 0x8878 and differ in the low 16 bits: 0x000A is
// code 10, 0x001E is 30, 0x00AA is 170.
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);

// The levels are plain numbers, not bits. Compare them with ==, since DSSCL_EXCLUSIVE &
// DSSCL_PRIORITY is 3 & 2 = 2 and would pass as a match.
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// Each flag is a separate bit, to be combined with OR in dwFlags: a 3D buffer with volume control
// is 0x10 | 0x80 = 0x90.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_CTRLFX = 0x00000200;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
// Status bits don't line up with the play flags: looping is 1 when passed to Play but 4 in the
// status. A playing, looping buffer reads 1 | 4 = 5, and testing it with DSBPLAY_LOOPING would
// really test for playing.
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;
// Stands in dwOffset for "when the buffer stops". It can't collide with a real byte offset,
// because DSBSIZE_MAX is far below it.
constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFFu;

// The scale only attenuates: 0 is full level and there is no boost. For example, -600 is -6 dB, an
// amplitude factor of about 0.5.
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr DWORD DSBSIZE_MIN = 4;
// With offset and length both held to this limit, their sum is at most 0x1FFFFFFE, so it can't
// wrap a 32-bit DWORD.
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
// Against the 44100 Hz mixer, the lowest rate stretches one source frame over 441 output frames,
// while the highest uses up about 4.5 source frames for each output frame.
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;

constexpr DWORD DS3DMODE_NORMAL = 0;
constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
constexpr DWORD DS3DMODE_DISABLE = 2;
constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;
constexpr float DS3D_DEFAULTMINDISTANCE = 1.0f;
constexpr float DS3D_DEFAULTMAXDISTANCE = 1000000000.0f;

// The pointer member makes the size depend on the platform: 16 + 4 + 16 = 36 bytes with 4-byte
// pointers, 40 with 8-byte ones. The caller puts the size in dwSize before passing the record.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    // By DirectSound's rules this is null, and dwBufferBytes is 0, when a primary buffer is asked
    // for; a secondary buffer needs both.
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;
// The size the record has in a 32-bit program; both it and sizeof are accepted.
constexpr DWORD DSBUFFERDESC_SIZE32 = 36;

struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
// Holds on 32-bit and 64-bit builds alike, as the record is 24 DWORDs of 4 bytes and has no
// pointers. Adding or dropping a field breaks the build here.
static_assert(sizeof(DSCAPS) == 96);
constexpr DWORD DSCAPS_PRIMARYMONO = 0x1;
constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x2;
constexpr DWORD DSCAPS_PRIMARY8BIT = 0x4;
constexpr DWORD DSCAPS_PRIMARY16BIT = 0x8;
constexpr DWORD DSCAPS_EMULDRIVER = 0x20;
// The secondary format bits are the primary ones shifted left by 8, so 0x8 for 16-bit becomes
// 0x800.
constexpr DWORD DSCAPS_SECONDARYMONO = 0x100;
constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x200;
constexpr DWORD DSCAPS_SECONDARY8BIT = 0x400;
constexpr DWORD DSCAPS_SECONDARY16BIT = 0x800;

struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;
    HANDLE hEventNotify;
};
using LPCDSBPOSITIONNOTIFY = const DSBPOSITIONNOTIFY*;

// Lifetime follows the COM rule: a successful QueryInterface hands out a counted reference, and
// each reference is given back with one Release.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected and not virtual, so deleting through an interface pointer doesn't compile and
    // callers have to use Release. The derived interfaces repeat this, because their implicit
    // destructors would be public.
    ~IUnknown() = default;
};

struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
    virtual HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) = 0;
    virtual HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetStatus(LPDWORD status) = 0;
    // The buffer is circular, so a locked range may come back in two pieces. Locking 300 bytes at
    // offset 800 of a 1000-byte buffer gives 200 bytes at ptr1 and 100 at ptr2, the start of the
    // buffer. Without a wrap, ptr2 is null and a writer must skip it.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2, LPDWORD bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD newPosition) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT Stop() = 0;
    // Takes the pointers that Lock returned, with the byte counts actually written to each piece,
    // which may be smaller than those locked.
    virtual HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

// Adds no methods; it is a separate type so that code written for the newer interface name
// compiles, and it converts implicitly to IDirectSoundBuffer.
struct IDirectSoundBuffer8 : IDirectSoundBuffer {
protected:
    ~IDirectSoundBuffer8() = default;
};
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;

struct IDirectSound3DBuffer : IUnknown {
    virtual HRESULT GetMode(LPDWORD mode) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT GetMinDistance(float* distance) = 0;
    virtual HRESULT GetMaxDistance(float* distance) = 0;
    // In this and the other setters, apply is DS3D_IMMEDIATE or DS3D_DEFERRED. Deferred values
    // wait for the listener's CommitDeferredSettings, so that several moves take effect together.
    virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetMinDistance(float distance, DWORD apply) = 0;
    virtual HRESULT SetMaxDistance(float distance, DWORD apply) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;

protected:
    ~IDirectSound3DBuffer() = default;
};
using LPDIRECTSOUND3DBUFFER = IDirectSound3DBuffer*;

struct IDirectSound3DListener : IUnknown {
    virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    // Front and top vectors; they need not be unit length.
    virtual HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                                   DWORD apply) = 0;
    // Applies the pending deferred settings of the 3D buffers as well as the listener's own;
    // without this call they stay unheard.
    virtual HRESULT CommitDeferredSettings() = 0;

protected:
    ~IDirectSound3DListener() = default;
};
using LPDIRECTSOUND3DLISTENER = IDirectSound3DListener*;

struct IDirectSoundNotify : IUnknown {
    // The array holds count entries, and DirectSound expects the buffer to be stopped when the
    // positions are set.
    virtual HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) = 0;

protected:
    ~IDirectSoundNotify() = default;
};
using LPDIRECTSOUNDNOTIFY = IDirectSoundNotify*;

struct IDirectSound8 : IUnknown {
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    // In DirectSound a duplicate shares the original's sample memory but has its own play position
    // and volume, so writing to one changes what both play.
    virtual HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* duplicate) = 0;
    // DirectSound wants this called after the device is created and before buffers are played.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;

protected:
    ~IDirectSound8() = default;
};
using LPDIRECTSOUND8 = IDirectSound8*;

// Fails with DSERR_NODRIVER when no real audio device can be opened (also
// under SDL's dummy driver, which plays to nothing). With the environment
// variable QUORVANE_SOUND_OUTPUT=null the device mixes in real time into
// nothing instead, so the game runs where there is no audio device.
HRESULT DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* out, IUnknown* outer);

namespace qplat {

// Counts frames, not bytes: a 16-bit stereo frame is 4 bytes, so one second of output is 176400
// bytes.
constexpr DWORD kMixRate = 44100;

// The gain, as a factor of amplitude, that a volume in hundredths of a
// decibel gives; 0 at DSBVOLUME_MIN.
float VolumeToGain(LONG volume);

} // namespace qplat
