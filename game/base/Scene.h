// The root of every scene object, with the helpers several scenes share.
#pragma once

#include <cstdint>

class CPeerTransport;
class CRacer;
struct PadState;

// The scene director's scene index.
enum SceneId : int {
    SCENE_BOOT = 0,
    SCENE_TITLE = 1,
    SCENE_ROOM = 2,
    SCENE_CHAR_SELECT_ONLINE = 3,
    SCENE_CHAR_SELECT_FOUR = 4,
    SCENE_CHAR_SELECT_CHALLENGE = 5,
    SCENE_VERSUS_SETUP = 6,
    SCENE_ONLINE_RACE = 7,
    SCENE_LOCAL_RACE = 8,
    SCENE_ARCADE_RACE = 9,
    SCENE_CHALLENGE_RACE = 10,
    SCENE_ARCADE_STORY = 11,
    SCENE_OPTIONS = 12,
    SCENE_RECORDS = 13,
    SCENE_RESULT = 14,
    SCENE_NAME_ENTRY = 15,
};
constexpr int kSceneCount = 16;

// Scenes 7 to 10 are races.
constexpr bool IsRaceScene(int sceneId)
{
    return sceneId >= SCENE_ONLINE_RACE && sceneId <= SCENE_CHALLENGE_RACE;
}

// The peer message that announces a scene change (PEER_SCENE, a 4-byte
// value, type 1, over TCP), sent by the online code once it exists. False
// when nothing was sent.
using PeerSceneSender = bool (*)(CPeerTransport* transport, std::uint32_t value);
void SetPeerSceneSender(PeerSceneSender sender);
PeerSceneSender GetPeerSceneSender();

class CScene {
public:
    CScene() = default;
    virtual ~CScene() = default;
    CScene(const CScene&) = delete;
    CScene& operator=(const CScene&) = delete;

    // Each scene's own SceneId (the room scene and the name entry both give 15).
    virtual int GetSceneId() const = 0;

    // Announces a scene change to the peers: only in online versus, only on
    // the host, and only while a session exists. True when it was sent.
    bool SendSceneChange(std::uint32_t value);
    // The four-player select's extra button (logical button 25 of the local
    // racer's pad) moves the cursor slot on, 3 wrapping to 0.
    void StepCursorSlot(const PadState* localPad);

    int GetCursorSlot() const { return m_cursorSlot; }
    void SetCursorSlot(int slot) { m_cursorSlot = slot; }
    CRacer* GetRacers() const { return m_racers; }
    void SetRacers(CRacer* racers) { m_racers = racers; }

protected:
    int m_reserved = 0;
    int m_cursorSlot = 0;
    CRacer* m_racers = nullptr; // the director's four racers, stored by each init
};
