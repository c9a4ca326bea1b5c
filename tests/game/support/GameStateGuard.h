// Puts the game's globals back as a test found them, so that a test run in
// the same process as others leaves nothing changed behind it.
#pragma once

#include "engine/core/FrameTimerTesting.h"
#include "game/base/BaseTesting.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/base/Timers.h"

#include <cstring>

namespace gametest {

// Copies a set of global variables into members when constructed and writes them back when
// destroyed, so the object's lifetime bounds the changes a test makes. The match and lock-step
// values go through a nested snapshot, which is filled at the end of the constructor and written
// back by the destructor. Pointers are saved as addresses only: the objects behind them are
// neither copied nor owned. A fixture that declares the guard as its first member has it destroyed
// last, after the scenes and save data the globals may still point to.
class GameStateGuard {
public:
    GameStateGuard()
        : m_mode(g_GameMode), m_rule(g_RaceRule), m_phase(g_RacePhase), m_goal(g_GoalReached),
          m_arcade(g_ArcadeResult), m_challenge(g_ChallengeResult), m_score(g_ChallengeScore),
          m_stage(g_ArcadeStage), m_keep(g_KeepBgm.load()), m_milestone(g_MilestoneFlag), m_save(g_SaveData),
          m_saveRef(g_SaveDataRef), m_sounds(g_SoundList), m_scaleX(g_ScreenScaleX), m_scaleY(g_ScreenScaleY),
          m_inFront(g_SoundInFront), m_session(g_Session), m_local(g_LocalPlayerIndex), m_queue(g_EventQueue)
    {
        // The size comes from the member, so four ints are copied each way; a larger slot array
        // would need larger members here.
        std::memcpy(m_inUse, g_SlotInUse, sizeof m_inUse);
        std::memcpy(m_done, g_SlotDone, sizeof m_done);
        m_net.Take();
    }
    ~GameStateGuard()
    {
        g_GameMode = m_mode;
        g_RaceRule = m_rule;
        g_RacePhase = m_phase;
        g_GoalReached = m_goal;
        g_ArcadeResult = m_arcade;
        g_ChallengeResult = m_challenge;
        g_ChallengeScore = m_score;
        g_ArcadeStage = m_stage;
        g_KeepBgm.store(m_keep);
        g_MilestoneFlag = m_milestone;
        g_SaveData = m_save;
        g_SaveDataRef = m_saveRef;
        g_SoundList = m_sounds;
        g_ScreenScaleX = m_scaleX;
        g_ScreenScaleY = m_scaleY;
        g_SoundInFront = m_inFront;
        g_Session = m_session;
        g_LocalPlayerIndex = m_local;
        g_EventQueue = m_queue;
        std::memcpy(g_SlotInUse, m_inUse, sizeof m_inUse);
        std::memcpy(g_SlotDone, m_done, sizeof m_done);
        m_net.Restore();
        // No earlier value is kept for these three, so a voice volume setter installed before the
        // guard was made is not brought back.
        ResetTimers();
        ClearWindowInFrontForTesting();
        SetRacerVoiceVolumeSetter(nullptr);
    }
    // A second copy would write the same old values back again at its own, later end, undoing
    // changes made in between.
    GameStateGuard(const GameStateGuard&) = delete;
    GameStateGuard& operator=(const GameStateGuard&) = delete;

private:
    // The match and lock-step state beside the slots.
    struct NetSnapshot {
        int isHost, peerCount, keyResponse, recordIndex, frameMs, ownStored;
        int ready[4], arrived[4];
        char names[4][kPlayerNameSize];
        NetInputFrame frame, records[2];
        void Take()
        {
            isHost = g_IsHost;
            peerCount = g_PeerCount;
            keyResponse = g_KeyResponse;
            recordIndex = g_NetRecordIndex;
            frameMs = g_NetFrameMs;
            ownStored = g_NetOwnInputStored;
            std::memcpy(ready, g_RaceStartReady, sizeof ready);
            std::memcpy(arrived, g_NetInputArrived, sizeof arrived);
            std::memcpy(names, g_PlayerNames, sizeof names);
            frame = g_NetInputFrame;
            // A raw byte copy, so NetInputFrame has to stay trivially copyable.
            std::memcpy(records, g_NetFrameRecords, sizeof records);
        }
        void Restore() const
        {
            g_IsHost = isHost;
            g_PeerCount = peerCount;
            g_KeyResponse = keyResponse;
            g_NetRecordIndex = recordIndex;
            g_NetFrameMs = frameMs;
            g_NetOwnInputStored = ownStored;
            std::memcpy(g_RaceStartReady, ready, sizeof ready);
            std::memcpy(g_NetInputArrived, arrived, sizeof arrived);
            std::memcpy(g_PlayerNames, names, sizeof names);
            g_NetInputFrame = frame;
            std::memcpy(g_NetFrameRecords, records, sizeof records);
        }
    };
    NetSnapshot m_net;
    int m_mode, m_rule, m_phase, m_goal, m_arcade, m_challenge, m_score, m_stage, m_keep, m_milestone;
    CSaveData* m_save;
    CSaveData* m_saveRef;
    CList<CSoundHandle*>* m_sounds;
    float m_scaleX, m_scaleY;
    int m_inFront;
    CPeerTransport* m_session;
    int m_local;
    CEventQueue* m_queue;
    int m_inUse[4];
    int m_done[4];
    // Members are destroyed after the destructor's body, so this one's destructor runs after
    // ResetTimers.
    FrameTimerKeeper m_frameTimer;
};

} // namespace gametest
