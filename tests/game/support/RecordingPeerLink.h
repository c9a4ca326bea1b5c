// A peer link that records every message with a body of its own layout, and
// fails the test on a 4-byte one (which the scenes under test never send).
#pragma once

#include "game/app/PeerLink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace gametest {

class RecordingPeerLink final : public IPeerLink {
public:
    void SendToAll(std::uint8_t command, std::uint32_t /*value*/) override { ADD_FAILURE() << int(command); }
    void SendBodyToAll(std::uint8_t command, const void* body, std::size_t length) override
    {
        const auto* b = static_cast<const std::uint8_t*>(body);
        sent.push_back({command, std::vector<std::uint8_t>(b, b + length)});
    }
    bool HasLobbyClient() const override { return false; }
    void LeaveLobbyRoom() override {}
    void SendMatchResult(int /*outcome*/) override {}

    struct Sent {
        std::uint8_t command;
        std::vector<std::uint8_t> body;
    };
    std::vector<Sent> sent;
};

} // namespace gametest
