// The sound device: one per program, reached by every sound through g_Sound.
#pragma once

#include "platform/dsound/DSound.h"
#include "platform/win32/Sync.h"

class CAppWindow;

class CSound {
public:
    CSound();
    virtual ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    virtual const char* GetClassName() const { return "CSound"; }

    // Creates the device and the 44100 Hz 16-bit stereo primary buffer.
    int Init(CAppWindow* window);
    // Safe to call more than once, and without a successful Init.
    void Release();
    int Lock();
    int Unlock();

    LPDIRECTSOUND8 GetDevice() const { return m_device; }
    LPDIRECTSOUNDBUFFER GetPrimaryBuffer() const { return m_primary; }
    LPDIRECTSOUND3DLISTENER GetListener() const { return m_listener; }

private:
    LPDIRECTSOUND8 m_device = nullptr;
    LPDIRECTSOUNDBUFFER m_primary = nullptr;
    LPDIRECTSOUND3DLISTENER m_listener = nullptr;
    CAppWindow* m_window = nullptr;
    // Constructed with the object, so Release never deletes a lock that
    // Init did not reach.
    CRITICAL_SECTION m_lock;
};

// Set by a successful CSound::Init, cleared by CSound::Release.
extern CSound* g_Sound;
