/*
 * Builds one pack per enemy kind in two stages: loose textures and an encoded model go into a
 * scratch folder under `work`, then the `pack` callback is given that folder, the list of file
 * names and the destination under `data`. The old enemy tree is removed before the first kind is
 * written, and the first failure stops the run, so kinds already packed stay on disk.
 */
#include "SampleEnemies.h"

#include "CharacterModel.h"
#include "ModelTextures.h"

#include "engine/model/Mesh.h"
#include "engine/model/WriteMesh.h"
#include "game/race/Enemy.h"
#include "game/race/RaceTypes.h"
#include "platform/win32/File.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace sample {
namespace {

struct EnemyLook {
    // The table's texture files: the head's picture, then the body's (the
    // same file for a one-texture enemy).
    const char* headTexture;
    const char* bodyTexture;
};

// Indexed by enemy kind in step with kEnemyModels, so the row order matters; a missing row would
// still compile, with null names.
constexpr EnemyLook kLooks[ENEMY_KIND_COUNT] = {
    {"orvinel_tex_01.dds", "orvinel_tex_01.dds"},
    {"zibby_tex_01.dds", "zibby_tex_01.dds"},
    {"yurei_tex_01.dds", "yurei_tex_01.dds"},
    {"pako_tex_01.dds", "pako_tex_02.dds"},
};

// Always returns false, so a caller can report and fail in one expression.
bool Fail(const std::string& what)
{
    std::fprintf(stderr, "sampledata: %s\n", what.c_str());
    return false;
}

bool Save(const fs::path& p, const void* bytes, std::size_t size)
{
    return qplat::WriteFileAtomically(p.string().c_str(), bytes, size) || Fail("cannot write " + p.string());
}

bool WriteEnemy(const fs::path& data, const fs::path& work, int kind, KeyedPackWriter pack)
{
    const EnemyLook& look = kLooks[kind];
    const std::string model = kEnemyModels[kind];
    char folder[260];
    if (!FormatEnemyFolder(model.c_str(), folder, sizeof folder))
        return Fail("no folder for " + model);
    const std::string path = folder;
    // The last path component, so "A\B" gives "B"; with no backslash rfind gives npos, and npos +
    // 1 wraps to 0, keeping the whole text.
    const std::string name = path.substr(path.rfind('\\') + 1);
    const fs::path dir = work / ("Enemy_" + name);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return Fail("cannot make " + dir.string());
    std::vector<std::string> entries;
    int n = 0;
    for (const char* texture : {look.headTexture, look.bodyTexture}) {
        // Counts before the duplicate test: a one-texture enemy makes only picture 1, while pako
        // makes 1 and 2.
        ++n;
        if (!entries.empty() && entries.back() == texture)
            continue;
        const auto dds = EnemyTextureDds(kind, n);
        if (!Save(dir / texture, dds.data(), dds.size()))
            return false;
        entries.emplace_back(texture);
    }
    CMesh* mesh = BuildEnemyMesh(model, kind, look.headTexture, look.bodyTexture, kEnemyMotionNames, kEnemyMotionCount);
    std::string bytes;
    const bool encoded = CWriteMesh::Encode(*mesh, bytes);
    // Freed before the result is checked, so a failed encode does not leak the mesh.
    mesh->Release(0);
    delete mesh;
    if (!encoded)
        return Fail("cannot encode " + model);
    if (!Save(dir / model, bytes.data(), bytes.size()))
        return false;
    entries.push_back(model);
    const fs::path out = data / "Character" / "Enemy" / name;
    fs::create_directories(out, ec);
    if (ec)
        return Fail("cannot make " + out.string());
    // The tag is the path text the enemy builds, backslashes and all.
    return pack(dir, entries, folder, out / "Data.gpk");
}

} // namespace

bool WriteSampleEnemies(const fs::path& data, const fs::path& work, KeyedPackWriter pack)
{
    // The folder is this tool's: nothing of an earlier layout may linger.
    std::error_code ec;
    fs::remove_all(data / "Character" / "Enemy", ec);
    for (int kind = 0; kind < ENEMY_KIND_COUNT; ++kind)
        if (!WriteEnemy(data, work, kind, pack))
            return false;
    return true;
}

} // namespace sample
