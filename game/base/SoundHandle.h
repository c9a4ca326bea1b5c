// Every game sound is held through a CSoundHandle, a shared handle of one
// engine sound (the last handle released deletes it), and played through the
// play functions below, which apply the player's volume settings and silence
// everything while the game window is not in front. Main thread only.
#pragma once

#include "engine/core/List.h"
#include "platform/win32/Types.h"

class CSoundBuffer;

class CSoundHandle {
public:
    CSoundHandle();
    // Shares the sound and its count.
    CSoundHandle(const CSoundHandle& other);
    CSoundHandle& operator=(const CSoundHandle&) = delete;
    // Runs Release.
    virtual ~CSoundHandle();

    CSoundHandle* Clone() const;
    // Drops this handle's share; the last share deletes the sound.
    void Release();

    // Loads a sound of this handle's own (Ogg Vorbis when the name holds
    // ".ogg" or ".OGG", else RIFF WAVE; flag 2 keeps it whole in memory,
    // otherwise it streams). On failure the handle keeps what it had.
    bool LoadFromMemory(const void* bytes, const char* name, DWORD size, DWORD voices, DWORD flags);

    // A voice index, or -1. Plays from the start (rewound).
    int Play(LONG volume, DWORD playFlags, float loopStart);
    // Every voice, rewound.
    void Stop();
    void StopBuffer(DWORD voice);
    // Every voice; clamped to -10000..0.
    void SetVolume(LONG volume);
    // Fades, pan and stream refill of the frame.
    void Update();

    CSoundBuffer* GetBuffer() const { return m_sound; }
    int GetShareCount() const { return m_refCount != nullptr ? *m_refCount : 0; }

private:
    CSoundBuffer* m_sound = nullptr; // shared
    int* m_refCount = nullptr;
};

// Sound indices of the sound list and their volume groups.
constexpr int kFirstBgmSound = 0;   // 0..14 music
constexpr int kFirstSeSound = 15;   // 15..48 effects
constexpr int kFirstVoiceSound = 49; // 49..55 title voices
constexpr int kSoundSet = 15;       // "Se_set", the confirm sound
constexpr int kSoundCancel = 16;    // "Se_cancel"
constexpr int kSoundSelect = 17;
constexpr int kBgmCount = 15;
// A configured volume below this turns its group off.
constexpr LONG kVolumeOffBelow = -2999;
constexpr LONG kSilentVolume = -10000;

enum SoundGroup : int {
    SOUND_GROUP_BGM,
    SOUND_GROUP_SE,
    SOUND_GROUP_VOICE,
};
SoundGroup SoundGroupOfIndex(int index);

// Loop starts of the music by sound index 0..14, in seconds.
extern const float kBgmLoopStarts[kBgmCount];
// 0 for an index outside 0..14.
float GetBgmLoopStart(int index);

// Whether the volumes last applied were those of a window in front (1 at start).
extern int g_SoundInFront;

// The group's configured volume while the window is in front, else
// -10000; the settings come from g_SaveData.
LONG GroupVolume(SoundGroup group);

// Each returns the voice index, or -1 when it refuses (also for a null sound
// or before the settings are published). An effect or voice already started
// in this frame's update (between BeginSoundFrame and EndSoundFrame) is not
// started again: the call returns the voice that plays it.
// Looping from the start, later rounds from the loop start; off below -2999.
int PlayBgm(CSoundHandle* sound, float loopStart);
// Refused while effects are off or in the preview race (rule 7).
int PlaySe(CSoundHandle* sound, DWORD playFlags);
// Menus: refused only while effects are off.
int PlayMenuSe(CSoundHandle* sound, DWORD playFlags);
// Refused with voices off, the voice volume off, or in the preview race.
int PlayVoice(CSoundHandle* sound);
int PlayMenuVoice(CSoundHandle* sound);

// Stops sounds 17..48: the confirm and cancel sounds (15, 16) outlive the
// scene change they cause.
void StopAllSe();
// Stops sounds 0..14 unless g_KeepBgm is set.
void StopAllBgm();

// The frame's update, from before anything of it plays to its end: inside
// it each effect and voice starts once; outside it every play starts.
void BeginSoundFrame();
void EndSoundFrame();

// The voices of the racer models, which the racers set when they exist.
using RacerVoiceVolumeSetter = void (*)(LONG volume);
void SetRacerVoiceVolumeSetter(RacerVoiceVolumeSetter setter);

// Once a frame: on losing the foreground every sound and racer voice goes
// silent, on regaining it each takes its group's configured volume. Nothing
// changes between those transitions.
void ApplySoundVolumes(HWND mainWindow);
// Whether the window has the input focus.
bool IsWindowInFront(HWND window);
