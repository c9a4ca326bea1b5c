// sampleicons <folder>: writes the game's and the settings tool's icons as
// <folder>/hicolor/<n>x<n>/apps/quorvane.png and quorvane-config.png, for
// each of the desktop's sizes; the same bytes on every run.
// sampleicons --window-icon <file.cpp>: writes the game's window icon, the
// same drawing, as a C++ source the game is built with.
#include "Icons.h"

#include "game/app/GameIcon.h"
#include "tools/imagelib/ImageWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int WriteWindowIcon(const char* path)
{
    const int size = kGameIconSize;
    const auto pixels = sample::DrawIcon(sample::IconKind::Game, size);
    std::string text = "// Written by sampleicons: the game's window icon, its desktop icon's drawing.\n"
                       "#include \"game/app/GameIcon.h\"\n\n"
                       "const std::uint32_t kGameIconPixels[kGameIconSize * kGameIconSize] = {\n";
    char hex[16];
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        std::snprintf(hex, sizeof hex, "0x%08X,", static_cast<unsigned>(pixels[i]));
        text += hex;
        text += (i + 1) % 8 == 0 ? "\n" : " ";
    }
    text += "};\n";
    // Written whole under another name first, so a build never sees half.
    const std::string temporary = std::string(path) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::fprintf(stderr, "sampleicons: cannot write %s\n", path);
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::fprintf(stderr, "sampleicons: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--window-icon") == 0)
        return WriteWindowIcon(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: sampleicons <folder>\n       sampleicons --window-icon <file.cpp>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const struct {
        sample::IconKind kind;
        const char* name;
    } icons[] = {{sample::IconKind::Game, "quorvane"}, {sample::IconKind::Settings, "quorvane-config"}};
    for (const int size : sample::kIconSizes) {
        const std::string n = std::to_string(size);
        const fs::path folder = fs::path(argv[1]) / "hicolor" / (n + "x" + n) / "apps";
        std::error_code error;
        fs::create_directories(folder, error);
        for (const auto& icon : icons) {
            const auto pixels = sample::DrawIcon(icon.kind, size);
            const fs::path file = folder / (std::string(icon.name) + ".png");
            if (error || !qimg::WriteImageFile(file.c_str(), qimg::EncodePng(size, size, pixels.data(), true))) {
                std::fprintf(stderr, "sampleicons: cannot write %s\n", file.c_str());
                return 1;
            }
        }
    }
    return 0;
}
