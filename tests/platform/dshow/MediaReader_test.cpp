// The reader's conversion: every frame comes out at the film's own size as
// tight bottom-up BGR24, whatever size the decoder hands over.
#include "GraphFixture.h"

#include "platform/dshow/Internal.h"

extern "C" {
#include <libavutil/frame.h>
}

using dshowtest::Films;
using qplat::dshow::AudioQueue;
using qplat::dshow::MediaReader;
using qplat::dshow::VideoFrame;

namespace {

// A YUV 4:2:0 frame of the writer's picture layout: left half blue-ish,
// right half white, below a black band.
qplat::dshow::FramePtr MakeFrame(int w, int h)
{
    qplat::dshow::FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            f->data[0][y * f->linesize[0] + x] = y < h / 4 ? 16 : (x < w / 2 ? 67 : 235);
    }
    for (int y = 0; y < (h + 1) / 2; ++y) {
        for (int x = 0; x < (w + 1) / 2; ++x) {
            const bool left = 2 * x < w / 2 && 2 * y >= h / 4;
            f->data[1][y * f->linesize[1] + x] = left ? 194 : 128;
            f->data[2][y * f->linesize[2] + x] = left ? 107 : 128;
        }
    }
    return f;
}

} // namespace

TEST(MediaReader, FramesOfAnySizeComeOutAtTheFilmsSize)
{
    std::unique_ptr<MediaReader> reader;
    ASSERT_EQ(MediaReader::Open(Films::Get().oddPath, false, &reader), S_OK);
    std::deque<VideoFrame> video;
    AudioQueue audio;
    ASSERT_EQ(reader->Validate(video, audio), S_OK);
    ASSERT_EQ(reader->Width(), 161);
    ASSERT_EQ(reader->Height(), 121);
    EXPECT_FALSE(reader->HasAudio()) << "sound not asked for";
    EXPECT_TRUE(reader->FileHasAudio());
    for (auto [w, h] : {std::pair{161, 121}, {320, 240}, {64, 30}, {161, 2}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const auto frame = MakeFrame(w, h);
        std::vector<BYTE> out(161u * 121u * 3u, 0xAB);
        ASSERT_TRUE(reader->Convert(frame.get(), out.data()));
        if (h >= 120) {
            EXPECT_TRUE(dshowtest::RowsUnsheared(out, 161, 121));
        }
    }
    // A frame that claims a size beyond the limits is refused untouched.
    qplat::dshow::FramePtr huge(av_frame_alloc());
    huge->format = AV_PIX_FMT_YUV420P;
    huge->width = 100000;
    huge->height = 8;
    std::vector<BYTE> out(161u * 121u * 3u, 0xAB);
    EXPECT_FALSE(reader->Convert(huge.get(), out.data()));
    EXPECT_FALSE(reader->Convert(nullptr, out.data()));
    EXPECT_EQ(out[0], 0xAB);
}
