/*
 * Draws the scene set's screen images and the loading picture in memory, encodes them as DDS and
 * writes them under a work folder. The two entry points share one file writer but end differently:
 * the scene images are left in the folder with their names handed back to the caller, while the
 * loading picture is also packed here. The loading picture is built in two steps, the full screen
 * first and then the spinner wheel copied into its cell. The first failure stops the work and
 * leaves its reason in the error string, which must not be null.
 */
#include "ScenePictures.h"

#include "Art.h"
#include "SceneArt.h"

#include "game/scenes/SceneAssets.h"
#include "platform/win32/File.h"
#include "tools/imagelib/ImageWriter.h"

#include <cmath>

namespace sample {
namespace {

// The spinner's cell in the loading picture.
constexpr int kSpinnerLeft = 0, kSpinnerTop = 768, kSpinnerSize = 140;

// Copies pixels over the target without blending, so transparent ones replace what was there.
// Whatever falls outside the target is dropped; `part` must hold w * h pixels.
void Blit(std::vector<D3DCOLOR>& px, unsigned width, unsigned height, const std::vector<D3DCOLOR>& part, int left,
          int top, unsigned w, unsigned h)
{
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // Widened to signed 64 bits because a negative `left` added to an unsigned x would
            // wrap round.
            const long long tx = left + static_cast<long long>(x), ty = top + static_cast<long long>(y);
            if (tx >= 0 && ty >= 0 && tx < width && ty < height)
                px[static_cast<std::size_t>(ty) * width + static_cast<std::size_t>(tx)] = part[y * w + x];
        }
}

// A wheel that shows its turn: rim, eight spokes, the one pointing up red,
// transparent around it.
std::vector<D3DCOLOR> Spinner()
{
    const int n = kSpinnerSize;
    std::vector<D3DCOLOR> px(static_cast<std::size_t>(n) * n, 0x00000000u);
    // With n = 140 the centre is 69.5, between two pixels, and the rim's outer radius is 66,
    // leaving a clear margin inside the cell.
    const double c = (n - 1) / 2.0, rim = n / 2.0 - 4.0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double dx = x - c, dy = y - c, r = std::hypot(dx, dy);
            D3DCOLOR& p = px[static_cast<std::size_t>(y) * n + x];
            if ((r <= rim && r >= rim - 8.0) || r < 14.0)
                p = 0xFFE0E0E0u;
            else if (r < rim) {
                // Distance from the nearest of eight spokes.
                const double a = std::atan2(dy, dx);
                const double step = 3.14159265358979323846 / 4.0;
                const double nearest = std::round(a / step) * step;
                // The sine times r is the distance from the spoke's centre line, so spokes are 7
                // texels wide. Rows grow downwards, so up is -pi/2: at x 69, y 30 the angle rounds
                // to -2 steps, 0.5 texels off the line, and the pixel is red.
                if (std::fabs(std::sin(a - nearest)) * r < 3.5)
                    p = std::fabs(nearest + 3.14159265358979323846 / 2.0) < 1e-6 ? 0xFFFF2020u : 0xFFB0B0B0u;
            }
        }
    return px;
}

// The screen while the data loads: a night landscape, a racer crossing the
// moon and the words the game shows; the spinner's cell below it.
std::vector<D3DCOLOR> LoadingScreen(unsigned size)
{
    Canvas canvas(static_cast<int>(size), static_cast<int>(size));
    cairo_t* cr = canvas.cr();
    DrawLandscape(cr, 0, 0, 1024, 768, Sky::Night, 5u);
    DrawFlyer(cr, 0, 790, 200, 70, true);
    DrawLogo(cr, 262, 300, 500, 200);
    TextStyle t;
    t.size = 34;
    t.heavy = false;
    t.fill = 0xFFE8F0FF;
    t.spacing = 4;
    t.outline = 0xFF0A1030;
    t.outlineWidth = 2;
    TextInBox(cr, "Now Loading...", 600, 680, 400, 60, t);
    return canvas.Pixels();
}

} // namespace

bool WritePictureFile(const std::filesystem::path& p, const std::vector<BYTE>& bytes, std::string* error)
{
    // Empty bytes count as a failure, so no empty file is written for a picture that was not
    // encoded.
    if (!bytes.empty() && qplat::WriteFileAtomically(p.string().c_str(), bytes.data(), bytes.size()))
        return true;
    *error = "cannot write " + p.string();
    return false;
}

bool WriteSceneImages(const std::filesystem::path& work, std::vector<std::string>& names, std::string* error)
{
    for (const SceneImageLayout& l : SceneImageInventory()) {
        if (l.image >= kFirstCutInImage && l.image < kFirstCutInImage + 6)
            continue;
        const auto px = DrawSceneImage(l);
        // Added before the write, so after a failure the last name is the image that failed.
        names.emplace_back(kSceneImageNames[l.image]);
        // DXT1 takes half the space of DXT5, which is kept for images that need graded alpha.
        const D3DFORMAT format = SceneImageHasAlpha(l) ? D3DFMT_DXT5 : D3DFMT_DXT1;
        if (!WritePictureFile(work / names.back(), qimg::EncodeDds(format, l.width, l.height, px.data()), error))
            return false;
    }
    return true;
}

bool WriteLoadPack(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                   std::string* error)
{
    const std::filesystem::path work = stage / "Load";
    const std::filesystem::path out = data / kLoadPackFolder;
    if (!MakePackFolders(work, out, error))
        return false;
    constexpr unsigned kSize = 1024;
    std::vector<D3DCOLOR> px = LoadingScreen(kSize);
    Blit(px, kSize, kSize, Spinner(), kSpinnerLeft, kSpinnerTop, kSpinnerSize, kSpinnerSize);
    // Uncompressed with alpha, so the wheel's transparent surround and thin spokes are stored
    // exactly. The file must be in `work` before the pack is made from it.
    if (!WritePictureFile(work / kLoadingPicture, qimg::EncodeDds(D3DFMT_A8R8G8B8, kSize, kSize, px.data()), error))
        return false;
    if (!pack(work, {kLoadingPicture}, kLoadPackTag, out / kLoadPackName)) {
        *error = "cannot pack the loading picture";
        return false;
    }
    return true;
}

} // namespace sample
