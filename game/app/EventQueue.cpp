/*
 * Passes events from the threads that post them to the loop that drains them, first in, first out,
 * with the list guarded by g_NetLock. Post appends, and DrainGameEvents pops until nothing is
 * left, turning events into handler calls. An argument is a number or a pointer, and session text
 * and peer message copies belong to their event, so whoever drops such an event must free them.
 */
#include "game/app/EventQueue.h"

#include "engine/core/ResourceBase.h"
#include "game/app/GameGlobals.h"
#include "game/app/NetState.h"
#include "game/app/Scene.h"
#include "game/online/PeerProtocol.h"
#include "game/race/Racer.h"

#include <cstring>

CEventQueue* g_EventQueue = nullptr;

namespace {

constexpr std::size_t kMaxEventText = 255;

// Racer and text field pointers are not owned by their events, so they are left alone here.
void FreeOwnedArgument(const GameEvent& e)
{
    if (e.type == EVENT_START_SESSION)
        FreeEventText(reinterpret_cast<char*>(e.argument));
    else if (e.type == EVENT_APPLY_PEER_MESSAGE)
        delete reinterpret_cast<PeerMessageCopy*>(e.argument);
}

} // namespace

char* CopyEventText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    // A 300-byte text is cut to its first 255 bytes, in a block of 256.
    const std::size_t n = strnlen(text, kMaxEventText);
    auto* copy = static_cast<char*>(AlignedAlloc(n + 1, 16));
    if (copy != nullptr)
        std::memcpy(copy, text, n);
    return copy;
}

void FreeEventText(char* text)
{
    AlignedFree(text);
}

CEventQueue::CEventQueue() : m_list(new CList<GameEvent>())
{
}

CEventQueue::~CEventQueue()
{
    CEventQueue::Release();
}

// Takes over an owned argument even when queuing fails: after Release, or when Add returns 0, it
// is freed here, so the caller must not use it afterwards.
void CEventQueue::Post(std::int32_t type, std::intptr_t argument)
{
    const GameEvent e{type, argument};
    bool queued = false;
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        queued = m_list != nullptr && m_list->Add(e) != 0;
    }
    if (!queued)
        FreeOwnedArgument(e);
}

GameEvent CEventQueue::Pop()
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    if (m_list == nullptr || m_list->GetCount() == 0)
        return GameEvent{EVENT_NONE, 0};
    const GameEvent e = m_list->GetAt(0);
    if (m_list->RemoveAt(0) == 0) {
        // No memory for the shorter array: the event stays queued.
        return GameEvent{EVENT_NONE, 0};
    }
    return e;
}

int CEventQueue::Release()
{
    CList<GameEvent>* list = nullptr;
    {
        // Once the pointer is null under the lock, later posts and pops find no list, so the old
        // one can be freed outside the lock. A second call finds nothing to do.
        const qplat::CriticalSectionLock lock(g_NetLock);
        list = m_list;
        m_list = nullptr;
    }
    if (list != nullptr) {
        for (std::uint32_t i = 0; i < list->GetCount(); ++i)
            FreeOwnedArgument(list->GetAt(i));
        delete list;
    }
    return 1;
}

std::uint32_t CEventQueue::GetCount() const
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    return m_list != nullptr ? m_list->GetCount() : 0;
}

int DrainGameEvents(CEventQueue* queue, IGameEventHandler& handler)
{
    if (queue == nullptr)
        return 0;
    int taken = 0;
    // The lock is not held while a handler runs, and an event the handler posts is taken in this
    // same call.
    for (;;) {
        const GameEvent e = queue->Pop();
        // Also ends the drain when a removal failed, so the event still queued is not handled
        // twice.
        if (e.type == EVENT_NONE)
            return taken;
        ++taken;
        switch (e.type) {
        case EVENT_CHANGE_SCENE:
            if (e.argument >= 0 && e.argument < kSceneCount) {
                handler.ChangeScene(static_cast<int>(e.argument));
                SetKeepBgm(0);
            }
            break;
        case EVENT_RESTART_PREVIEW_RACE:
            SetKeepBgm(1);
            handler.RestartPreviewRace();
            SetKeepBgm(0);
            break;
        case EVENT_SET_TEXT_INPUT:
            handler.SetTextInput(reinterpret_cast<CTextInput*>(e.argument));
            break;
        case EVENT_START_SESSION:
            // Not freed after the call, unlike a peer message: the handler takes the text over.
            handler.StartSession(reinterpret_cast<char*>(e.argument));
            break;
        case EVENT_START_LOBBY:
            handler.StartLobbyClient();
            break;
        case EVENT_END_SESSION: {
            // Asked before the session is torn down and the scene can change.
            const bool backToRoom = handler.BackToRoomAfterSessionEnd();
            handler.EndSession(DetachSession());
            if (backToRoom)
                handler.ChangeScene(SCENE_ROOM);
            break;
        }
        case EVENT_APPLY_RACER_COPY:
            if (e.argument != 0)
                handler.ApplyRacerCopy(reinterpret_cast<CRacer*>(e.argument));
            break;
        case EVENT_APPLY_PEER_MESSAGE:
            if (e.argument != 0)
                handler.ApplyPeerMessage(*reinterpret_cast<const PeerMessageCopy*>(e.argument));
            // The handler's reference ends here; it must copy what it keeps.
            FreeOwnedArgument(e);
            break;
        case EVENT_SLOT_LEFT:
            // Slots 1 to 3 only, since 0 is the host's.
            if (e.argument > 0 && e.argument < 4)
                handler.SlotLeft(static_cast<int>(e.argument));
            break;
        case EVENT_HOST_GONE:
            handler.HostGone(e.argument != 0);
            break;
        default:
            break;
        }
    }
}

void IGameEventHandler::ApplyRacerCopy(CRacer* racer)
{
    if (racer != nullptr)
        racer->ApplyPendingCopy();
}
