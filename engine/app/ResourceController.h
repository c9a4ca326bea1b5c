// Loads and keeps one set of assets: packs, models, textures, shaders,
// sounds, effect containers and scene texts, each kind in its own list. A
// single file is loaded by its extension, a .grc list record by record, a
// pack entry by entry; a texture, model, sound or shader name already held is
// not loaded again. Save writes what is held as a .grc list with plain packs,
// effect files and scene files beside it.
//
// A .grc file is a u32 header (written 0, not checked) and 260-byte records,
// each a NUL-terminated path, ending with the record "EOF".
#pragma once

#include "engine/core/List.h"
#include "engine/core/ResourceBase.h"

#include <cstdint>
#include <cstdio>

class CAppWindow;
class CqenPackFile;

// What a name's extension makes of it; the tests run in this order.
enum class ResourceKind : std::uint8_t {
    Texture,
    XModel,
    Model,
    Sound,
    Shader,
    Effect,
    Scene,
    Pack,
    Other,
};

class CResourceController : public CResourceBase {
public:
    CResourceController();
    ~CResourceController() override;
    CResourceController(const CResourceController&) = delete;
    CResourceController& operator=(const CResourceController&) = delete;

    // Releases and deletes every held resource, then the name; 1.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CResourceController"; }

    // A .grc list (any path containing ".grc"), else one file by its kind.
    // 1, or 0 on the first failure; what loaded before it stays held.
    virtual int Load(const char* path, int loadAssets);
    // A name of no kind the controller loads itself; 1 and nothing loaded.
    virtual int LoadUserResource(CqenPackFile* pack, const char* name, int loadAssets);
    // Writes the list (asking the window's save dialog for a name when there
    // is none or saveAs is set) with its packs and files in the list's
    // folder. 1, or 0 with the old list file as it was.
    virtual int Save(CAppWindow* window, int saveAs);
    // Called before the end record; `folder` is the list's folder (absolute,
    // with its trailing backslash), which is also the current folder then.
    // Records written to `file` (260 bytes each) go into the list.
    virtual int SaveUserResources(const char* folder, std::FILE* file);
    virtual void OnRelease() {}
    virtual void OnFurtherHook() {}
    virtual int ReleaseOtherList();
    // 0 packs, 1 meshes, 2 textures, 4 shaders, 5 sounds, 6 effect
    // containers, 7 scenes; null for 3 and above 7.
    virtual CResourceList* GetListForType(std::uint8_t index);

    CResourceList* GetEffectContainerList() { return &m_effectContainers; }
    CResourceList* GetOtherList() { return &m_other; }
    std::int32_t GetSoundVoiceCount() const { return m_soundVoiceCount; }

    int LoadTexture(CqenPackFile* pack, const char* name);
    int LoadModel(CqenPackFile* pack, const char* name);
    int LoadSound(CqenPackFile* pack, const char* name);
    int LoadShader(CqenPackFile* pack, const char* name);
    int LoadEffectFile(const char* path, int loadAssets);
    int LoadSceneFile(const char* path);
    int LoadPack(const char* path, int loadAssets);

    // The kind of a name: plain, case-sensitive substring tests in the
    // order of ResourceKind. X models only where `xModels` is set.
    static ResourceKind KindOf(const char* name, bool xModels);
    // Sound voices and creation flags for a sound name ("Bgm": music).
    static std::uint32_t SoundVoicesFor(const char* name, std::int32_t voiceCount);
    static std::uint32_t SoundFlagsFor(const char* name);

    static constexpr std::size_t kRecordSize = 260;

private:
    int LoadList(const char* path, int loadAssets);
    int SaveCopiedKind(std::FILE* records, CResourceList& list, const char* kindWord, const char* packPath,
                       const char* oldFolder);
    int SaveMeshes(std::FILE* records);
    int SaveEffectContainers(std::FILE* records);
    int SaveScenes(std::FILE* records);

    CResourceList m_packs;
    CResourceList m_meshes;
    CResourceList m_textures;
    CResourceList m_shaders;
    CResourceList m_sounds;
    CResourceList m_effectContainers;
    CResourceList m_scenes;
    CResourceList m_other;
    std::int32_t m_soundVoiceCount = 10;
};

// One .grc record: the text and zeros to 260 bytes; false when the text does
// not fit with its NUL or the write fails.
bool WriteResourceRecord(std::FILE* file, const char* text);
// A name safe as one file name inside its folder: not empty, no folder
// separator, drive colon, "..", control character or wildcard, and short
// enough that `prefixBytes + name + suffixBytes` fits a record.
bool IsSafeResourceFileName(const char* name, std::size_t prefixBytes, std::size_t suffixBytes);
