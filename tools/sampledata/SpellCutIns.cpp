#include "SpellCutIns.h"

#include "Pictures.h"

#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "game/race/RaceTypes.h"
#include "platform/win32/File.h"

#include <system_error>
#include <vector>

namespace sample {

namespace {

// Darker than the characters' model colours: the white label must read on
// the whole screen.
constexpr D3DCOLOR kCutInColours[kCharacterCount] = {0xFF802020, 0xFF204880, 0xFF206868,
                                                     0xFF602878, 0xFF805010, 0xFF286828};

} // namespace

std::string CutInPictureName(int character)
{
    return std::string("image_cutin_") + kCharacterStems[character] + ".dds";
}

bool WriteConsolePack(const std::filesystem::path& data, const std::filesystem::path& stage, std::string* error)
{
    const std::filesystem::path work = stage / "Console";
    const std::filesystem::path out = data / "Console";
    std::error_code ec;
    std::filesystem::create_directories(work, ec);
    if (!ec)
        std::filesystem::create_directories(out, ec);
    if (ec) {
        *error = "cannot make the console folders: " + ec.message();
        return false;
    }
    std::vector<std::string> names;
    std::vector<std::string> paths;
    for (int c = 0; c < kCharacterCount; ++c) {
        names.push_back(CutInPictureName(c));
        paths.push_back((work / names.back()).string());
        const std::string label = std::string("CUT-IN ") + kCharacterStems[c];
        const auto dds = LabelledDds(kCutInWidth, kCutInHeight, kCutInColours[c], label);
        if (!qplat::WriteFileAtomically(paths.back().c_str(), dds.data(), dds.size())) {
            *error = "cannot write " + paths.back();
            return false;
        }
    }
    std::vector<qen::PackSource> sources;
    for (std::size_t i = 0; i < names.size(); ++i)
        sources.push_back(qen::PackSource{names[i].c_str(), paths[i].c_str()});
    qen::PackWriteOptions options;
    options.keyed = true;
    options.tag = Crc32String("Console");
    // A key from the tag keeps the output reproducible.
    options.fixedKey = static_cast<std::int32_t>(options.tag % 255u);
    const std::string pack = (out / "Data.gpk").string();
    if (!qen::WritePack(sources.data(), static_cast<std::uint32_t>(sources.size()), options, pack.c_str(), error)) {
        *error = "cannot write " + pack + ": " + *error;
        return false;
    }
    return true;
}

} // namespace sample
