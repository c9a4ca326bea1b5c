/*
 * Plays, stops and silences game sounds at the volumes of the saved settings. The public play
 * functions funnel into PlayIn, which checks the settings and the race rule, then calls the
 * handle's Play with the volume from GroupVolume. Between BeginSoundFrame and EndSoundFrame a
 * shared table remembers which effects and voices have started, and stopping or releasing a sound
 * removes its entries. ApplySoundVolumes follows the window's focus and updates g_SoundInFront,
 * which GroupVolume reads for later starts.
 */
#include "game/base/SoundHandle.h"

#include "engine/sound/SoundBuffer.h"
#include "game/base/BaseTesting.h"
#include "game/base/GameGlobals.h"
#include "game/save/SaveData.h"
#include "platform/dsound/DSound.h"
#include "platform/win32/Window.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

const float kBgmLoopStarts[kBgmCount] = {
    0.0f,    5.01f,  0.05f, 0.07f,   16.187f, 34.37f, 6.71f, 0.0f,
    13.071f, 13.56f, 21.818f, 10.35f, 29.35f,  26.9f,  7.26f,
};

int g_SoundInFront = 1;

namespace {

constexpr int kLastSeSound = 48;
constexpr int kLastBgmSound = 14;

RacerVoiceVolumeSetter s_racerVoices = nullptr;
int s_frontOverride = -1; // -1: ask the window

const ConfigBlock* Settings()
{
    return g_SaveData != nullptr ? g_SaveData->GetConfig() : nullptr;
}

LONG ConfiguredVolume(const ConfigBlock& c, SoundGroup group)
{
    switch (group) {
    case SOUND_GROUP_BGM:
        return c.bgmVolume;
    case SOUND_GROUP_SE:
        return c.seVolume;
    default:
        return c.voiceVolume;
    }
}

// The effects and voices started since the frame began, with their voice.
struct FrameStart {
    const CSoundBuffer* sound;
    int voice;
};
std::vector<FrameStart> s_frameStarts;
bool s_soundFrameOpen = false;

// A negative voice drops the buffer's entries whatever their voice; otherwise only the entry of
// that voice goes, so stopping voice 2 leaves an entry for voice 0 in force.
void ForgetFrameStart(const CSoundBuffer* sound, int voice)
{
    std::erase_if(s_frameStarts, [&](const FrameStart& f) { return f.sound == sound && (voice < 0 || f.voice == voice); });
}

// A refusal returns -1 before the buffer is touched. Lost focus is no refusal: the sound still
// starts, at -10000, so ApplySoundVolumes can make it audible when focus returns.
int PlayIn(CSoundHandle* sound, SoundGroup group, DWORD playFlags, float loopStart, bool menu)
{
    const ConfigBlock* c = Settings();
    if (sound == nullptr || c == nullptr)
        return -1;
    // The comparison is strict: a configured -2999 still plays and -3000 does not.
    if (ConfiguredVolume(*c, group) < kVolumeOffBelow)
        return -1;
    if (group == SOUND_GROUP_VOICE && c->voicesOff != 0)
        return -1;
    if (!menu && g_RaceRule == RACE_RULE_PREVIEW)
        return -1;
    if (group == SOUND_GROUP_BGM)
        return sound->Play(GroupVolume(group), playFlags, loopStart);
    // Copies of one sound started together play in step and add up to one
    // louder copy: thirty items taken at once, or four racers of one
    // character calling out together, would clip the mix. The first start
    // of the frame stands for them all.
    const CSoundBuffer* buffer = sound->GetBuffer();
    if (!s_soundFrameOpen)
        return sound->Play(GroupVolume(group), playFlags, loopStart);
    for (const FrameStart& f : s_frameStarts)
        if (f.sound == buffer)
            return f.voice;
    const int voice = sound->Play(GroupVolume(group), playFlags, loopStart);
    // A failed start leaves no entry, so a later call in the same frame tries again instead of
    // getting -1 from the table.
    if (voice >= 0 && buffer != nullptr)
        s_frameStarts.push_back({buffer, voice});
    return voice;
}

void StopRange(int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (CSoundHandle* s = GetSound(i); s != nullptr)
            s->Stop();
}

} // namespace

CSoundHandle::CSoundHandle() : m_refCount(new int(1))
{
}

CSoundHandle::CSoundHandle(const CSoundHandle& other) : m_sound(other.m_sound), m_refCount(other.m_refCount)
{
    // Copying a released handle, whose count is null, yields an empty handle with a count of its
    // own rather than a share.
    if (m_refCount != nullptr) {
        ++*m_refCount;
    } else {
        m_sound = nullptr;
        m_refCount = new int(1);
    }
}

CSoundHandle::~CSoundHandle()
{
    CSoundHandle::Release();
}

CSoundHandle* CSoundHandle::Clone() const
{
    return new CSoundHandle(*this);
}

// With two sharers the count goes from 2 to 1 and the sound lives on; the second release reaches 0
// and deletes it. The pointers are cleared either way, so the destructor after an explicit Release
// does nothing.
void CSoundHandle::Release()
{
    if (m_refCount == nullptr)
        return;
    if (--*m_refCount == 0) {
        // The table compares addresses: a new buffer allocated at the freed one's address would
        // otherwise pass for already started.
        ForgetFrameStart(m_sound, -1);
        delete m_sound;
        delete m_refCount;
    }
    m_sound = nullptr;
    m_refCount = nullptr;
}

bool CSoundHandle::LoadFromMemory(const void* bytes, const char* name, DWORD size, DWORD voices, DWORD flags)
{
    // The new sound is loaded before the old share goes, which keeps the handle intact on failure.
    // Other handles of the old sound keep it; this one leaves them with a fresh count of 1.
    int* count = new int(1);
    auto* sound = new CSoundBuffer();
    if (sound == nullptr || sound->LoadFromMemory(bytes, name, size, voices, flags) == 0) {
        delete sound;
        delete count;
        return false;
    }
    Release();
    m_sound = sound;
    m_refCount = count;
    return true;
}

int CSoundHandle::Play(LONG volume, DWORD playFlags, float loopStart)
{
    return m_sound != nullptr ? m_sound->PlayWithVolume(volume, playFlags, loopStart, 1) : -1;
}

void CSoundHandle::Stop()
{
    if (m_sound != nullptr) {
        // A start after the stop is heard, in this frame too.
        ForgetFrameStart(m_sound, -1);
        m_sound->StopAll(1);
    }
}

void CSoundHandle::StopBuffer(DWORD voice)
{
    if (m_sound != nullptr) {
        ForgetFrameStart(m_sound, static_cast<int>(voice));
        m_sound->Stop(voice, 1);
    }
}

void CSoundHandle::SetVolume(LONG volume)
{
    if (m_sound != nullptr)
        m_sound->SetVolumeAll(volume);
}

void CSoundHandle::Update()
{
    if (m_sound != nullptr)
        m_sound->UpdateAll();
}

// Only the lower bounds are tested: 14 is music, 15 and 48 are effects, 49 and everything above
// are voices.
SoundGroup SoundGroupOfIndex(int index)
{
    if (index < kFirstSeSound)
        return SOUND_GROUP_BGM;
    if (index < kFirstVoiceSound)
        return SOUND_GROUP_SE;
    return SOUND_GROUP_VOICE;
}

float GetBgmLoopStart(int index)
{
    return index >= 0 && index < kBgmCount ? kBgmLoopStarts[index] : 0.0f;
}

LONG GroupVolume(SoundGroup group)
{
    const ConfigBlock* c = Settings();
    // Reads the flag from the last ApplySoundVolumes, not the window itself, so new starts match
    // the sounds already playing.
    if (c == nullptr || g_SoundInFront == 0)
        return kSilentVolume;
    return ConfiguredVolume(*c, group);
}

int PlayBgm(CSoundHandle* sound, float loopStart)
{
    return PlayIn(sound, SOUND_GROUP_BGM, DSBPLAY_LOOPING, loopStart, true);
}

int PlaySe(CSoundHandle* sound, DWORD playFlags)
{
    return PlayIn(sound, SOUND_GROUP_SE, playFlags, 0.0f, false);
}

int PlayMenuSe(CSoundHandle* sound, DWORD playFlags)
{
    return PlayIn(sound, SOUND_GROUP_SE, playFlags, 0.0f, true);
}

int PlayVoice(CSoundHandle* sound)
{
    return PlayIn(sound, SOUND_GROUP_VOICE, 0, 0.0f, false);
}

int PlayMenuVoice(CSoundHandle* sound)
{
    return PlayIn(sound, SOUND_GROUP_VOICE, 0, 0.0f, true);
}

void StopAllSe()
{
    StopRange(kSoundSelect, kLastSeSound);
}

void StopAllBgm()
{
    if (GetKeepBgm() == 0)
        StopRange(kFirstBgmSound, kLastBgmSound);
}

void SetRacerVoiceVolumeSetter(RacerVoiceVolumeSetter setter)
{
    s_racerVoices = setter;
}

void SetWindowInFrontForTesting(bool inFront)
{
    s_frontOverride = inFront ? 1 : 0;
}

void ClearWindowInFrontForTesting()
{
    s_frontOverride = -1;
}

bool IsWindowInFront(HWND window)
{
    if (s_frontOverride >= 0)
        return s_frontOverride != 0;
    SDL_Window* w = qplat::GetSdlWindow(window);
    return w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void BeginSoundFrame()
{
    s_frameStarts.clear();
    s_soundFrameOpen = true;
}

void EndSoundFrame()
{
    s_frameStarts.clear();
    s_soundFrameOpen = false;
}

void ApplySoundVolumes(HWND mainWindow)
{
    const bool front = IsWindowInFront(mainWindow);
    if (front == (g_SoundInFront != 0))
        return;
    // Set before the loop because GroupVolume reads it; the other way round, the sounds would get
    // the volume of the state just left.
    g_SoundInFront = front ? 1 : 0;
    const std::uint32_t count = g_SoundList != nullptr ? g_SoundList->GetCount() : 0;
    for (std::uint32_t i = 0; i < count; ++i)
        if (CSoundHandle* s = g_SoundList->GetAt(i); s != nullptr)
            s->SetVolume(GroupVolume(SoundGroupOfIndex(static_cast<int>(i))));
    if (s_racerVoices != nullptr)
        s_racerVoices(GroupVolume(SOUND_GROUP_VOICE));
}
