/*
 * Hands work from the threads that post it to the one place that drains it, in posting order.
 * CEventQueue guards its deque with g_NetLock; DrainGameEvents pops one event at a time and calls
 * the matching handler method. An event's argument is a number or a pointer depending on its type,
 * and some pointers are owned by the event until it is handled or dropped.
 */
#include "game/base/EventQueue.h"

#include "engine/core/ResourceBase.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/PeerMessageCopy.h"
#include "game/base/Scene.h"

#include <cstring>
#include <new>

CEventQueue* g_EventQueue = nullptr;

namespace {

constexpr std::size_t kMaxEventText = 255;

// Only these two types own their argument. Other pointers, such as a pending racer copy, are left
// alone.
void FreeOwnedArgument(const GameEvent& e)
{
    if (e.type == EVENT_START_SESSION)
        FreeEventText(reinterpret_cast<char*>(e.argument));
    else if (e.type == EVENT_APPLY_PEER_MESSAGE)
        delete reinterpret_cast<PeerMessageCopy*>(e.argument);
}

} // namespace

// Text beyond 255 characters is cut: of 300 characters the first 255 are copied. Returns null for
// null text or when there is no memory. Release the copy with FreeEventText, which matches the
// aligned allocation.
char* CopyEventText(const char* text)
{
    if (text == nullptr)
        return nullptr;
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

// If this allocation fails, m_events is null and the queue acts like a released one: posts are
// dropped and Pop finds nothing.
CEventQueue::CEventQueue() : m_events(new (std::nothrow) std::deque<GameEvent>())
{
}

CEventQueue::~CEventQueue()
{
    CEventQueue::Release();
}

// Takes over an owned argument whatever happens, so the caller must not use or free it afterwards.
void CEventQueue::Post(std::int32_t type, std::intptr_t argument)
{
    const GameEvent e{type, argument};
    bool queued = false;
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (m_events != nullptr) {
            try {
                m_events->push_back(e);
                queued = true;
            } catch (const std::bad_alloc&) {
                // No memory: dropped, and an owned argument freed below.
            }
        }
    }
    if (!queued)
        FreeOwnedArgument(e);
}

GameEvent CEventQueue::Pop()
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    // EVENT_NONE also means empty, so it must not be posted: a drain would stop there with later
    // events still waiting.
    if (m_events == nullptr || m_events->empty())
        return GameEvent{EVENT_NONE, 0};
    const GameEvent e = m_events->front();
    m_events->pop_front();
    return e;
}

int CEventQueue::Release()
{
    std::deque<GameEvent>* events = nullptr;
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        events = m_events;
        // With the pointer taken under the lock, no other thread can reach the deque, and it can
        // be freed without holding the lock.
        m_events = nullptr;
    }
    if (events != nullptr) {
        for (const GameEvent& e : *events)
            FreeOwnedArgument(e);
        delete events;
    }
    return 1;
}

std::uint32_t CEventQueue::GetCount() const
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    return m_events != nullptr ? static_cast<std::uint32_t>(m_events->size()) : 0;
}

// Returns how many events were taken, including unknown types and those with an argument out of
// range. The queue's lock is not held while a handler runs, and an event posted by a handler is
// handled in the same drain.
int DrainGameEvents(CEventQueue* queue, IGameEventHandler& handler)
{
    if (queue == nullptr)
        return 0;
    int taken = 0;
    for (;;) {
        const GameEvent e = queue->Pop();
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
            // The flag is up only for the restart, so that a later scene change does not inherit
            // it.
            SetKeepBgm(1);
            handler.RestartPreviewRace();
            SetKeepBgm(0);
            break;
        case EVENT_SET_TEXT_INPUT:
            handler.SetTextInput(reinterpret_cast<CTextInput*>(e.argument));
            break;
        case EVENT_START_SESSION:
            // The text is not freed here; it passes to the handler.
            handler.StartSession(reinterpret_cast<char*>(e.argument));
            break;
        case EVENT_START_LOBBY:
            handler.StartLobbyClient();
            break;
        case EVENT_END_SESSION: {
            // Asked before the session is detached and ended, while its state can still decide the
            // answer.
            const bool backToRoom = handler.BackToRoomAfterSessionEnd();
            handler.EndSession(DetachSession());
            if (backToRoom)
                handler.ChangeScene(SCENE_ROOM);
            break;
        }
        case EVENT_APPLY_RACER_COPY:
            if (e.argument != 0)
                handler.ApplyRacerCopy(reinterpret_cast<IPendingCopy*>(e.argument));
            break;
        case EVENT_APPLY_PEER_MESSAGE:
            // The handler sees the message only during the call, as it is deleted right after; it
            // must copy what it wants to keep.
            if (e.argument != 0)
                handler.ApplyPeerMessage(*reinterpret_cast<const PeerMessageCopy*>(e.argument));
            FreeOwnedArgument(e);
            break;
        case EVENT_SLOT_LEFT:
            // Only slots 1 to 3 are reported; slot 0 is ignored.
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

void IGameEventHandler::ApplyRacerCopy(IPendingCopy* racer)
{
    if (racer != nullptr)
        racer->ApplyPendingCopy();
}
