// The scene director: the current scene, and everything that lives as long
// as the game (the save data, the four racers, the computer opponents, the
// course of the current race, the scene set, the light, the loading picture
// and the loading thread). It boots the game (scene 0), switches scenes,
// runs the current scene's update and draw, drains the game event queue,
// and releases everything at exit, the loading thread first.
#pragma once

#include "engine/app/SceneBase.h"
#include "engine/graphics/Light.h"
#include "game/base/Scene.h"
#include "game/race/CpuController.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "net/PeerSession.h"

#include "platform/win32/Types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class CApplication;
class CCourseController;
class CGraphicsDevice;
class CInputManager;
class CRaceScene;
class CGameCamera;
class CImageSprite;
class CSceneSet;
class CNetPeer;
class CPeerTransport;
class CUPnPClient;
struct JoinReply;
struct PeerMessageCopy;

class CSceneDirector : public CSceneBase, public CPeerSession {
public:
    CSceneDirector();
    // Release.
    ~CSceneDirector() override;

    // Switches to a scene (also to the current one, which is then set up
    // again); the new scene's update waits for its first draw.
    int ChangeScene(int index);
    int InitScene();
    int Init(std::int32_t index) override { return ChangeScene(index); }
    int Update(std::int32_t argument = 0) override;
    int Draw(std::int32_t argument = 0) override;
    // Waits for the loading thread, writes the saves and frees everything.
    int Release(int unused = 0) override;

    // The application whose window, device and input the director uses
    // (g_App unless set). Set before ChangeScene (0).
    void SetApplication(CApplication* app) { m_app = app; }
    CApplication* GetApplication() const;

    int GetSceneIndex() const { return m_sceneIndex; }
    bool GetSkipFlag() const { return m_skipFlag; }
    bool IsLoadingDone() const { return m_loadingDone.load(std::memory_order_acquire) != 0; }
    bool HasLoadingFailed() const { return m_loadingFailed.load(std::memory_order_acquire); }
    float GetSpinSpeed() const { return m_spinSpeed; }
    float GetSpinAngle() const { return m_spinAngle; }
    CSceneSet* GetSceneSet() const { return m_sceneSet.get(); }
    CRacer* GetRacers() { return m_racers; }
    // Null for a slot outside 0..3.
    CRacer* GetRacer(int slot) { return slot >= 0 && slot < 4 ? &m_racers[slot] : nullptr; }
    CCpuControllerList* GetCpuList() const { return m_cpuList.get(); }
    CCourseController* GetCourse() const { return m_course.get(); }
    CSaveData* GetSaveData() { return &m_saveData; }

    // The steps, for the scenes and the tests.
    int Boot();
    // The loading thread's work; 0 on failure (loading is then done and
    // failed, and the main thread only draws the loading picture).
    int LoadThreadMain();
    void UpdateLoadingSpin();
    bool CreateRacers();
    void CreateCpuControllers();
    // The races (SceneDirectorRaces.cpp): local versus (scene 8), arcade
    // (scene 9, on the arcade story's stage) and challenge (scene 10, on the
    // challenge stage). A stage that does not load leaves the race for the
    // title after the map's message; the init is then 0.
    int InitLocalRace();
    void UpdateLocalRace();
    void DrawLocalRace();
    // The result and the name entry (scenes 14 and 15), in
    // SceneDirectorResults.cpp: false for any other scene.
    bool UpdateResultScenes();
    bool DrawResultScenes();
    int InitArcadeRace();
    void UpdateArcadeRace();
    void DrawArcadeRace();
    int InitChallengeRace();
    void UpdateChallengeRace();
    void DrawChallengeRace();
    // The online versus race (scene 7), in SceneDirectorOnline.cpp: every
    // machine starts from the shared seed after the start handshake and
    // runs lock-step blocks of frames on the host's records; the race never
    // pauses.
    int InitOnlineRace();
    void UpdateOnlineRace();
    void DrawOnlineRace();
    // Over the race: the game waits for the host's record.
    void DrawHostWaitNotice();
    // The start handshake, then the lock-step state of a race start (set
    // before the host's own ready goes out, so no early input is wiped);
    // false when a peer never reported ready in time.
    bool WaitForRaceStart();
    // The end of a block: true once the next record is in use. A record
    // that never comes is never replaced by a stale one: at the limit the
    // host drops the guests it waits for and goes on without them, and a
    // guest drops the host (false).
    bool WaitForNextRecord();
    // A guest's wait for the host's record, `sliceSpins` more of it: true
    // once the record is in use. A wait past about a second goes on a slice
    // a frame, the frames showing that the game waits for the host; at the
    // guest's limit the host is dropped.
    bool ContinueHostWait(std::uint32_t sliceMs);
    bool IsWaitingForHost() const { return m_waitingForHost; }
    // Under g_NetLock: the next record into use when it is ready.
    static bool TakeNextRecord();
    // A human racer knocked out since its player left goes to a new
    // computer controller; true when it did.
    bool HandOverIfPeerLost(int slot);
    // The title, the arcade story, the options and the records (scenes 1,
    // 11, 12 and 13), in
    // SceneDirectorMenus.cpp: false for any other scene.
    bool UpdateMenuScenes();
    bool DrawMenuScenes();
    // The character selects (scenes 3, 4 and 5), in SceneDirectorSelects.cpp:
    // false for any other scene; the init's result into `result`.
    bool InitSelectScene(int* result);
    // The versus setup (scene 6) with the local race behind it as its
    // preview, in SceneDirectorSetup.cpp.
    int InitVersusSetup();
    void UpdateVersusSetup();
    void DrawVersusSetup();
    // Game event 1: the preview race again, on the setup's stage now, with
    // the music playing on. Nothing outside scene 6.
    void RestartPreviewRace();
    // The 3D states and the game camera, before a screen draws.
    void BeginSceneDraw();
    bool UpdateSelectScenes();
    bool DrawSelectScenes();

    // Online session control (SceneDirectorSession.cpp). The director is
    // the peer transport's session: OnJoinRequest runs on the host's accept
    // thread, OnPeerMessage and OnPeerLost on the connections' receive
    // threads; they change the match state under g_NetLock and leave the
    // racers and the scenes to the main thread, through the event queue.
    // Lobby play: a new lobby client in g_LobbyClient (an earlier one, or a
    // direct session, ended first), its transport in g_Session, its text
    // field the application's, its hook and the scenes' link installed.
    // False, with nothing left behind, when the client cannot be made.
    bool StartLobbyClient();
    // The lobby client gone with every thread of it joined (g_Session first
    // let go of its transport); nothing without one. The room scene calls
    // it when the lobby has finished; the title, the director's release and
    // the program's end do too.
    void EndLobbyClient();
    // This machine hosts the match in slot 0: every other slot free and its
    // racer absent, the own name and the settings' key response. The room
    // scene calls it when its lobby client makes a room; a direct host does
    // it before it listens.
    void TakeHostSlot();
    // Direct play, host or guest by g_IsHost: a new transport in g_Session
    // listening on the settings' own port, or connected to `address` on it.
    // Takes the text and frees it. A guest that cannot connect, or a host
    // that cannot listen, goes back to the room (false).
    bool StartSession(char* address);
    // The own port on the router, when the settings ask for it. True also
    // when no router answers: play goes on without the mapping.
    bool MapUPnPPort();
    // Main thread: the host's reply, already checked, into the four racers;
    // then the own entry to the host.
    bool OnJoinReply(const JoinReply& reply);
    // The reaction to one message; on a receive thread. Always 1.
    int OnSessionMessage(CNetPeer* peer, const std::uint8_t* body, int command, int bodyLength);
    // The transport of an ended match, already out of g_Session: torn
    // down (every thread joined) unless the lobby client owns it. Under the
    // lobby the match's connections end, the transport goes back into
    // g_Session and the player back to the lobby; at the title the lobby
    // client ends as well.
    void EndSession(CPeerTransport* detached);
    // Main thread, from the event queue: what a message does to the racers
    // and the scenes (and the host's relay of it); a freed slot's racer; the
    // host gone.
    void ApplyPeerMessage(const PeerMessageCopy& message);
    void ApplySlotLeft(int slot);
    void ApplyHostGone(bool announced);
    int OnJoinRequest(CNetPeer* peer) override;
    int OnPeerMessage(CNetPeer* peer, const std::uint8_t* body, int command, int bodyLength) override;
    int OnPeerLost(CNetPeer* peer) override;

private:
    // Under g_NetLock: the slot a host's peer was admitted to, or -1.
    int SlotOfPeer(const CNetPeer* peer) const;
    // Under g_NetLock: a copy of the message for the main thread.
    static void QueuePeerMessage(int command, int senderSlot, const std::uint8_t* body, std::size_t length);
    // The session's parts of the message table, under g_NetLock; true when
    // the host relays the message.
    bool OnMatchMessage(CNetPeer* peer, int sender, const std::uint8_t* body, int command, std::size_t length);
    void OnLeaveMessage(CNetPeer* peer, int sender, const std::uint8_t* body, std::size_t length);
    // The room chat and the lobby state, for the lobby client.
    void OnLobbyMessage(CNetPeer* peer, const std::uint8_t* body, int command, std::size_t length);
    void EndLobbyMatch();
    // Direct play's room chat into the room scene's log (the host relays).
    void OnRoomChat(CNetPeer* peer, const std::uint8_t* body, std::size_t length);
    void PollSession();
    std::unique_ptr<CUPnPClient> m_upnp;

private:
    static void LoadThreadProc(CSceneDirector* director);
    void FailLoading();
    int InitSceneOfIndex();
    void UpdateScene();
    void DrawScene();
    // The device put back to the states every scene starts from, whatever
    // the last one drew with.
    void ResetSceneDrawStates();
    void DrawLoadingPicture();
    void ReleaseRacers();
    HWND GetMainWindow() const;
    // The setup's choices into the race's, then the local race as the
    // preview, the music left playing.
    int StartPreviewRace();
    // Steps the three races share.
    void SeedRaceAndCamera();
    void ResetPresentRacers(std::int32_t kind = 8);
    // A new course on the stage, loaded; false (the course gone, the race on
    // its way to the title) when the stage does not load.
    bool LoadRaceCourse(int stage, CRaceScene* scene);
    // The course gone, the music stopped, the title asked for.
    void AbandonRace(CRaceScene* scene);
    bool IsRaceRunning(const CRaceScene* scene) const;
    // The frame of a race under the shared pause menu: while `running` and
    // the menu is closed, the opponents, racers, course, effects, the
    // scene's update and milestone; the menu's update always.
    void UpdateMenuRace(CRaceScene* scene, bool running, CRaceScene* panels);
    // Each racer that `moves` lets move: its update, the stage push and its
    // status; then its velocity, and its bottom panel's fade when `panels`
    // is given.
    void StepRacers(bool (*moves)(int slot), CRaceScene* panels);
    // After the racers: the course, the effects, the obstacle warning, the
    // scene's own update and the milestone.
    void StepRaceWorld(CRaceScene* scene, CInputManager* input);
    // The course, racers and effects of a running race through the render
    // list; the device, or null (nothing drawn) when there is no race or
    // nothing to draw with.
    CGraphicsDevice* DrawRaceWorld(const CRaceScene* scene);
    // The held-item HUDs over everything drawn so far (absent racers' too
    // unless `presentOnly`).
    void DrawRacerHuds(CGraphicsDevice* device, bool presentOnly);
    // A versus race's HUD over its world: name tags, goal marker, the
    // scene's panels, countdown, warning, distance, the held-item HUDs.
    void DrawVersusHud(CRaceScene* scene, CGraphicsDevice* device);
    CInputManager* GetInput() const;

    CApplication* m_app = nullptr;
    // Render states of the 3D scenes, set on the main thread once loading is seen.
    bool m_3dStatesSet = false;
    // A guest's wait for the host's record that outlasted its first slice.
    bool m_waitingForHost = false;
    // This pass's online race ran no frame (its record had not come).
    bool m_onlineFrameHeld = false;
    // Milliseconds of the guest's wait so far by the game's clock, and the
    // clock when its last slice ended (the frame drawn since then counts).
    std::uint32_t m_hostWaitMs = 0;
    std::uint32_t m_hostWaitSliceEndMs = 0;
    // Spins of that wait, across its slices (the transport is polled every
    // so many sleeps).
    int m_hostWaitSpins = 0;
    // Boot read the saves: Release writes them back.
    bool m_savesRead = false;
    // Written by the main thread; the network callbacks read it.
    std::atomic<int> m_sceneIndex{SCENE_BOOT};
    bool m_skipFlag = false;
    CGameCamera* m_camera = nullptr; // g_GameCamera
    CLight m_light;
    std::unique_ptr<CSceneSet> m_sceneSet;
    CRacer m_racers[4];
    CRacer* m_racerSlots[4] = {}; // the racers as ResetForScene takes them
    std::unique_ptr<CCpuControllerList> m_cpuList;
    std::unique_ptr<CCourseController> m_course;
    CSaveData m_saveData;
    std::atomic<int> m_loadingDone{0};
    std::atomic<bool> m_loadingFailed{false};
    std::thread m_loadingThread;
    // The data folder the boot entered, as the system spells it.
    std::string m_dataFolder;
    std::unique_ptr<CImageSprite> m_loadingPicture;
    float m_spinSpeed = 1.0f;
    float m_spinAngle = 0.0f;
};

// Program end, before the socket layer goes: the leaving message with the
// own slot to every peer of a match in online versus, then the session's
// teardown (the lobby client's, when there is one).
void LeaveMatchAtExit();
