// What the boot and the scene set open from the sample data set, read as
// they read it: the loading picture, the screen images at the sizes their
// cells need, the music (each longer than its loop start), effects and
// title voices with their "Y" names, and the opening film.
#include "game/race/RaceFixture.h"

#include "engine/graphics/Texture.h"
#include "engine/movie/Movie.h"
#include "engine/sound/SoundBuffer.h"
#include "game/base/ImageSprite.h"
#include "game/base/SoundHandle.h"
#include "game/scenes/SceneAssets.h"
#include "platform/dshow/DShowTesting.h"
#include "platform/win32/Com.h"
#include "platform/win32/File.h"
#include "platform/win32/Time.h"
#include "support/SoundFiles.h"
#include "tools/sampledata/OpeningFilm.h"
#include "tools/sampledata/SceneArt.h"
#include "tools/sampledata/SceneImageCells.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

namespace racetest {
namespace {

// Mean difference per channel between a decoded bottom-up BGR24 frame and
// the film's own top-down RGB24 drawing of frame n.
double FilmDifference(const BYTE* bgr, int n)
{
    const auto drawn = sample::OpeningFilmFrame(n);
    const int w = sample::kFilmWidth, h = sample::kFilmHeight;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(bgr[(std::size_t(h - 1 - y) * w + x) * 3 + 2 - c]) -
                                int(drawn[(std::size_t(y) * w + x) * 3 + c]));
    return sum / (double(w) * h * 3);
}

struct PackCase {
    const char* file;
    const char* tag;
};

// Every pack of the scene set with its tag.
constexpr PackCase kScenePacks[] = {
    {"Console/Load.gpk", kLoadPackTag},  {"Console/Data.gpk", kConsolePackTag},
    {"Sound/Bgm/Data.gpk", "Bgm"},       {"Sound/SE/Data.gpk", "SE"},
    {"Sound/Voice/Title/Data.gpk", "Voice"},
};

bool OpenScenePack(CqenPackFile& pack, const PackCase& c)
{
    return pack.OpenKeyed(SampleData(c.file).c_str(), Crc32String(c.tag), kGameKeyByte);
}

TEST(SampleScenePacks, EachOpensWithItsTagAndIsRefusedWithAnother)
{
    for (std::size_t i = 0; i < std::size(kScenePacks); ++i) {
        SCOPED_TRACE(kScenePacks[i].file);
        CqenPackFile pack;
        EXPECT_TRUE(OpenScenePack(pack, kScenePacks[i])) << pack.GetErrorText();
        // The neighbour's tag, and the folder name the title voices must not use.
        CqenPackFile wrong;
        EXPECT_FALSE(OpenScenePack(wrong, {kScenePacks[i].file, kScenePacks[(i + 1) % std::size(kScenePacks)].tag}));
        EXPECT_FALSE(OpenScenePack(wrong, {kScenePacks[i].file, "Title"}));
    }
}

TEST(SampleSceneImages, TheInventoryCoversEveryImageOnceAndItsCellsFit)
{
    std::set<int> seen;
    for (const sample::SceneImageLayout& l : sample::SceneImageInventory()) {
        SCOPED_TRACE(kSceneImageNames[l.image]);
        EXPECT_TRUE(seen.insert(l.image).second);
        for (const sample::ImageCell& c : l.cells) {
            EXPECT_TRUE(c.left >= 0 && c.top >= 0 && c.left < c.right && c.top < c.bottom) << c.label;
            EXPECT_TRUE(c.right <= int(l.width) && c.bottom <= int(l.height)) << c.label;
        }
    }
    EXPECT_EQ(seen.size(), std::size_t(kSceneImageCount));
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), kSceneImageCount - 1);
}

// Every cell the scenes cut out shows something: a cell the drawing does
// not know comes out blank, and the scene then draws nothing where it
// should show a word, a digit or a frame.
TEST(SampleSceneImages, EveryCellIsDrawnOn)
{
    for (const sample::SceneImageLayout& l : sample::SceneImageInventory()) {
        if (l.cells.empty())
            continue;
        SCOPED_TRACE(kSceneImageNames[l.image]);
        const std::vector<D3DCOLOR> px = sample::DrawSceneImage(l);
        ASSERT_EQ(px.size(), std::size_t(l.width) * l.height);
        for (const sample::ImageCell& c : l.cells) {
            if (l.image == 26 && c.label == "90")
                continue; // the name entry's blank character, blank by design
            std::size_t inked = 0;
            for (int y = c.top; y < c.bottom; ++y)
                for (int x = c.left; x < c.right; ++x)
                    inked += (px[std::size_t(y) * l.width + x] >> 24) >= 128 ? 1 : 0;
            const std::size_t area = std::size_t(c.right - c.left) * (c.bottom - c.top);
            EXPECT_GE(inked * 50, area) << c.label << " is all but empty";
        }
    }
}

class SampleScenesLoad : public HeadlessTest {};

TEST_F(SampleScenesLoad, EveryScreenImageAndTheLoadingPictureLoadAtTheirSizes)
{
    CqenPackFile console;
    ASSERT_TRUE(OpenScenePack(console, kScenePacks[1])) << console.GetErrorText();
    EXPECT_EQ(console.GetCount(), std::uint32_t(kSceneImageCount));
    for (const sample::SceneImageLayout& l : sample::SceneImageInventory()) {
        const char* name = kSceneImageNames[l.image];
        CImageSprite sprite;
        ASSERT_TRUE(sprite.LoadFromPack(&console, name)) << name;
        EXPECT_EQ(sprite.GetTexture()->GetWidth(), l.width) << name;
        EXPECT_EQ(sprite.GetTexture()->GetHeight(), l.height) << name;
    }

    CqenPackFile load;
    ASSERT_TRUE(OpenScenePack(load, kScenePacks[0])) << load.GetErrorText();
    EXPECT_EQ(load.GetCount(), 1u);
    CImageSprite loading;
    ASSERT_TRUE(loading.LoadFromPack(&load, kLoadingPicture));
    EXPECT_EQ(loading.GetTexture()->GetWidth(), 1024u);
    EXPECT_EQ(loading.GetTexture()->GetHeight(), 1024u);
    EXPECT_TRUE(boxes.empty());
}

class SampleSceneSounds : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sink.Init()); }
    void TearDown() override { sink.Release(); }
    SinkSound sink;
};

TEST_F(SampleSceneSounds, EverySoundOfTheListDecodesAndTheMusicOutlastsItsLoopStart)
{
    for (int index = 0; index < kSceneSoundCount; ++index) {
        const PackCase& packCase = kScenePacks[index < kFirstSeSound ? 2 : index < kFirstVoiceSound ? 3 : 4];
        CqenPackFile pack;
        ASSERT_TRUE(OpenScenePack(pack, packCase)) << pack.GetErrorText();
        for (const bool alt : {false, true}) {
            if (alt && index < kFirstVoiceSound)
                continue; // only the title voices have "Y" names
            char name[64];
            ASSERT_NE(SceneSoundFileName(index, alt, name, sizeof name), nullptr) << index;
            SCOPED_TRACE(name);
            const auto* entry = pack.FindEntry(name);
            ASSERT_NE(entry, nullptr);
            std::uint8_t* bytes = pack.ReadEntry(name);
            ASSERT_NE(bytes, nullptr);
            CSoundHandle handle;
            // As the scenes load them: the music streams, the rest is held whole.
            const bool ok = handle.LoadFromMemory(bytes, name, entry->size, index < kFirstSeSound ? 1 : 4,
                                                  index < kFirstSeSound ? 0 : DSBCAPS_STATIC);
            AlignedFree(bytes);
            ASSERT_TRUE(ok);
            const SoundFormat& f = handle.GetBuffer()->GetFormat();
            ASSERT_GT(f.dataSize, 0u);
            const double seconds = double(f.dataSize) / (f.channels * f.bytesPerSample * f.sampleRate);
            if (index < kFirstSeSound)
                EXPECT_GT(seconds, GetBgmLoopStart(index) + 1.0);
            else
                EXPECT_LT(seconds, 2.0) << "effects and voices are short";
            handle.Release();
        }
    }
    // 15 tracks, 34 effects, 7 title voices twice.
    const std::uint32_t counts[] = {15, 34, 14};
    for (int k = 0; k < 3; ++k) {
        CqenPackFile pack;
        ASSERT_TRUE(OpenScenePack(pack, kScenePacks[2 + k]));
        EXPECT_EQ(pack.GetCount(), counts[k]) << kScenePacks[2 + k].file;
    }
}

// Each sound played alone at full volume through the game's sound device
// and read back from the mix: none clips, each is heard, the music sits
// under the effects and the voices without being buried, and no sound of a
// group is far louder or quieter than the rest of it.
TEST_F(SampleSceneSounds, PlayedThroughTheMixNoneClipsAndTheGroupsAreBalanced)
{
    const char* const kGroups[3] = {"music", "effects", "voices"};
    double power[3] = {}, quietest[3] = {1e9, 1e9, 1e9}, loudest[3] = {-1e9, -1e9, -1e9};
    int count[3] = {};
    auto db = [](double rms) { return 20.0 * std::log10(rms / 32768.0); };
    for (int index = 0; index < kSceneSoundCount; ++index) {
        const int group = index < kFirstSeSound ? 0 : index < kFirstVoiceSound ? 1 : 2;
        CqenPackFile pack;
        ASSERT_TRUE(OpenScenePack(pack, kScenePacks[2 + group]));
        char name[64];
        ASSERT_NE(SceneSoundFileName(index, false, name, sizeof name), nullptr);
        SCOPED_TRACE(name);
        std::uint8_t* bytes = pack.ReadEntry(name);
        ASSERT_NE(bytes, nullptr);
        CSoundHandle handle;
        const bool ok = handle.LoadFromMemory(bytes, name, pack.FindEntry(name)->size, 1, DSBCAPS_STATIC);
        AlignedFree(bytes);
        ASSERT_TRUE(ok);
        ASSERT_GE(handle.Play(0, 0, 0.0f), 0);
        // Two seconds of the mix at most: the music's opening bars, the whole of the rest.
        const std::vector<std::int16_t> mix = qtest::PullSink(88200);
        handle.Stop();
        handle.Release();
        int peak = 0;
        double sum = 0;
        std::size_t first = mix.size(), last = 0;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            peak = std::max(peak, std::abs(int(mix[i])));
            sum += double(mix[i]) * mix[i];
            if (mix[i] != 0) {
                first = std::min(first, i);
                last = i;
            }
        }
        ASSERT_LT(first, last) << "heard";
        const double rms = std::sqrt(sum / double(last - first + 1));
        EXPECT_LT(peak, 32000) << "clips";
        power[group] += rms * rms;
        ++count[group];
        quietest[group] = std::min(quietest[group], db(rms));
        loudest[group] = std::max(loudest[group], db(rms));
    }
    double level[3];
    for (int g = 0; g < 3; ++g) {
        ASSERT_GT(count[g], 0);
        level[g] = db(std::sqrt(power[g] / count[g]));
        std::printf("%s: %.1f dBFS RMS (from %.1f to %.1f)\n", kGroups[g], level[g], quietest[g], loudest[g]);
        EXPECT_LT(loudest[g] - quietest[g], 12.0) << kGroups[g];
    }
    EXPECT_LT(level[0], level[1]) << "the music under the effects";
    EXPECT_LT(level[0], level[2]) << "the music under the voices";
    EXPECT_LT(level[1] - level[0], 8.0) << "the music not buried";
    EXPECT_LT(std::fabs(level[2] - level[1]), 8.0);
}

TEST_F(SampleSceneSounds, TheOpeningFilmOpensAndShowsItsFirstFrame)
{
    CoInitialize(nullptr);
    qplat::SetTestClock(50000, false);
    {
        CMovie movie;
        ASSERT_EQ(movie.Open(qplat::ToEnginePath(SampleData("Movie/OP.mpg")).c_str()), 1);
        ASSERT_EQ(movie.GetVideoWidth(), sample::kFilmWidth);
        ASSERT_EQ(movie.GetVideoHeight(), sample::kFilmHeight);
        EXPECT_NEAR(movie.GetStopTime(), double(sample::kFilmFrames) / sample::kFilmFps, 0.1);
        ASSERT_EQ(movie.Play(), 1);
        const BYTE* frame = movie.GetFrame();
        ASSERT_NE(frame, nullptr);
        // What the player shows is the drawing of that frame (give or take
        // the encoding), and not the drawing of the other.
        EXPECT_LT(FilmDifference(frame, 0), 6.0);
        EXPECT_GT(FilmDifference(frame, 40), 12.0);
        qplat::AdvanceTestClock(1620); // frame 40 starts at 1600 ms
        ASSERT_TRUE(qplat::WaitForMoviesIdle());
        EXPECT_LT(FilmDifference(movie.GetFrame(), 40), 6.0);
        EXPECT_GT(FilmDifference(movie.GetFrame(), 0), 12.0);
        movie.Release();
    }
    qplat::ClearTestClock();
    CoUninitialize();
}

} // namespace
} // namespace racetest
