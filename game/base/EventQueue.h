// The game event queue: scenes, racers and network callbacks never change
// scene or start network work while a frame runs; they post an event, and
// the main thread handles the queued events at the end of its update.
// First in, first out. Every post and pop holds g_NetLock.
#pragma once

#include <cstdint>
#include <deque>

class CPeerTransport;
class CTextInput;
struct PeerMessageCopy;

enum GameEventType : std::int32_t {
    EVENT_NONE = -1,                // what Pop returns on an empty queue
    EVENT_CHANGE_SCENE = 0,         // argument: the scene id
    EVENT_RESTART_PREVIEW_RACE = 1, // argument: none (0)
    EVENT_SET_TEXT_INPUT = 2,       // argument: a CTextInput, or null
    EVENT_START_SESSION = 3,        // argument: an owned address text (CopyEventText), or null
    EVENT_START_LOBBY = 4,          // argument: none (0)
    EVENT_END_SESSION = 5,          // argument: none (0)
    EVENT_APPLY_RACER_COPY = 6,     // argument: the IPendingCopy (a racer) whose copy to make
    // A peer message whose work belongs to the main thread (racer copies,
    // the scenes' online state, scene changes); the queue owns it.
    EVENT_APPLY_PEER_MESSAGE = 7, // argument: an owned PeerMessageCopy
    // A guest's slot was freed during a match: its racer leaves the scene.
    EVENT_SLOT_LEFT = 8, // argument: the slot (1-3)
    // The host ended the match or its connection was lost.
    EVENT_HOST_GONE = 9, // argument: 1 when it said so (PEER_LEAVE), 0 when lost
};

// The argument is pointer-sized: it carries pointers on 64-bit builds.
struct GameEvent {
    std::int32_t type;
    std::intptr_t argument;
};
static_assert(sizeof(GameEvent::argument) == sizeof(void*));

class CEventQueue {
public:
    CEventQueue();
    // Runs Release.
    virtual ~CEventQueue();
    CEventQueue(const CEventQueue&) = delete;
    CEventQueue& operator=(const CEventQueue&) = delete;

    // Appends one event. An owned argument (the text of EVENT_START_SESSION,
    // the message of EVENT_APPLY_PEER_MESSAGE) that cannot be queued (no
    // list, no memory) is freed here.
    void Post(std::int32_t type, std::intptr_t argument = 0);
    void PostPointer(std::int32_t type, const void* argument)
    {
        Post(type, reinterpret_cast<std::intptr_t>(argument));
    }
    // Removes and returns the oldest event; type EVENT_NONE when empty.
    GameEvent Pop();
    // Frees the list and the owned texts of events never handled; returns 1.
    int Release();
    std::uint32_t GetCount() const;

private:
    // A double-ended queue, not an array copied on every change: a burst of
    // posts from the network threads is drained in time linear in its size.
    // Null after Release.
    std::deque<GameEvent>* m_events = nullptr;
};

extern CEventQueue* g_EventQueue;

// The owned address text of EVENT_START_SESSION: a copy of at most 255
// characters, freed by whoever takes the event (FreeEventText) or by the queue.
char* CopyEventText(const char* text);
void FreeEventText(char* text);

// A copy a network thread asked a racer for, made later on the main thread
// (CRacer implements it: the queue knows no racer).
class IPendingCopy {
public:
    // False when nothing was pending.
    virtual bool ApplyPendingCopy() = 0;

protected:
    ~IPendingCopy() = default;
};

// What the main thread does for each kind (the scene director implements it).
class IGameEventHandler {
public:
    virtual ~IGameEventHandler() = default;
    virtual void ChangeScene(int sceneId) = 0;
    // The versus-setup preview race starts again without a scene change.
    virtual void RestartPreviewRace() = 0;
    virtual void SetTextInput(CTextInput* field) = 0;
    // Takes ownership of the text (null: none).
    virtual void StartSession(char* address) = 0;
    virtual void StartLobbyClient() = 0;
    // The transport of the ended match, already out of g_Session (null when
    // there was none). The handler tears it down unless the lobby client owns it.
    virtual void EndSession(CPeerTransport* detached) = 0;
    // A racer copy a network thread asked for (CRacer::RequestCopyFrom); by
    // default the racer makes it.
    virtual void ApplyRacerCopy(IPendingCopy* racer);
    // The online session's work on the main thread; nothing by default.
    // The message stays the queue's.
    virtual void ApplyPeerMessage(const PeerMessageCopy& /*message*/) {}
    virtual void SlotLeft(int /*slot*/) {}
    virtual void HostGone(bool /*announced*/) {}
    // Whether the end of a session goes back to the network room (not when
    // the player is on the way to the title).
    virtual bool BackToRoomAfterSessionEnd() const { return true; }
};

// Handles every queued event in order, including those the handlers post,
// without holding g_NetLock while a handler runs. Change-scene events with
// an id outside 0..15 (a peer may send any) and unknown kinds are dropped.
// Returns the number of events taken from the queue.
int DrainGameEvents(CEventQueue* queue, IGameEventHandler& handler);
