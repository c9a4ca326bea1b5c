// Film decoding: a 640x480 MPEG-1 film with MP2 sound, written at start,
// demuxed, decoded and converted to tight bottom-up BGR24 on one core, as
// the movie graph's decode thread does it. "realtime" is how many times
// faster than the film's own 25 frames a second that runs.
#include "platform/dshow/Internal.h"
#include "tools/moviewriter/MovieWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Each benchmark sets the convert and sound flags of one shared loop, which opens the film afresh
// on every iteration, so opening and validating are timed along with decoding. The film is written
// once, on first use, and later calls get the same path. Frames travel through a queue: the reader
// fills it, and the loop empties it before asking for more.
constexpr int kFps = 25;

const std::string& Film()
{
    static const std::string path = [] {
        // A writable array, since mkdtemp replaces the X's in place.
        char dir[] = "/tmp/qen-movie-bench-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        std::string p = std::string(dir) + "/OP.mpg";
        qtools::MovieSpec spec;
        spec.width = 640;
        spec.height = 480;
        spec.fps = kFps;
        spec.frames = 250;
        std::string why;
        if (!qtools::WriteMovie(p.c_str(), spec, &why)) {
            std::fprintf(stderr, "cannot write the film: %s\n", why.c_str());
            std::abort();
        }
        return p;
    }();
    return path;
}

void Decode(benchmark::State& state, bool convert, bool sound)
{
    using namespace qplat::dshow;
    const std::string& film = Film(); // written before the clock starts
    std::int64_t frames = 0;
    // Must match the film's size: 640 * 3 = 1920 bytes a row, 921600 in all.
    std::vector<BYTE> out(640u * 480u * 3u);
    for (auto _ : state) {
        std::unique_ptr<MediaReader> reader;
        if (FAILED(MediaReader::Open(film, sound, &reader))) {
            state.SkipWithError("open failed");
            return;
        }
        std::deque<VideoFrame> video;
        AudioQueue audio;
        if (FAILED(reader->Validate(video, audio))) {
            state.SkipWithError("render failed");
            return;
        }
        for (;;) {
            // Runs before the first ReadMore, so frames queued by Validate are counted too.
            while (!video.empty()) {
                if (convert && !reader->Convert(video.front().frame.get(), out.data()))
                    state.SkipWithError("convert failed");
                benchmark::DoNotOptimize(out.data());
                video.pop_front();
                ++frames;
            }
            // Sound is dropped on each pass so that it cannot pile up.
            audio.Clear();
            // A false return may still leave frames queued; they get one more pass before the loop
            // ends.
            if (!reader->ReadMore(video, audio) && video.empty())
                break;
        }
    }
    state.SetItemsProcessed(frames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    // 250 frames are 10 seconds of film, so an iteration of 100 ms gives 100.
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(frames) / kFps, benchmark::Counter::kIsRate);
}

void BM_DecodeConvertWithSound(benchmark::State& state) { Decode(state, true, true); }
void BM_DecodeOnlyWithSound(benchmark::State& state) { Decode(state, false, true); }
void BM_DecodeConvertPictureOnly(benchmark::State& state) { Decode(state, true, false); }

} // namespace

BENCHMARK(BM_DecodeConvertWithSound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOnlyWithSound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeConvertPictureOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
