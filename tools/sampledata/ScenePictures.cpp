#include "ScenePictures.h"

#include "Pictures.h"

#include "game/app/SceneAssets.h"
#include "platform/win32/File.h"
#include "tools/imagelib/ImageWriter.h"

#include <cmath>

namespace sample {
namespace {

// Neighbouring cells take different colours, dark enough for white labels.
constexpr D3DCOLOR kCellColours[] = {0xFF803030, 0xFF306080, 0xFF307040, 0xFF705020,
                                     0xFF603070, 0xFF206868, 0xFF686820, 0xFF484878};
constexpr D3DCOLOR kField = 0xFF181818;

// The spinner's cell in the loading picture.
constexpr int kSpinnerLeft = 0, kSpinnerTop = 768, kSpinnerSize = 140;

void Blit(std::vector<D3DCOLOR>& px, unsigned width, unsigned height, const std::vector<D3DCOLOR>& part, int left,
          int top, unsigned w, unsigned h)
{
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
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
    const double c = (n - 1) / 2.0, rim = n / 2.0 - 4.0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double dx = x - c, dy = y - c, r = std::hypot(dx, dy);
            D3DCOLOR& p = px[static_cast<std::size_t>(y) * n + x];
            if (r <= rim && r >= rim - 8.0)
                p = 0xFFE0E0E0u;
            else if (r < 14.0)
                p = 0xFFE0E0E0u;
            else if (r < rim) {
                // Distance from the nearest of eight spokes.
                const double a = std::atan2(dy, dx);
                const double step = 3.14159265358979323846 / 4.0;
                const double nearest = std::round(a / step) * step;
                if (std::fabs(std::sin(a - nearest)) * r < 3.5)
                    p = std::fabs(nearest + 3.14159265358979323846 / 2.0) < 1e-6 ? 0xFFFF2020u : 0xFFB0B0B0u;
            }
        }
    const auto label = LabelledPicture(48, 16, 0xFF404040, "SPIN");
    Blit(px, n, n, label, n / 2 - 24, n / 2 - 8, 48, 16);
    return px;
}

} // namespace

std::string PictureStem(const char* name)
{
    std::string s = name;
    const std::size_t dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
}

bool WritePictureFile(const std::filesystem::path& p, const std::vector<BYTE>& bytes, std::string* error)
{
    if (!bytes.empty() && qplat::WriteFileAtomically(p.string().c_str(), bytes.data(), bytes.size()))
        return true;
    *error = "cannot write " + p.string();
    return false;
}

D3DCOLOR PictureColour(unsigned n) { return kCellColours[n % 8]; }

std::vector<D3DCOLOR> CellPicture(unsigned width, unsigned height, const std::vector<ImageCell>& cells,
                                  D3DCOLOR background, const std::string& label)
{
    const unsigned w = width, h = height;
    if (cells.empty())
        return LabelledPicture(w, h, background, label);
    std::vector<D3DCOLOR> px(static_cast<std::size_t>(w) * h, kField);
    unsigned i = 0;
    for (const ImageCell& cell : cells) {
        const int cw = cell.right - cell.left, ch = cell.bottom - cell.top;
        if (cw <= 0 || ch <= 0)
            continue;
        const D3DCOLOR colour = kCellColours[i++ % 8];
        auto part = LabelledPicture(static_cast<unsigned>(cw), static_cast<unsigned>(ch), colour, cell.label);
        // Cells too small for the picture's border still get a light edge.
        if (cw < 16 || ch < 16)
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x)
                    if (x == 0 || y == 0 || x == cw - 1 || y == ch - 1)
                        part[static_cast<std::size_t>(y) * cw + x] = 0xFFC0C0C0u;
        const int b = cell.hollowBorder;
        if (b > 0)
            for (int y = b; y < ch - b; ++y)
                for (int x = b; x < cw - b; ++x)
                    part[static_cast<std::size_t>(y) * cw + x] = 0;
        Blit(px, w, h, part, cell.left, cell.top, static_cast<unsigned>(cw), static_cast<unsigned>(ch));
    }
    return px;
}

std::vector<D3DCOLOR> SceneImagePicture(const SceneImageLayout& layout)
{
    return CellPicture(layout.width, layout.height, layout.cells, PictureColour(static_cast<unsigned>(layout.image)),
                       PictureStem(kSceneImageNames[layout.image]));
}

bool WriteSceneImages(const std::filesystem::path& work, std::vector<std::string>& names, std::string* error)
{
    for (const SceneImageLayout& l : SceneImageInventory()) {
        if (l.image >= kFirstCutInImage && l.image < kFirstCutInImage + 6)
            continue;
        const auto px = SceneImagePicture(l);
        names.emplace_back(kSceneImageNames[l.image]);
        if (!WritePictureFile(work / names.back(), qimg::EncodeDds(D3DFMT_DXT1, l.width, l.height, px.data()), error))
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
    std::vector<D3DCOLOR> px(static_cast<std::size_t>(kSize) * kSize, 0x00000000u);
    Blit(px, kSize, kSize, LabelledPicture(1024, 768, 0xFF283860, "NOW LOADING"), 0, 0, 1024, 768);
    Blit(px, kSize, kSize, Spinner(), kSpinnerLeft, kSpinnerTop, kSpinnerSize, kSpinnerSize);
    if (!WritePictureFile(work / kLoadingPicture, qimg::EncodeDds(D3DFMT_A8R8G8B8, kSize, kSize, px.data()), error))
        return false;
    if (!pack(work, {kLoadingPicture}, kLoadPackTag, out / kLoadPackName)) {
        *error = "cannot pack the loading picture";
        return false;
    }
    return true;
}

} // namespace sample
