/*
 * Loads game resources by name from loose files, packs and list files into one owning list per
 * kind, and saves them back as packs, loose files and a list. Load picks a loader by the kind
 * found in the name; LoadList and LoadPack feed their records and entries to the same loaders.
 * Order matters, because models are given the texture and shader lists and effects are bound to
 * lists filled earlier, so Save writes its records in that order. A failed load stops at once but
 * keeps what was already added. Save works from the list's own folder, since the recorded names
 * are relative to it.
 */
#include "engine/app/ResourceController.h"

#include "engine/app/SceneData.h"
#include "engine/core/AppWindow.h"
#include "engine/core/FileName.h"
#include "engine/effect/EffectContainer.h"
#include "engine/graphics/Shader.h"
#include "engine/graphics/Texture.h"
#include "engine/io/FolderKeeper.h"
#include "engine/io/PackFile.h"
#include "engine/model/Mesh.h"
#include "engine/model/XFileConverter.h"
#include "engine/sound/SoundBuffer.h"
#include "platform/dsound/DSound.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/File.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Unused places in substrings are null, and the search skips them.
struct KindTest {
    ResourceKind kind;
    const char* substrings[6];
};

// Order decides, since the first match wins and a match may lie anywhere in the name: "a.x.png" is
// a texture, and "a.xml" counts as an X model because it holds ".x". Only all-lower and all-upper
// spellings are listed, so "a.Png" matches nothing.
constexpr KindTest kKindTests[] = {
    {ResourceKind::Texture, {".BMP", ".bmp", ".PNG", ".png", ".DDS", ".dds"}},
    {ResourceKind::XModel, {".x", ".X"}},
    {ResourceKind::Model, {".mdl", ".MDL"}},
    {ResourceKind::Sound, {".wav", ".WAV", ".ogg", ".OGG"}},
    {ResourceKind::Shader, {".fx", ".FX"}},
    {ResourceKind::Effect, {".efc", ".EFC"}},
    {ResourceKind::Scene, {".sce", ".SCE"}},
    {ResourceKind::Pack, {".gpk", ".GPK"}},
};

// These are the kinds LoadPack can load from a pack's entries, and the ones held back when the
// caller asks for no assets.
bool IsAssetKind(ResourceKind k)
{
    return k == ResourceKind::Texture || k == ResourceKind::Model || k == ResourceKind::Sound ||
           k == ResourceKind::Shader;
}

// The first kind whose substring the name holds, leaving out X models and,
// where asked, the four asset kinds.
ResourceKind FindKind(const char* name, bool xModels, bool assets)
{
    if (name == nullptr)
        return ResourceKind::Other;
    for (const KindTest& t : kKindTests) {
        // A skipped kind does not end the search. "a.wav.sce" is a sound when assets are wanted,
        // but a scene when they are not.
        if ((t.kind == ResourceKind::XModel && !xModels) || (IsAssetKind(t.kind) && !assets))
            continue;
        for (const char* s : t.substrings)
            if (s != nullptr && std::strstr(name, s) != nullptr)
                return t.kind;
    }
    return ResourceKind::Other;
}

// unique_ptr does not call its deleter for null, so a file that failed to open never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Blocks from the pack reader go back through AlignedFree; plain delete or free would not match
// their allocation.
struct BlockFree {
    void operator()(std::uint8_t* p) const { AlignedFree(p); }
};

// A pack entry's bytes and size; null when the pack does not hold the name.
std::unique_ptr<std::uint8_t, BlockFree> ReadPackEntry(CqenPackFile* pack, const char* name, std::uint32_t* size)
{
    // The size is written only when the entry exists, so callers test the returned pointer before
    // they use it.
    const PackEntry* entry = pack->FindEntry(name);
    if (entry == nullptr)
        return nullptr;
    *size = entry->size;
    return std::unique_ptr<std::uint8_t, BlockFree>(pack->ReadEntry(name));
}

// Takes over the object in either case: on success the list owns it, on failure it is released and
// deleted here. The caller must not touch it after a 0.
template <typename T>
int AddOrDelete(CResourceList& list, T* object)
{
    if (list.Add(object) == 0) {
        object->Release(0);
        delete object;
        return 0;
    }
    return 1;
}

// Each object is released, deleted and its slot cleared before the list itself is released, so the
// list is never left pointing at a deleted object. Empty slots are skipped.
void ReleaseAll(CResourceList& list)
{
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        CResourceBase** slot = list.GetItem(i);
        if (*slot == nullptr)
            continue;
        (*slot)->Release(0);
        delete *slot;
        *slot = nullptr;
    }
    list.Release(0);
}

std::string CurrentFolder()
{
    char buffer[4096];
    const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    // On success the call returns the length without the NUL; for a buffer that is too small it
    // returns the size needed. The upper bound therefore rejects a cut-off path, and both failures
    // give an empty string, which Resolve treats as no folder.
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

bool IsAbsolute(const std::string& path)
{
    return !path.empty() && (path[0] == '\\' || path[0] == '/');
}

// Joins with a backslash only where the folder lacks one: "\game" and "Data\a.png" give
// "\game\Data\a.png". A path that starts with a slash of either kind, or an empty folder, leaves
// the path as it is.
std::string Resolve(const std::string& folder, const std::string& path)
{
    if (IsAbsolute(path) || folder.empty())
        return path;
    return folder + (folder.back() == '\\' ? "" : "\\") + path;
}

// "ゲームリソースコントローラーを保存" in Shift-JIS.
constexpr char kSaveTitle[] = "\x83\x51\x81\x5b\x83\x80\x83\x8a\x83\x5c\x81\x5b\x83\x58\x83\x52\x83\x93\x83\x67\x83\x8d\x81\x5b\x83\x89\x81\x5b\x82\xf0\x95\xdb\x91\xb6";
// "ゲームリソースコントローラー(*.grc)", "*.grc", and the end of the pairs.
constexpr char kSaveFilter[] = "\x83\x51\x81\x5b\x83\x80\x83\x8a\x83\x5c\x81\x5b\x83\x58\x83\x52\x83\x93\x83\x67\x83\x8d\x81\x5b\x83\x89\x81\x5b" "(*.grc)\0*.grc\0";

} // namespace

// Records have a fixed size, and LoadList reads them back in the same size. A text that leaves no
// room for its NUL is refused, because LoadList rejects a record without one.
bool WriteResourceRecord(std::FILE* file, const char* text)
{
    if (file == nullptr || text == nullptr)
        return false;
    const std::size_t n = std::strlen(text);
    if (n >= CResourceController::kRecordSize)
        return false;
    // Zeroed first, so the bytes after the text are written as zeros and not as whatever was on
    // the stack.
    char record[CResourceController::kRecordSize] = {};
    std::memcpy(record, text, n + 1);
    return std::fwrite(record, 1, sizeof record, file) == sizeof record;
}

// prefixBytes and suffixBytes are the lengths the caller will put around the name: 7 and 4 for
// "Effect\" and ".efc". The whole must stay below the record size so that WriteResourceRecord can
// store it.
bool IsSafeResourceFileName(const char* name, std::size_t prefixBytes, std::size_t suffixBytes)
{
    if (name == nullptr || *name == 0)
        return false;
    const std::size_t n = std::strlen(name);
    if (prefixBytes + n + suffixBytes >= CResourceController::kRecordSize)
        return false;
    // Two dots in a row are refused anywhere, so "a..b" fails as well as "..".
    if (std::strcmp(name, ".") == 0 || std::strstr(name, "..") != nullptr)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(name[i]);
        // A trail byte may be 0x5C: step over double-byte characters whole.
        if (IsDBCSLeadByte(b) && i + 1 < n) {
            // With the loop's own step this moves two bytes on. A lead byte at the very end has no
            // partner and falls through to the single-byte test.
            ++i;
            continue;
        }
        // b is unsigned, so bytes from 0x80 up do not count as control characters. It is never 0
        // inside the loop, which matters because strchr would find the terminator for 0.
        if (b < 0x20 || b == 0x7F || std::strchr("\\/:*?\"<>|", b) != nullptr)
            return false;
    }
    return true;
}

CResourceController::CResourceController()
{
    SetType(RESOURCE_NONE);
}

CResourceController::~CResourceController()
{
    // By now any derived part is gone, so a derived OnRelease is not reached from here. A derived
    // class that needs it has to call Release while it is still whole.
    CResourceController::Release(0);
}

int CResourceController::Release(int unused)
{
    // Meshes go before the textures and shaders whose lists their loaders were given. m_other is
    // left for ReleaseOtherList, which can also be called alone.
    for (CResourceList* list : {&m_packs, &m_meshes, &m_textures, &m_shaders, &m_sounds, &m_effectContainers, &m_scenes})
        ReleaseAll(*list);
    ReleaseOtherList();
    OnRelease();
    CResourceBase::Release(unused);
    return 1;
}

int CResourceController::ReleaseOtherList()
{
    ReleaseAll(m_other);
    return 1;
}

// Index 3 has no list and gives null like any number above 7, so callers have to check. The other
// list cannot be reached this way.
CResourceList* CResourceController::GetListForType(std::uint8_t index)
{
    switch (index) {
    case 0:
        return &m_packs;
    case 1:
        return &m_meshes;
    case 2:
        return &m_textures;
    case 4:
        return &m_shaders;
    case 5:
        return &m_sounds;
    case 6:
        return &m_effectContainers;
    case 7:
        return &m_scenes;
    default:
        return nullptr;
    }
}

// LoadPack passes false for xModels, so a ".x" entry in a pack comes out as Other and goes to
// LoadUserResource; Load passes true and converts such files.
ResourceKind CResourceController::KindOf(const char* name, bool xModels)
{
    return FindKind(name, xModels, true);
}

// A name holding "Bgm" gets one voice whatever was asked for. Otherwise the count is used, with 1
// for zero or less: "hit.wav" with 8 gives 8, with 0 gives 1, and "Bgm01.ogg" with 8 gives 1. The
// test is case-sensitive.
std::uint32_t CResourceController::SoundVoicesFor(const char* name, std::int32_t voiceCount)
{
    if (name != nullptr && std::strstr(name, "Bgm") != nullptr)
        return 1;
    return voiceCount > 0 ? static_cast<std::uint32_t>(voiceCount) : 1;
}

// Uses the same "Bgm" test as SoundVoicesFor, so the two must change together. Such sounds can
// signal play positions; the others are static buffers with 3D control.
std::uint32_t CResourceController::SoundFlagsFor(const char* name)
{
    if (name != nullptr && std::strstr(name, "Bgm") != nullptr)
        return DSBCAPS_CTRLPOSITIONNOTIFY;
    return DSBCAPS_STATIC | DSBCAPS_CTRL3D;
}

// Answers 1 although it does nothing, so LoadList and LoadPack carry on past names of no known
// kind. A 0 from here would stop them.
int CResourceController::LoadUserResource(CqenPackFile*, const char*, int)
{
    return 1;
}

int CResourceController::SaveUserResources(const char*, std::FILE*)
{
    return 1;
}

int CResourceController::Load(const char* path, int loadAssets)
{
    if (path == nullptr)
        return 0;
    // Tested before the kinds, which have no entry for lists: a path holding ".grc" is read as a
    // list even if it also holds ".png".
    if (std::strstr(path, ".grc") != nullptr)
        return LoadList(path, loadAssets);
    switch (KindOf(path, true)) {
    case ResourceKind::Texture:
        return LoadTexture(nullptr, path);
    case ResourceKind::XModel: {
        // An X file is first converted to a model file, and only that file is loaded, so the mesh
        // is looked up under the model's path. An empty choice ends the load before anything is
        // converted.
        const std::string model = CXFileConverter::ChooseMdlPath(path);
        if (model.empty())
            return 0;
        CXFileConverter converter;
        if (!converter.ConvertToMdl(path, model.c_str()))
            return 0;
        converter.Clear();
        return LoadModel(nullptr, model.c_str());
    }
    case ResourceKind::Model:
        return LoadModel(nullptr, path);
    case ResourceKind::Sound:
        return LoadSound(nullptr, path);
    case ResourceKind::Shader:
        return LoadShader(nullptr, path);
    case ResourceKind::Effect:
        return LoadEffectFile(path, loadAssets);
    case ResourceKind::Scene:
        return LoadSceneFile(path);
    case ResourceKind::Pack:
        return LoadPack(path, loadAssets);
    case ResourceKind::Other:
        break;
    }
    return LoadUserResource(nullptr, path, loadAssets);
}

// Runs until the "EOF" record. Any failing record ends the load with 0, and resources from earlier
// records stay in their lists.
int CResourceController::LoadList(const char* path, int loadAssets)
{
    FilePtr file(qplat::OpenFile(path, "rb"));
    if (!file)
        return 0;
    // These four bytes must be present, but their value is not looked at; Save writes them as
    // zeros.
    std::uint8_t header[4];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return 0;
    char record[kRecordSize];
    for (;;) {
        if (std::fread(record, 1, sizeof record, file.get()) != sizeof record)
            return 0; // the list ends before its "EOF"
        // The record comes from the file: without its NUL it names nothing.
        if (std::memchr(record, 0, sizeof record) == nullptr)
            return 0;
        if (std::strcmp(record, "EOF") == 0) {
            file.reset();
            // The name is set only after a complete load. Save then writes to the same list
            // without asking for a file.
            SetName(path);
            return 1;
        }
        // Asset names wait for slot 9 when assets are not loaded, unless a
        // later kind also matches.
        const ResourceKind kind = FindKind(record, false, loadAssets != 0);
        int ok = 0;
        switch (kind) {
        case ResourceKind::Texture:
            ok = LoadTexture(nullptr, record);
            break;
        case ResourceKind::Model:
            ok = LoadModel(nullptr, record);
            break;
        case ResourceKind::Sound:
            ok = LoadSound(nullptr, record);
            break;
        case ResourceKind::Shader:
            ok = LoadShader(nullptr, record);
            break;
        case ResourceKind::Effect:
            ok = LoadEffectFile(record, loadAssets);
            break;
        case ResourceKind::Scene:
            ok = LoadSceneFile(record);
            break;
        case ResourceKind::Pack:
            ok = LoadPack(record, loadAssets);
            break;
        // FindKind was told to leave X models out, so in practice only Other arrives here.
        case ResourceKind::XModel:
        case ResourceKind::Other:
            ok = LoadUserResource(nullptr, record, loadAssets);
            break;
        }
        if (ok == 0)
            return 0;
    }
}

int CResourceController::LoadPack(const char* path, int loadAssets)
{
    auto* pack = new CqenPackFile();
    if (pack == nullptr)
        return 0;
    if (!pack->Open(path)) {
        pack->Release(0);
        delete pack;
        return 0;
    }
    // From here the list owns the pack. It stays registered even if one of its entries fails to
    // load below.
    if (!AddOrDelete(m_packs, pack))
        return 0;
    // Without assets the pack is only registered, and none of its entries are read.
    if (loadAssets == 0)
        return 1;
    for (std::uint32_t i = 0; i < pack->GetCount(); ++i) {
        const char* name = pack->GetEntry(i)->name;
        int ok = 0;
        switch (KindOf(name, false)) {
        case ResourceKind::Texture:
            ok = LoadTexture(pack, name);
            break;
        case ResourceKind::Model:
            ok = LoadModel(pack, name);
            break;
        case ResourceKind::Sound:
            ok = LoadSound(pack, name);
            break;
        case ResourceKind::Shader:
            ok = LoadShader(pack, name);
            break;
        // Effects, scenes and nested packs have loaders for paths only, so such entries go to
        // LoadUserResource together with the pack.
        default:
            ok = LoadUserResource(pack, name, loadAssets);
            break;
        }
        if (ok == 0)
            return 0;
    }
    return 1;
}

int CResourceController::LoadTexture(CqenPackFile* pack, const char* name)
{
    if (name == nullptr)
        return 0;
    // A name already loaded counts as success and is not read again, so the first resource under a
    // name wins, whether it came from a file or a pack. Models, sounds and shaders follow the same
    // rule.
    if (m_textures.FindByName(name) != nullptr)
        return 1;
    auto* texture = new CTexture();
    if (texture == nullptr)
        return 0;
    const int ok = pack != nullptr ? texture->LoadFromPack(pack, name) : texture->LoadFromFile(name);
    if (ok == 0) {
        texture->Release(0);
        delete texture;
        return 0;
    }
    return AddOrDelete(m_textures, texture);
}

int CResourceController::LoadModel(CqenPackFile* pack, const char* name)
{
    if (name == nullptr)
        return 0;
    if (m_meshes.FindByName(name) != nullptr)
        return 1;
    auto* mesh = new CMesh();
    if (mesh == nullptr)
        return 0;
    // Both ways give the mesh the texture and shader lists. For a pack the bytes are freed at the
    // end of the inner block, so the mesh must not keep a pointer to them.
    int ok = 0;
    if (pack != nullptr) {
        std::uint32_t size = 0;
        const auto bytes = ReadPackEntry(pack, name, &size);
        ok = bytes ? mesh->LoadFromMemory(bytes.get(), name, size, &m_textures, &m_shaders, nullptr) : 0;
    } else {
        ok = mesh->LoadFromFile(name, &m_textures, &m_shaders, nullptr);
    }
    if (ok == 0) {
        mesh->Release(0);
        delete mesh;
        return 0;
    }
    return AddOrDelete(m_meshes, mesh);
}

int CResourceController::LoadSound(CqenPackFile* pack, const char* name)
{
    if (name == nullptr)
        return 0;
    if (m_sounds.FindByName(name) != nullptr)
        return 1;
    auto* sound = new CSoundBuffer();
    if (sound == nullptr)
        return 0;
    // Voices and flags depend on the name alone, apart from the shared voice count, so a sound
    // gets the same settings from a pack as from a loose file.
    const DWORD voices = SoundVoicesFor(name, m_soundVoiceCount);
    const DWORD flags = SoundFlagsFor(name);
    int ok = 0;
    if (pack != nullptr) {
        std::uint32_t size = 0;
        const auto bytes = ReadPackEntry(pack, name, &size);
        ok = bytes ? sound->LoadFromMemory(bytes.get(), name, size, voices, flags) : 0;
    } else {
        ok = sound->LoadFromFile(name, voices, flags);
    }
    if (ok == 0) {
        sound->Release(0);
        delete sound;
        return 0;
    }
    return AddOrDelete(m_sounds, sound);
}

int CResourceController::LoadShader(CqenPackFile* pack, const char* name)
{
    if (name == nullptr)
        return 0;
    if (m_shaders.FindByName(name) != nullptr)
        return 1;
    auto* shader = new CShader();
    if (shader == nullptr)
        return 0;
    int ok = 0;
    if (pack != nullptr) {
        std::uint32_t size = 0;
        const auto bytes = ReadPackEntry(pack, name, &size);
        // CreateFromMemory takes the size as an int, and a value above 0x7FFFFFFF would not fit.
        // The size is looked at only when the entry was read.
        ok = bytes && size <= 0x7FFFFFFFu
                 ? shader->CreateFromMemory(bytes.get(), name, static_cast<int>(size), 0, 1)
                 : 0;
    } else {
        ok = shader->CreateFromFile(name, 0);
    }
    if (ok == 0) {
        shader->Release(0);
        delete shader;
        return 0;
    }
    return AddOrDelete(m_shaders, shader);
}

int CResourceController::LoadEffectFile(const char* path, int loadAssets)
{
    if (path == nullptr)
        return 0;
    auto* container = new CEffectContainer();
    if (container == nullptr)
        return 0;
    if (container->Load(path) == 0) {
        container->Release(0);
        delete container;
        return 0;
    }
    // Binding uses what the lists hold at this moment, so the assets an effect needs should be
    // loaded before it. The container joins its own list only afterwards and is not in it while
    // being bound.
    if (loadAssets != 0)
        container->BindResources(&m_meshes, &m_textures, &m_sounds, &m_effectContainers);
    return AddOrDelete(m_effectContainers, container);
}

int CResourceController::LoadSceneFile(const char* path)
{
    if (path == nullptr)
        return 0;
    auto* scene = new CSceneData();
    if (scene == nullptr)
        return 0;
    // A scene that cannot be read is released and deleted here, so the list only receives scenes
    // that were read.
    if (scene->Read(path) == 0) {
        scene->Release(0);
        delete scene;
        return 0;
    }
    return AddOrDelete(m_scenes, scene);
}

int CResourceController::Save(CAppWindow* window, int saveAs)
{
    if (window == nullptr)
        return 0;
    // Taken before the dialog opens, because relative resource names are resolved against this
    // folder later on.
    const std::string callerFolder = CurrentFolder();
    // The dialog may move the current folder; the save puts it back.
    CFolderKeeper keeper(callerFolder);
    // A controller that already has a name is saved there without a dialog. If the dialog gives no
    // file, Save ends before anything is written.
    if (GetName() == nullptr || saveAs != 0) {
        char file[kRecordSize] = {};
        if (window->SaveFileDialog(file, kSaveTitle, kSaveFilter, "grc") == 0)
            return 0;
        SetCurrentDirectoryA(callerFolder.c_str());
        SetName(file);
    }
    // A copy that must live to the end of the function: filePart points into it and is used in the
    // last line.
    const std::string name = GetName();
    const char* filePart = PathFindFileNamePart(name.c_str());
    // Everything before the file name: "\work\stage.grc" splits into "\work\" and "stage.grc". A
    // bare "stage.grc" gives an empty folder, which becomes "." under the caller's folder.
    const std::string folder(name.c_str(), filePart);
    const std::string listFolder = Resolve(callerFolder, folder.empty() ? std::string(".") : folder);
    // Everything is made relative to the list's folder, which becomes the
    // current one: the packs' entry names are the short names, and the list
    // then loads from there.
    if (SetCurrentDirectoryA(listFolder.c_str()) == 0)
        return 0;
    char* recordBytes = nullptr;
    std::size_t recordSize = 0;
    // The records gather in memory, so a step that fails returns before the list file is touched.
    // The packs and copies written up to then remain.
    std::FILE* records = open_memstream(&recordBytes, &recordSize);
    if (records == nullptr)
        return 0;
    FilePtr recordFile(records);
    CreateDirectoryA("Data", nullptr);
    // The chain stops at the first failure. Its order is also the load order of the list: textures
    // and shaders before the meshes that are given them, sounds and meshes before the effects
    // bound to them.
    const bool ok = SaveCopiedKind(records, m_textures, "Texture", "Data\\Texture.gpk", callerFolder.c_str()) != 0 &&
                    SaveCopiedKind(records, m_shaders, "Shader", "Data\\Shader.gpk", callerFolder.c_str()) != 0 &&
                    SaveMeshes(records) != 0 &&
                    SaveCopiedKind(records, m_sounds, "Sound", "Data\\Sound.gpk", callerFolder.c_str()) != 0 &&
                    SaveEffectContainers(records) != 0 && SaveScenes(records) != 0;
    if (ok) {
        // User records go in before "EOF", where LoadList will still reach them. The folder is
        // passed with a closing backslash, ready for a name to be appended.
        const std::string absolute = CurrentFolder() + "\\";
        SaveUserResources(absolute.c_str(), records);
    }
    const bool ended = ok && WriteResourceRecord(records, "EOF");
    // Closing the stream is what makes recordBytes and recordSize final, so it must come before
    // their use. The buffer comes from malloc and belongs to the caller, hence the free.
    recordFile.reset();
    std::unique_ptr<char, decltype(&std::free)> recordHolder(recordBytes, &std::free);
    if (!ended)
        return 0;
    // Four zero bytes stand in the place LoadList skips before the first record.
    std::string bytes(4, '\0');
    bytes.append(recordBytes, recordSize);
    // The bare file name is enough, as the current folder is now the list's folder.
    return qplat::WriteFileAtomically(filePart, bytes.data(), bytes.size()) ? 1 : 0;
}

// Copies each resource's file into a folder named after its kind, packs these copies and records
// the pack. For textures, "art\a.png" is read from the caller's folder, written as "Texture\a.png"
// and stored under that short name.
int CResourceController::SaveCopiedKind(std::FILE* records, CResourceList& list, const char* kindWord,
                                        const char* packPath, const char* oldFolder)
{
    CreateDirectoryA(kindWord, nullptr);
    const std::string here = CurrentFolder();
    std::vector<std::string> shortNames;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        const CResourceBase* r = list.GetAt(i);
        if (r == nullptr || r->GetName() == nullptr)
            continue;
        const char* filePart = PathFindFileNamePart(r->GetName());
        // The 1 is the backslash after the kind word, so "Texture" passes 8. One refused name
        // fails the whole save.
        if (!IsSafeResourceFileName(filePart, std::strlen(kindWord) + 1, 0))
            return 0;
        std::string shortName = std::string(kindWord) + "\\" + filePart;
        const std::string source = Resolve(oldFolder, r->GetName());
        const std::string target = Resolve(here, shortName);
        // Equal paths mean the file already lies where the pack writer will look, so there is
        // nothing to copy.
        if (source != target) {
            // A source that is not a loose file (a pack's entry) is left to
            // the pack writer, which fails when nothing is there.
            std::string bytes;
            if (qplat::ReadWholeFile(source.c_str(), bytes))
                qplat::WriteFileAtomically(shortName.c_str(), bytes.data(), bytes.size());
        }
        shortNames.push_back(std::move(shortName));
    }
    // The pointers are taken in a second pass, once shortNames has stopped growing. Taken earlier,
    // they could dangle when the vector moves its strings.
    std::vector<const char*> paths;
    paths.reserve(shortNames.size());
    for (const std::string& s : shortNames)
        paths.push_back(s.c_str());
    if (!WritePlainPack(paths.data(), static_cast<std::uint32_t>(paths.size()), packPath))
        return 0;
    return WriteResourceRecord(records, packPath) ? 1 : 0;
}

// Meshes are written out by the objects themselves rather than copied from their source files, so
// this also covers meshes that came from a pack. One failed write ends the save.
int CResourceController::SaveMeshes(std::FILE* records)
{
    CreateDirectoryA("Mesh", nullptr);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < m_meshes.GetCount(); ++i) {
        auto* mesh = static_cast<CMesh*>(m_meshes.GetAt(i));
        if (mesh == nullptr || mesh->GetName() == nullptr)
            continue;
        const char* filePart = PathFindFileNamePart(mesh->GetName());
        // 5 is the length of "Mesh\"; the name brings its own extension, so nothing is added
        // behind it.
        if (!IsSafeResourceFileName(filePart, 5, 0))
            return 0;
        std::string shortName = std::string("Mesh\\") + filePart;
        if (mesh->Save(shortName.c_str()) == 0)
            return 0;
        names.push_back(std::move(shortName));
    }
    // Pointers are collected after the last push_back, for the same reason as in SaveCopiedKind.
    std::vector<const char*> paths;
    paths.reserve(names.size());
    for (const std::string& s : names)
        paths.push_back(s.c_str());
    if (!WritePlainPack(paths.data(), static_cast<std::uint32_t>(paths.size()), "Data\\Mesh.gpk"))
        return 0;
    return WriteResourceRecord(records, "Data\\Mesh.gpk") ? 1 : 0;
}

// Each container becomes a file and a record of its own rather than a pack entry: LoadList has a
// loader for ".efc" paths, while LoadPack would pass such an entry to LoadUserResource.
int CResourceController::SaveEffectContainers(std::FILE* records)
{
    CreateDirectoryA("Effect", nullptr);
    for (std::uint32_t i = 0; i < m_effectContainers.GetCount(); ++i) {
        auto* container = static_cast<CEffectContainer*>(m_effectContainers.GetAt(i));
        if (container == nullptr)
            continue;
        // The name comes from the .efc file: it must stay one file name in
        // the Effect folder and fit its record.
        const char* name = container->GetName();
        if (!IsSafeResourceFileName(name, 7, 4))
            return 0;
        const std::string record = std::string("Effect\\") + name + ".efc";
        // A container whose Save returns 0 gets no record, and the loop goes on. Only a record
        // that cannot be written ends the save.
        if (container->Save(record.c_str()) != 0 && !WriteResourceRecord(records, record.c_str()))
            return 0;
    }
    return 1;
}

int CResourceController::SaveScenes(std::FILE* records)
{
    CreateDirectoryA("Scene", nullptr);
    for (std::uint32_t i = 0; i < m_scenes.GetCount(); ++i) {
        auto* scene = static_cast<CSceneData*>(m_scenes.GetAt(i));
        if (scene == nullptr)
            continue;
        // The file is named by the scene's text, so a text that is not one
        // safe file name is refused rather than written elsewhere.
        const char* text = scene->GetName();
        // 6 and 4 are the lengths of "Scene\" and ".sce": "stage1" gives the 16 bytes of
        // "Scene\stage1.sce". A scene without a name is refused too, which fails the whole save.
        if (!IsSafeResourceFileName(text, 6, 4))
            return 0;
        const std::string record = std::string("Scene\\") + text + ".sce";
        // As with effects, a scene that is not written is left out of the list, so no record names
        // a file that failed to save.
        if (scene->Write(record.c_str()) != 0 && !WriteResourceRecord(records, record.c_str()))
            return 0;
    }
    return 1;
}
