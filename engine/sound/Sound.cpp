/*
 * Brings up DirectSound for the program and owns the lock that sounds share. Init goes from the
 * device to the primary buffer, its format and the 3D listener, and gives up with 0 at the first
 * step that fails. Whatever was made by then stays held until Release or the destructor. Only a
 * complete Init publishes the object through g_Sound.
 */
#include "engine/sound/Sound.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

CSound* g_Sound = nullptr;

namespace {

void ShowError(const char* utf8)
{
    MessageBoxA(nullptr, qplat::Utf8ToCp932(utf8).c_str(), "Error", MB_OK);
}

// The audio layer does not tie its output to a window, so the window's
// handle is not needed for the cooperative level.
HWND WindowHandleOf(CAppWindow*)
{
    return nullptr;
}

} // namespace

CSound::CSound()
{
    InitializeCriticalSection(&m_lock);
}

CSound::~CSound()
{
    // Comes before the lock is deleted; Release itself does not take the lock.
    Release();
    DeleteCriticalSection(&m_lock);
}

int CSound::Init(CAppWindow* window)
{
    if (!window)
        return 0;
    m_window = window;
    if (FAILED(DirectSoundCreate8(nullptr, &m_device, nullptr))) {
        m_device = nullptr;
        ShowError("DirectSound8オブジェクトの生成に失敗しました");
        return 0;
    }
    if (FAILED(m_device->SetCooperativeLevel(WindowHandleOf(window), DSSCL_PRIORITY))) {
        ShowError("DirectSoumd8\n協調設定に失敗しました");
        return 0;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE32;
    // The listener queried below needs the 3D flag. A primary buffer is created with no size and
    // no format, so its format is set separately afterwards.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = 0;
    desc.lpwfxFormat = nullptr;
    desc.guid3DAlgorithm = DS3DALG_DEFAULT;
    if (FAILED(m_device->CreateSoundBuffer(&desc, &m_primary, nullptr))) {
        m_primary = nullptr;
        ShowError("DirectSound8\nプライマリバッファの作成に失敗しました");
        return 0;
    }
    WAVEFORMATEX fmt{};
    fmt.wFormatTag = WAVE_FORMAT_PCM;
    fmt.nChannels = 2;
    fmt.nSamplesPerSec = 44100;
    // 44100 frames a second times 4 bytes a frame, which is 2 channels of 2 bytes.
    fmt.nAvgBytesPerSec = 176400;
    fmt.nBlockAlign = 4;
    fmt.wBitsPerSample = 16;
    fmt.cbSize = 0;
    if (FAILED(m_primary->SetFormat(&fmt))) {
        ShowError("DirectSound8\nプライマリバッファの設定に失敗しました");
        return 0;
    }
    if (FAILED(m_primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&m_listener)))) {
        m_listener = nullptr;
        ShowError("DirectSound8\nサウンドリスナーの作成に失敗しました");
        return 0;
    }
    DSCAPS caps{};
    caps.dwSize = sizeof(DSCAPS);
    if (FAILED(m_device->GetCaps(&caps)))
        return 0;
    // Set last, so a failed Init leaves the global as it was.
    g_Sound = this;
    return 1;
}

void CSound::Release()
{
    // Cleared only when it points here, so releasing one object does not unregister another.
    if (g_Sound == this)
        g_Sound = nullptr;
    if (m_listener) {
        m_listener->Release();
        m_listener = nullptr;
    }
    if (m_primary) {
        m_primary->Release();
        m_primary = nullptr;
    }
    if (m_device) {
        m_device->Release();
        m_device = nullptr;
    }
    m_window = nullptr;
}

int CSound::Lock()
{
    // A thread already holding the lock may enter again, and must call Unlock once for each Lock
    // before other threads can get in.
    EnterCriticalSection(&m_lock);
    return 1;
}

int CSound::Unlock()
{
    LeaveCriticalSection(&m_lock);
    return 1;
}
