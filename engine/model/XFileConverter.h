// Converts a text X file into a .mdl model file: meshes with their
// materials and textures, frames as bones with their skin weights, and
// animation sets as animations, keys that add nothing left out. The file is
// written whole under a temporary name and renamed only on success, so a
// failed conversion leaves no .mdl behind (and an old one as it was).
#pragma once

#include "engine/model/AnalysXFile.h"

#include <cstdint>
#include <string>
#include <vector>

class CqenXModel;
struct XAnimationKeyData;

class CXFileConverter : public CqenAnalysXFile {
public:
    CXFileConverter() = default;
    ~CXFileConverter() override;

    // 1 when the X file was read and the .mdl file written, else 0
    // (GetErrorText says why).
    int ConvertToMdl(const char* xPath, const char* mdlPath);
    // The whole .mdl image of a parsed tree (magic included); 0 for a tree
    // without a mesh or one the model file cannot hold, and `file` is empty.
    int WriteMdl(std::string& file, const CqenXModel& tree);
    // The keys of a record that go into its track: the first and the last,
    // and every key that differs from the last one kept by 0.00003 or more
    // in some value (every key for a kind that is not reduced).
    static std::vector<std::uint32_t> KeptKeys(const XAnimationKeyData& keys);

    // Where the .mdl of an X file goes: beside it (the path without its last
    // two characters, then ".mdl") when that folder takes new files, else the
    // per-user model folder, in a subfolder named by the CRC-32 of the source
    // folder's full path, which is created.
    static std::string ChooseMdlPath(const char* xPath);
    // The per-user model folder, in engine form: the one set, or
    // qplat::UserDataFolder() + "\QEN\Models".
    static std::string UserModelFolder();
    // Replaces the per-user model folder (null or empty: the default). Set it
    // before models load; it is not guarded against other threads.
    static void SetUserModelFolder(const char* folder);
};
