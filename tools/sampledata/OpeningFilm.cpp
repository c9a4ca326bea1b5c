#include "OpeningFilm.h"

#include "Art.h"

#include <algorithm>
#include <cmath>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Ease(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return 1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t);
}

} // namespace

std::vector<std::uint8_t> OpeningFilmFrame(int n)
{
    const double w = kFilmWidth, h = kFilmHeight;
    Canvas canvas(kFilmWidth, kFilmHeight);
    cairo_t* cr = canvas.cr();
    // The landscape is twice as wide as the frame and pans left.
    const double pan = std::fmod(n * 5.0, w);
    cairo_save(cr);
    cairo_translate(cr, -pan, 0);
    DrawLandscape(cr, 0, 0, w * 2, h, Sky::Day, 21u);
    cairo_restore(cr);
    // A racer flies past from frame 10 to 60, left to right, rising.
    if (n >= 10 && n <= 60) {
        const double t = (n - 10) / 50.0;
        DrawFlyer(cr, 0, -80 + t * (w + 160), h * (0.62 - 0.25 * t), 90, false);
    }
    // The logo comes in from far away from frame 30, then glints.
    if (n >= 30) {
        const double t = Ease((n - 30) / 30.0);
        const double lw = w * 0.8 * (0.2 + 0.8 * t), lh = lw * 0.4;
        cairo_push_group(cr);
        DrawLogo(cr, (w - lw) / 2, h * 0.12 + (1 - t) * h * 0.2, lw, lh);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::min(1.0, (n - 30) / 15.0));
        if (n >= 62 && n < 80) {
            const double g = std::sin((n - 62) / 18.0 * kPi);
            Glow(cr, w * 0.2 + (n - 62) * w * 0.035, h * 0.25, 60, WithAlpha(0xFFFFFFFF, 0.8 * g));
        }
    }
    // The last half second fades to white, as the title's own screen begins.
    if (n >= kFilmFrames - 12) {
        cairo_rectangle(cr, 0, 0, w, h);
        SetColour(cr, WithAlpha(0xFFFFFFFF, (n - (kFilmFrames - 12)) / 12.0));
        cairo_fill(cr);
    }
    const auto px = canvas.Pixels();
    std::vector<std::uint8_t> rgb(px.size() * 3);
    for (std::size_t i = 0; i < px.size(); ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(px[i] >> 16);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(px[i] >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(px[i]);
    }
    return rgb;
}

double OpeningFilmSound(int channel, std::int64_t sample)
{
    // A rising arpeggio (C E G C') of plucked notes, then the chord held,
    // the right channel a little later than the left for width.
    const double t = static_cast<double>(sample) / kFilmSampleRate - (channel == 1 ? 0.012 : 0.0);
    if (t < 0)
        return 0;
    constexpr double kNotes[4] = {261.63, 329.63, 392.0, 523.25};
    double v = 0;
    for (int k = 0; k < 4; ++k) {
        const double start = 0.4 + 0.25 * k;
        if (t < start)
            continue;
        const double u = t - start;
        const double env = std::min(1.0, u * 80.0) * std::exp(-u * (t > 1.6 ? 1.2 : 2.5));
        const double f = kNotes[k];
        v += env * (std::sin(2 * kPi * f * u) + 0.3 * std::sin(4 * kPi * f * u) + 0.1 * std::sin(6 * kPi * f * u));
    }
    // Under it all a soft pad on C, fading out with the picture.
    const double end = static_cast<double>(kFilmFrames) / kFilmFps;
    const double pad = std::min(1.0, t / 0.4) * std::clamp((end - t) / 0.5, 0.0, 1.0);
    v = v * 0.22 + 0.12 * pad * std::sin(2 * kPi * 130.81 * t);
    return v * 32767.0 * std::clamp((end - t) / 0.3, 0.0, 1.0);
}

} // namespace sample
