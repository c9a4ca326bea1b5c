/*
 * Implements the scene change announcement and the cursor step that scenes share; an announcement
 * needs the right mode, local slot 0, a session and an installed sender.
 */
#include "game/base/Scene.h"

#include "engine/input/InputManager.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"

#include <atomic>

namespace {

constexpr int kExtraButton = 25;
std::atomic<PeerSceneSender> s_sceneSender{nullptr};

} // namespace

void SetPeerSceneSender(PeerSceneSender sender)
{
    s_sceneSender.store(sender);
}

PeerSceneSender GetPeerSceneSender() { return s_sceneSender.load(); }

bool CScene::SendSceneChange(std::uint32_t value)
{
    if (g_GameMode != GAME_MODE_ONLINE || g_LocalPlayerIndex != 0)
        return false;
    // The mode stays 0 after a session ends: without a transport there is
    // nobody to tell.
    CPeerTransport* session = nullptr;
    {
        // The lock covers only the pointer copy and is released before the sender runs.
        const qplat::CriticalSectionLock lock(g_NetLock);
        session = g_Session;
    }
    // Loaded once, so the null test and the call use the same function.
    const PeerSceneSender send = s_sceneSender.load();
    return session != nullptr && send != nullptr && send(session, value);
}

void CScene::StepCursorSlot(const PadState* localPad)
{
    if (CInputManager::WasPressedIn(localPad, kExtraButton) != 0)
        m_cursorSlot = (m_cursorSlot + 1) % 4;
}
