// The ring writer against a ring in memory: wrap-around, the cursor running
// past what was written, gaps, late sound and the silence behind the end.
#include "GraphFixture.h"

#include "platform/dshow/Internal.h"

using dshowtest::MemoryRing;
using qplat::dshow::AudioQueue;
using qplat::dshow::AudioRingWriter;

namespace {

// With the writer reset to 0, media frame 1200 belongs at ring frame 200; the ring's 1000 frames
// take 2000 samples.
constexpr DWORD kRing = 1000;

// Frames numbered by their media frame on both channels (left n, right -n).
void PushNumbered(AudioQueue& q, std::int64_t from, std::size_t frames)
{
    std::vector<std::int16_t> s;
    for (std::size_t i = 0; i < frames; ++i) {
        // The added 1 keeps 0 free to mean silence: media frame 53 gives 54, frame 29999 gives
        // 30000 and frame 30000 starts again at 1, all within 16 bits.
        const auto v = static_cast<std::int16_t>((from + static_cast<std::int64_t>(i)) % 30000 + 1);
        s.push_back(v);
        s.push_back(static_cast<std::int16_t>(-v));
    }
    q.Push(from, s.data(), frames);
}

class AudioRingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        out = std::make_unique<MemoryRing>(shared, kRing);
        out->Start();
        writer.Reset(out.get(), 0);
    }
    std::vector<std::int16_t> Play(std::size_t n) { return MemoryRing::Play(*shared, n); }

    std::shared_ptr<MemoryRing::Shared> shared = std::make_shared<MemoryRing::Shared>();
    // The writer gets a bare pointer to this output, which is declared first and therefore
    // destroyed after the writer.
    std::unique_ptr<MemoryRing> out;
    AudioRingWriter writer;
    AudioQueue queue;
};

} // namespace

TEST(AudioQueue, PushPopAndDropKeepTheMediaFrames)
{
    AudioQueue q;
    PushNumbered(q, 50, 10);
    EXPECT_EQ(q.Start(), 50);
    EXPECT_EQ(q.End(), 60);
    q.Pop(3);
    EXPECT_EQ(q.Start(), 53);
    EXPECT_EQ(q.Data()[0], 54);
    PushNumbered(q, 60, 5);
    EXPECT_EQ(q.End(), 65);
    q.DropBefore(62);
    EXPECT_EQ(q.Start(), 62);
    EXPECT_EQ(q.Data()[1], -63);
    q.DropBefore(1000);
    EXPECT_EQ(q.Frames(), 0u);
    PushNumbered(q, 7, 1);
    EXPECT_EQ(q.Start(), 7) << "an emptied queue starts where new sound starts";
}

TEST_F(AudioRingTest, FillsTheRingAndFollowsTheCursorAcrossTheWrap)
{
    PushNumbered(queue, 0, 3000);
    EXPECT_EQ(writer.Service(queue, 0), kRing);
    EXPECT_EQ(queue.Start(), 1000);
    std::vector<std::int16_t> all;
    // Five rounds of 350 frames play 1750, past the wrap at 1000; each service refills the 350
    // just played, so a slip at the wrap breaks the numbering checked below.
    for (int i = 0; i < 5; ++i) {
        const auto got = Play(350);
        all.insert(all.end(), got.begin(), got.end());
        writer.Service(queue, 0);
    }
    for (std::size_t i = 0; i < all.size() / 2; ++i) {
        ASSERT_EQ(all[2 * i], static_cast<std::int16_t>(i + 1)) << i;
        ASSERT_EQ(all[2 * i + 1], static_cast<std::int16_t>(-static_cast<int>(i + 1)));
    }
    EXPECT_EQ(writer.FillLimit(), 1750 + static_cast<std::int64_t>(kRing));
}

TEST_F(AudioRingTest, WhatPlaysAfterTheEndIsSilence)
{
    PushNumbered(queue, 0, 300);
    writer.Service(queue, 0);
    auto got = Play(900);
    EXPECT_EQ(got[2 * 299], 300);
    EXPECT_EQ(got[2 * 300], 0);
    // The cursor stands at 900, so the next 1000 frames cross ring frames 0 to 299, where the
    // written sound was; this call has to have silenced them.
    writer.Service(queue, 0);
    // A round later the ring's old sound must not come back.
    got = Play(1000);
    for (std::int16_t v : got)
        ASSERT_EQ(v, 0);
}

TEST_F(AudioRingTest, ACursorPastTheWrittenSoundSkipsWhatItMissed)
{
    PushNumbered(queue, 0, 200);
    writer.Service(queue, 0);
    Play(500); // 300 frames past the written sound
    PushNumbered(queue, 200, 1500);
    writer.Service(queue, 0);
    // Frames 200 to 499 are dropped because the cursor has passed their places; filling then
    // starts at 500 and reaches one whole ring further, to 1500.
    EXPECT_EQ(writer.Written(), 500 + static_cast<std::int64_t>(kRing));
    const auto got = Play(1);
    EXPECT_EQ(got[0], 501) << "media frame 500 plays at ring frame 500, in step";
}

TEST_F(AudioRingTest, AGapBeforeTheSoundIsSilentAndLateSoundIsDropped)
{
    PushNumbered(queue, 100, 50);
    writer.Service(queue, 0);
    auto got = Play(160);
    EXPECT_EQ(got[2 * 99], 0);
    EXPECT_EQ(got[2 * 100], 101);
    EXPECT_EQ(got[2 * 149], 150);
    EXPECT_EQ(got[2 * 150], 0);
    // Sound before the clock is late.
    PushNumbered(queue, 150, 400);
    // The cursor is at 160 and the clock at 300, so the 200 frames played next span media frames
    // 160 to 359, and index 140 is frame 300.
    writer.Service(queue, 300);
    got = Play(200);
    EXPECT_EQ(got[2 * 139], 0) << "media frames 150 to 299 came late and stay silent";
    EXPECT_EQ(got[2 * 140], 301) << "ring frame 300 holds media frame 300";
}

TEST_F(AudioRingTest, AnOutputFarBehindTheClockIsTakenUpAtTheClock)
{
    PushNumbered(queue, 0, 5000);
    writer.Service(queue, 0);
    Play(100);
    // The clock is 3000 frames on and the device played 100.
    writer.Service(queue, 3000);
    // The cursor is still at ring frame 100, yet it must yield media frame 3000, whose value is
    // 3001: after such a jump the two no longer agree modulo 1000.
    const auto got = Play(1);
    EXPECT_EQ(got[0], 3001) << "the next frame played is the clock's";
}
