// The racers' side of the lock-step exchange of an online race: each block
// the local racer's eight race buttons go out as one byte (a guest's to the
// host, the host's into the record it assembles), the host sends the
// completed record to everyone, and every machine feeds all four racers
// from the same record with the same frame time.
#include "game/race/Racer.h"

#include "common/ByteOrder.h"
#include "engine/core/FrameTimer.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/base/PeerCommand.h"
#include "platform/win32/Sync.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The buttons that cross the network, from bit 7 down to bit 0: both lefts
// and rights, and the four action buttons.
constexpr int kNetButtons[8] = {kButtonLeft,    kButtonRight,   kButtonLeftAlt, kButtonRightAlt,
                                kButtonAction1, kButtonAction2, kButtonAction3, kButtonAction4};
constexpr int kMaxFrameByte = 255;

} // namespace

std::uint8_t CRacer::PackNetInput(const PadState* block)
{
    if (block == nullptr)
        return 0;
    std::uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (block->current[kNetButtons[bit]] != 0)
            byte = static_cast<std::uint8_t>(byte | (0x80u >> bit));
    return byte;
}

void CRacer::SubmitNetInput(const PadState* block)
{
    // The measured time of this frame, before the record's replaces it; a
    // clock jump saturates rather than overflowing.
    const std::uint32_t measured = GetFrameTimeMs();
    g_NetFrameMs = measured >= static_cast<std::uint32_t>(INT_MAX - std::max(g_NetFrameMs, 0))
                       ? INT_MAX
                       : g_NetFrameMs + static_cast<int>(measured);
    const bool host = m_index == 0;
    if (g_NetInputFrame.blockLength != g_KeyResponse) {
        // A record that waited for a late guest goes out as soon as it can.
        if (host)
            SendNetFrameIfComplete();
        return;
    }
    const std::uint8_t byte = PackNetInput(block);
    if (!host) {
        std::uint8_t message[kNetInputMessageSize] = {};
        StoreLe16(message, static_cast<std::uint16_t>(m_index));
        message[2] = byte;
        GetPeerLink()->SendBodyToAll(PEER_INPUT, message, sizeof message);
        return;
    }
    const int framesLeft = std::max<int>(g_NetInputFrame.blockLength, 1);
    // A long stall would wrap a byte to a short frame time: it stays at the
    // longest one the record can carry.
    g_NetInputFrame.frameMs = static_cast<std::uint8_t>(std::min(g_NetFrameMs / framesLeft, kMaxFrameByte));
    g_NetInputFrame.input[0] = byte;
    g_NetFrameMs = 0;
    g_NetOwnInputStored = 1;
    SendNetFrameIfComplete();
}

bool CRacer::SendNetFrameIfComplete()
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    if (g_NetInputArrived[1] == 0 || g_NetInputArrived[2] == 0 || g_NetInputArrived[3] == 0 ||
        g_NetOwnInputStored == 0 || g_NetInputArrived[0] != 0)
        return false;
    NetInputFrame record = g_NetInputFrame;
    record.blockLength = static_cast<std::uint8_t>(g_KeyResponse);
    GetPeerLink()->SendBodyToAll(PEER_FRAME, &record, sizeof record);
    g_NetFrameRecords[1 - (g_NetRecordIndex & 1)] = record;
    for (int slot = 1; slot < 4; ++slot)
        g_NetInputArrived[slot] = g_SlotInUse[slot] == 0 ? 1 : 0;
    g_NetInputArrived[0] = 1;
    g_NetOwnInputStored = 1;
    return true;
}

void CRacer::UnpackNetInput(const NetInputFrame& record)
{
    if (m_index < 0 || m_index > 3)
        return;
    std::memcpy(m_inputBlock.previous, m_inputBlock.current, sizeof m_inputBlock.previous);
    std::memset(m_inputBlock.current, 0, sizeof m_inputBlock.current);
    const std::uint8_t byte = record.input[m_index];
    for (int bit = 0; bit < 8; ++bit)
        m_inputBlock.current[kNetButtons[bit]] = (byte >> (7 - bit)) & 1;
    // No local stick reaches an online racer: its stick is the record's left
    // and right, the same on every machine.
    m_inputBlock.stick1X =
        static_cast<float>(m_inputBlock.current[kButtonRightAlt] - m_inputBlock.current[kButtonLeftAlt]);
    m_inputBlock.stick1Y = 0.0f;
    m_inputBlock.stick2X = 0.0f;
    m_inputBlock.stick2Y = 0.0f;
    RefreshInputBlock();
}
