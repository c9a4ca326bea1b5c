// The lock-step stores that run on the receive threads: only well-formed
// messages from the right sender reach the records.
#include "game/base/NetState.h"

#include "tests/game/support/GameStateGuard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

class NetStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_LocalPlayerIndex = 0;
        g_SlotInUse[0] = g_SlotInUse[1] = g_SlotInUse[2] = 1;
        g_SlotInUse[3] = 0;
        g_NetInputFrame = {};
        std::memset(g_NetInputArrived, 0, sizeof g_NetInputArrived);
        std::memset(g_NetFrameRecords, 0, sizeof g_NetFrameRecords);
        g_NetRecordIndex = 0;
        g_KeyResponse = 4;
    }
    gametest::GameStateGuard m_guard;
};

TEST_F(NetStateTest, InputMessageSlotIsCheckedAgainstItsSender)
{
    struct Case {
        std::uint8_t body[4];
        std::size_t length;
        int sender;
        bool stored;
    };
    const Case cases[] = {
        {{2, 0, 0xA5}, 3, 2, true},   // slot 2 from slot 2's connection
        {{2, 0, 0xA5}, 3, 1, false},  // slot 1 speaking for slot 2
        {{0, 0, 0xA5}, 3, 0, false},  // the host's own byte is never written from outside
        {{3, 0, 0xA5}, 3, 3, false},  // slot not in use
        {{4, 0, 0xA5}, 3, 4, false},  // past the four slots
        {{2, 1, 0xA5}, 3, 2, false},  // 258
        {{2, 0, 0xA5}, 2, 2, false},  // short
        {{2, 0, 0xA5, 0}, 4, 2, false}, // long
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(StoreNetInputMessage(c.sender, c.body, c.length), c.stored)
            << "slot " << int(c.body[0]) << " sender " << c.sender << " length " << c.length;
        const int slot = c.body[0] < 4 ? c.body[0] : 0;
        EXPECT_EQ(g_NetInputFrame.input[slot] == 0xA5, c.stored);
        EXPECT_EQ(g_NetInputArrived[0], 0) << "the record-ready flag is never set by a guest";
        EXPECT_EQ(g_NetInputArrived[2], c.stored ? 1 : 0);
    }
}

TEST_F(NetStateTest, InputMessageOnAGuestIsRefused)
{
    g_LocalPlayerIndex = 1;
    const std::uint8_t body[] = {2, 0, 0xFF};
    EXPECT_FALSE(StoreNetInputMessage(2, body, sizeof body));
    EXPECT_EQ(g_NetInputArrived[2], 0);
}

TEST_F(NetStateTest, FrameRecordGoesIntoTheRecordNotInUse)
{
    g_LocalPlayerIndex = 2;
    for (const int inUse : {0, 1}) {
        g_NetRecordIndex = inUse;
        g_NetInputArrived[0] = 0;
        const std::uint8_t body[] = {1, 2, 3, 4, 16, 4};
        ASSERT_TRUE(StoreNetFrameRecord(body, sizeof body));
        EXPECT_EQ(std::memcmp(&g_NetFrameRecords[1 - inUse], body, sizeof body), 0);
        EXPECT_EQ(g_NetInputArrived[0], 1);
    }
}

TEST_F(NetStateTest, FrameRecordOutOfRangeOrOnTheHostIsRefused)
{
    struct Case {
        int local;
        std::uint8_t blockLength;
        std::size_t length;
    };
    const Case cases[] = {
        {0, 4, 6}, // the host makes its own records
        {1, 0, 6}, // a block of 0 frames would never end
        {1, 5, 6}, // not the match's block length
        {1, 4, 5},
        {1, 4, 7},
    };
    for (const Case& c : cases) {
        SetUp();
        g_LocalPlayerIndex = c.local;
        const std::uint8_t body[7] = {9, 9, 9, 9, 16, c.blockLength, 0};
        EXPECT_FALSE(StoreNetFrameRecord(body, c.length)) << "local " << c.local << " block " << int(c.blockLength);
        EXPECT_EQ(g_NetInputArrived[0], 0);
        EXPECT_EQ(g_NetFrameRecords[1].input[0], 0);
    }
}

} // namespace
