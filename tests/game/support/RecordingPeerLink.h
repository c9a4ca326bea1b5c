// A peer link that records every message with a body of its own layout, and
// fails the test on a 4-byte one unless `takesValues` (most scenes under
// test never send one).
#pragma once

#include "game/base/PeerLink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace gametest {

class RecordingPeerLink final : public IPeerLink {
public:
    void SendToAll(PeerCommand command, std::uint32_t value) override
    {
        if (!takesValues)
            ADD_FAILURE() << int(command);
        values.push_back({command, value});
    }
    void SendBodyToAll(PeerCommand command, const void* body, std::size_t length) override
    {
        const auto* b = static_cast<const std::uint8_t*>(body);
        sent.push_back({command, std::vector<std::uint8_t>(b, b + length)});
    }
    bool HasLobbyClient() const override { return false; }
    void LeaveLobbyRoom() override {}
    void SendMatchResult(int /*outcome*/) override {}
    void DropSlot(int slot) override { dropped.push_back(slot); }

    struct Sent {
        PeerCommand command;
        std::vector<std::uint8_t> body;
    };
    std::vector<Sent> sent;
    struct Value {
        PeerCommand command;
        std::uint32_t value;
    };
    bool takesValues = false;
    std::vector<Value> values;
    std::vector<int> dropped;
};

} // namespace gametest
