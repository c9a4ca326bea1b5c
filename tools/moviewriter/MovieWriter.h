// Films of our own: MPEG-1 video and MP2 sound in an MPEG program stream
// (what the game's Movie\OP.mpg is), written with libavcodec/libavformat.
//
// Frame n shows its number in the top quarter as eight cells, cell b (from
// the left) white when bit b of n is set and black otherwise; below, the left
// half is blue (BGR 200, 60, 40) and the right half white, so sheared or
// mis-ordered rows show. The sound is one tone per channel of a known
// amplitude and frequency.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qtools {

struct MovieSpec {
    int width = 320;
    int height = 240;
    int fps = 25;     // an MPEG-1 rate: 24, 25, 30, 50 or 60
    int frames = 25;
    int firstNumber = 0; // the number frame 0 shows
    int startFrame = 0;  // timestamps begin this many frames in (for films joined end to end)
    int gop = 12;
    int bFrames = 2;
    bool audio = true;
    int sampleRate = 44100; // an MP2 rate: 32000, 44100 or 48000 (or half of one)
    int channels = 2;
    double amplitude[2] = {0.5, 0.25}; // of full scale, left and right
    double frequency[2] = {440.0, 880.0};
    // A film of one's own instead of the numbered pattern and the tones:
    // frame n as top-down RGB24 rows of width x 3 bytes, and the sound of a
    // channel at a sample (full scale 32767).
    std::function<void(int n, std::uint8_t* rgb)> picture;
    std::function<double(int channel, std::int64_t sample)> sound;
};

// Writes the film to an engine path (through a temporary file renamed over
// the target). False with a reason on failure.
bool WriteMovie(const char* enginePath, const MovieSpec& spec, std::string* error = nullptr);

// The colours of the picture, blue, green, red.
constexpr std::uint8_t kLeftColour[3] = {200, 60, 40};
constexpr std::uint8_t kRightColour[3] = {255, 255, 255};

// The frame number shown by a tightly packed bottom-up BGR24 frame, or -1
// when a cell is neither black nor white enough to tell.
int ReadFrameNumber(const std::uint8_t* bgr, int width, int height);

// The tone of a channel at a sample, as the writer puts it in (full scale
// 32767).
double ToneSample(const MovieSpec& spec, int channel, std::int64_t sample);

} // namespace qtools
