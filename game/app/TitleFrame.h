// The option --title-frame FILE: the game runs as always until its title
// menu has stood on the screen for a second, writes that frame to FILE as a
// 24-bit BMP and quits. It lets an installation be checked where nobody
// looks at the screen (SDL's offscreen driver).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CGameApp;

// The file of "--title-frame FILE" as the whole argument list after the
// program's name; empty otherwise.
std::string ParseTitleFrame(int argc, const char* const* argv);

// A picture of width x height pixels (0xAARRGGBB, row 0 at the top) as a
// bottom-up 24-bit BMP file's bytes.
std::vector<std::uint8_t> EncodeBmp24(std::uint32_t width, std::uint32_t height, const std::uint32_t* pixels);

// Counts the drawn frames on which the title's menu shows; once enough have,
// reads the frame back and writes it.
class CTitleFrameTaker {
public:
    explicit CTitleFrameTaker(std::string path) : m_path(std::move(path)) {}

    // After each drawn frame: true once the frame is written or cannot be,
    // when the game should quit.
    bool AfterDraw(CGameApp& app);
    bool Written() const { return m_written; }

private:
    std::string m_path;
    int m_menuFrames = 0;
    bool m_written = false;
};
