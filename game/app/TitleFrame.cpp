/*
 * Takes one picture of the title menu for the command line option and then asks the game to quit.
 * ParseTitleFrame gives the path for a CTitleFrameTaker, whose AfterDraw is called after a drawn
 * frame and counts menu frames. When enough have passed in a row, it reads the back buffer, turns
 * it into a BMP with EncodeBmp24 and writes the file.
 */
#include "game/app/TitleFrame.h"

#include "common/ByteOrder.h"
#include "engine/graphics/GraphicsDevice.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/scenes/TitleScene.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/win32/File.h"

#include <cstdio>
#include <cstring>

namespace {

// A second of the menu at the game's 60 frames: its strips have drifted in.
constexpr int kMenuFramesBeforeShot = 60;

bool MenuShows(CGameApp& app)
{
    CSceneDirector* director = app.GetDirector();
    // Loading is tested before the scene index and the scene set, so neither is read while loading
    // still runs.
    if (director == nullptr || !director->IsLoadingDone() || director->GetSceneIndex() != SCENE_TITLE ||
        director->GetSkipFlag() || director->GetSceneSet() == nullptr)
        return false;
    const CTitleScene* title = director->GetSceneSet()->GetTitleScene();
    return title != nullptr && !title->InLogoPhase() && !title->IsMoviePlaying();
}

} // namespace

std::string ParseTitleFrame(int argc, const char* const* argv)
{
    // An extra argument makes the option not count at all. An empty file name gives the same
    // result as no option.
    if (argc != 3 || argv == nullptr || argv[1] == nullptr || argv[2] == nullptr ||
        std::strcmp(argv[1], "--title-frame") != 0)
        return {};
    return argv[2];
}

std::vector<std::uint8_t> EncodeBmp24(std::uint32_t width, std::uint32_t height, const std::uint32_t* pixels)
{
    // BMP rows are padded to a multiple of 4 bytes. A width of 5 takes 15 bytes, so the stride is
    // 16 with one padding byte; with a height of 2 the file has 54 + 32 = 86 bytes.
    const std::uint32_t stride = (width * 3 + 3) & ~3u;
    const std::uint32_t imageSize = stride * height;
    std::vector<std::uint8_t> out;
    out.reserve(54 + imageSize);
    out.push_back('B');
    out.push_back('M');
    AppendLe32(out, 54 + imageSize);
    AppendLe32(out, 0);
    AppendLe32(out, 54);
    AppendLe32(out, 40); // BITMAPINFOHEADER
    AppendLe32(out, width);
    AppendLe32(out, height); // positive: bottom-up rows
    AppendLe16(out, 1);
    AppendLe16(out, 24);
    AppendLe32(out, 0); // BI_RGB
    AppendLe32(out, imageSize);
    AppendLe32(out, 2835); // 72 dpi
    AppendLe32(out, 2835);
    AppendLe32(out, 0);
    AppendLe32(out, 0);
    for (std::uint32_t y = height; y-- > 0;) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * width;
        // Blue, green, red: the low three bytes of the X8R8G8B8 pixel.
        for (std::uint32_t x = 0; x < width; ++x)
            AppendLeN(out, row[x], 3);
        out.resize(out.size() + (stride - width * 3), 0);
    }
    return out;
}

bool CTitleFrameTaker::AfterDraw(CGameApp& app)
{
    if (!MenuShows(app)) {
        // The frames must follow each other without a break; one frame without the menu starts the
        // count again.
        m_menuFrames = 0;
        return false;
    }
    if (++m_menuFrames < kMenuFramesBeforeShot)
        return false;
    CGraphicsDevice* device = app.GetGraphicsDevice();
    std::vector<D3DCOLOR> pixels;
    UINT width = 0;
    UINT height = 0;
    if (device == nullptr || !qplat::D3D9ReadBackBuffer(device->GetD3DDevice(), pixels, width, height)) {
        std::fprintf(stderr, "quorvane: the title frame cannot be read back\n");
        // True means finished, not successful: Written stays false here. The caller should stop
        // after a true, since the next menu frame would take the picture again.
        return true;
    }
    const std::vector<std::uint8_t> bmp = EncodeBmp24(width, height, pixels.data());
    // The name is the person's own, in the system's spelling: written as given.
    m_written = qplat::WriteFileAtomically(qplat::ToEnginePath(m_path).c_str(), bmp.data(), bmp.size(),
                                           qplat::NewFilePath::Exact);
    if (!m_written)
        std::fprintf(stderr, "quorvane: cannot write %s\n", m_path.c_str());
    return true;
}
