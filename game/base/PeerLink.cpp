/*
 * Keeps the link that online messages go out through, starting with a silent object whose calls do
 * nothing, so callers need no null check.
 */
#include "game/base/PeerLink.h"

namespace {

class CSilentPeerLink final : public IPeerLink {
public:
    void SendToAll(PeerCommand /*command*/, std::uint32_t /*value*/) override {}
    void SendBodyToAll(PeerCommand /*command*/, const void* /*body*/, std::size_t /*length*/) override {}
    bool HasLobbyClient() const override { return false; }
    void LeaveLobbyRoom() override {}
    void SendMatchResult(int /*outcome*/) override {}
    void DropSlot(int /*slot*/) override {}
};

CSilentPeerLink s_silentLink;
IPeerLink* s_peerLink = &s_silentLink;

} // namespace

IPeerLink* GetPeerLink() { return s_peerLink; }

// The link replaced here is not deleted.
void SetPeerLink(IPeerLink* link) { s_peerLink = link != nullptr ? link : &s_silentLink; }
