// sampleicons <folder>: writes the game's and the settings tool's icons as
// <folder>/hicolor/<n>x<n>/apps/quorvane.png and quorvane-config.png, for
// each of the desktop's sizes; the same bytes on every run.
#include "Icons.h"

#include "tools/imagelib/ImageWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sampleicons <folder>\n");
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
