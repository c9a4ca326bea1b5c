/*
 * Owns what the scenes share (images, sounds, racer templates and the scene objects themselves)
 * and carries out the change from one scene to another. LoadAll fills the two lists once, and a
 * position in a list then serves as the image or sound number. An enter method releases its scene,
 * loads it from the lists and starts it. Around a menu's load the share counts of the menu images
 * are compared, so pictures the new scene did not clone are dropped. A later clone calls
 * RestoreOnClone, which reads the picture again from m_imagePack, kept open for this.
 */
#include "game/app/SceneSet.h"

#include "engine/graphics/Texture.h"
#include "engine/io/FolderKeeper.h"
#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "game/base/GameGlobals.h"
#include "game/base/GameMessages.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"
#include "game/race/RacerModels.h"
#include "game/scenes/SceneAssets.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// LoadSounds gives this flag to the SE and Voice packs and kStreamed to the Bgm pack, whose sounds
// are the ones UpdateBgmSounds refreshes.
constexpr DWORD kWholeInMemory = 2;
constexpr DWORD kStreamed = 0;

} // namespace

CSceneSet::CSceneSet() = default;

CSceneSet::~CSceneSet() { ReleaseAll(); }

// The three members are stored first because the load steps read them. A failing step undoes
// nothing: what was loaded before it stays in the lists until ReleaseAll or the destructor runs.
bool CSceneSet::LoadAll(CGraphicsDevice* device, CGameCamera* camera, bool alternativeAssets)
{
    m_device = device;
    m_camera = camera;
    m_alternativeAssets = alternativeAssets;
    return LoadModels() && LoadImages() && LoadSounds();
}

bool CSceneSet::LoadModels()
{
    // Set before the load, so that ReleaseAll also frees the templates of a load that failed half
    // way.
    m_modelsLoaded = true;
    return LoadRacerModels(m_camera, m_alternativeAssets);
}

bool CSceneSet::LoadImages()
{
    CFolderKeeper keep;
    // The member pack is used, not a local one as for the sounds, because RestoreImage reads from
    // it long after this method has returned.
    CqenPackFile& pack = m_imagePack;
    if (!keep.Valid() || !SetCurrentDirectoryA(kLoadPackFolder) ||
        !pack.OpenKeyed("Data.gpk", Crc32String(kConsolePackTag), kGameKeyByte)) {
        ShowGameError("Console\\Data.gpk", kCannotOpenText);
        return false;
    }
    for (int i = 0; i < kSceneImageCount; ++i) {
        auto image = std::make_unique<CImageSprite>();
        image->SetCamera(m_camera);
        // The sprite keeps this set's address as the owner for RestoreOnClone, so the set must
        // stay where it is while its sprites live.
        image->SetRestore(&CSceneSet::RestoreOnClone, this);
        // Images are appended in the order of kSceneImageNames, which is what makes GetImage(i)
        // return the picture of name i. When the load or the Add fails, the unique_ptr still owns
        // the sprite and deletes it.
        if (!image->LoadFromPack(&pack, kSceneImageNames[i]) || m_images.Add(image.get()) == 0) {
            ShowGameError(kSceneImageNames[i], kLoadFailedText);
            return false;
        }
        static_cast<void>(image.release()); // the list owns it now
    }
    return true;
}

// Appends the sounds to m_sounds, so a sound's number matches its list position only if the packs
// are loaded in ascending order with no gap between them. CloneSound and UpdateBgmSounds rely on
// that match.
bool CSceneSet::LoadSoundPack(const char* tag, int first, int count, unsigned voices, unsigned flags)
{
    CqenPackFile pack;
    if (!pack.OpenKeyed("Data.gpk", Crc32String(tag), kGameKeyByte)) {
        ShowGameError((std::string(tag) + "\\Data.gpk").c_str(), kCannotOpenText);
        return false;
    }
    for (int i = first; i < first + count; ++i) {
        char name[64];
        // A number without a file name fails the load with no message, unlike the failures below.
        if (SceneSoundFileName(i, m_alternativeAssets, name, sizeof name) == nullptr)
            return false;
        const PackEntryData data = pack.ReadEntryData(name);
        if (!data) {
            // Tells the two causes apart in the message: an entry missing from the pack is
            // reported as not openable, one that is there but could not be read as a failed load.
            ShowGameError(name, pack.FindEntry(name) == nullptr ? kCannotOpenText : kLoadFailedText);
            return false;
        }
        auto sound = std::make_unique<CSoundHandle>();
        if (!sound->LoadFromMemory(data.bytes, name, data.size, voices, flags) || m_sounds.Add(sound.get()) == 0) {
            ShowGameError(name, kLoadFailedText);
            return false;
        }
        static_cast<void>(sound.release()); // the list owns it now
    }
    return true;
}

bool CSceneSet::LoadSounds()
{
    CFolderKeeper keep;
    if (!keep.Valid())
        return false;
    if (!SetCurrentDirectoryA("Sound\\Bgm")) {
        ShowGameError("Sound\\Bgm", kCannotOpenText);
        return false;
    }
    if (!LoadSoundPack("Bgm", kFirstBgmSound, kBgmCount, 1, kStreamed))
        return false;
    // The folder steps are relative to the one before: Sound\Bgm, then Sound\SE, then
    // Sound\Voice\Title. Changing their order breaks the paths. The count here runs from the first
    // effect up to the first voice, which keeps the numbering free of gaps.
    if (!SetCurrentDirectoryA("..\\SE") ||
        !LoadSoundPack("SE", kFirstSeSound, kFirstVoiceSound - kFirstSeSound, 10, kWholeInMemory))
        return false;
    if (!SetCurrentDirectoryA("..\\Voice\\Title") ||
        !LoadSoundPack("Voice", kFirstVoiceSound, kTitleVoiceCount, 1, kWholeInMemory))
        return false;
    // Made the game's sound list only once the three packs are in, so a failed load does not
    // publish a partly filled list.
    SetSoundList(&m_sounds);
    return true;
}

void CSceneSet::UpdateBgmSounds()
{
    // Bounded by the list's size as well, so that before the sounds are loaded, or after a partial
    // load, it only touches what is there. The music comes first in the list.
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kBgmCount) && i < m_sounds.GetCount(); ++i)
        m_sounds.GetAt(i)->Update();
}

// Drops the picture but keeps the sprite and its texture object in the list. Returns false when
// there was nothing to drop, so callers count real releases only.
bool CSceneSet::ReleaseImage(int index)
{
    CImageSprite* image = GetImage(index);
    CTexture* texture = image != nullptr ? image->GetTexture() : nullptr;
    if (texture == nullptr || texture->GetTexture() == nullptr)
        return false;
    texture->Release(0);
    // Marks the picture as let go on purpose; without the mark RestoreImage would not read it
    // again.
    m_imageReleased[index] = true;
    return true;
}

int CSceneSet::ReleaseMenuImages()
{
    int released = 0;
    for (const int index : kMenuOnlyImages)
        released += ReleaseImage(index) ? 1 : 0;
    return released;
}

bool CSceneSet::RestoreImage(int index)
{
    // The range is tested before the array is indexed. An image that was not let go is not read
    // again: the answer is just whether it holds a picture, which is false for a number outside
    // the list.
    if (index < 0 || index >= kSceneImageCount || !m_imageReleased[index])
        return IsImageLoaded(index);
    CImageSprite* image = GetImage(index);
    CTexture* texture = image != nullptr ? image->GetTexture() : nullptr;
    // A picture that cannot be read again draws nothing, as a missing one
    // does, and is tried again at its next clone.
    if (texture == nullptr || texture->LoadFromPack(&m_imagePack, kSceneImageNames[index]) == 0) {
        ShowGameError(kSceneImageNames[index], kLoadFailedText);
        return false;
    }
    m_imageReleased[index] = false;
    return true;
}

bool CSceneSet::RestoreOnClone(const CImageSprite& image, void* owner)
{
    auto* set = static_cast<CSceneSet*>(owner);
    // The callback gets a sprite and not a number, so the number is found by comparing addresses.
    // A sprite that is not one of the list's own, such as a clone, matches nothing and gives
    // false.
    for (int index = 0; index < kSceneImageCount; ++index)
        if (set->GetImage(index) == &image)
            return set->RestoreImage(index);
    return false;
}

// Taken just before a scene loads, as the base line for ReleaseMenuImagesNotTaken. A missing image
// counts 0.
CSceneSet::ShareCounts CSceneSet::TakeShareCounts() const
{
    ShareCounts counts{};
    for (int index = 0; index < kSceneImageCount; ++index) {
        const CImageSprite* image = GetImage(index);
        counts[static_cast<std::size_t>(index)] = image != nullptr ? image->GetShareCount() : 0;
    }
    return counts;
}

int CSceneSet::ReleaseMenuImagesNotTaken(const ShareCounts& before)
{
    int released = 0;
    for (const int index : kMenuOnlyImages) {
        const CImageSprite* image = GetImage(index);
        // Only growth keeps a picture. If the count was 1 and the load took two clones, it is now
        // 3 and the picture stays; if it is still 1, the picture goes. Clones held since before
        // the snapshot do not keep it.
        if (image != nullptr && image->GetShareCount() <= before[static_cast<std::size_t>(index)])
            released += ReleaseImage(index) ? 1 : 0;
    }
    return released;
}

bool CSceneSet::IsImageLoaded(int index) const
{
    const CImageSprite* image = GetImage(index);
    return image != nullptr && image->GetTexture() != nullptr && image->GetTexture()->GetTexture() != nullptr;
}

int CSceneSet::ReleaseAll()
{
    // The setup's list models point into the racer templates freed below.
    m_versusSetup.Release();
    m_localRace.Release();
    m_onlineRace.Release();
    m_resultScene.Release();
    m_nameEntryScene.Release();
    m_arcadeRace.Release();
    m_challengeRace.Release();
    m_pauseMenu.Release();
    m_room.Release();
    // The scenes above are released first because they hold clones of these images.
    for (std::uint32_t i = 0; i < m_images.GetCount(); ++i)
        delete m_images.GetAt(i);
    m_images.Release();
    m_imagePack.Release();
    std::fill(std::begin(m_imageReleased), std::end(m_imageReleased), false);
    // Withdrawn before the sounds are deleted, so the game's list does not point at freed handles.
    // A list set by someone else is left alone.
    if (g_SoundList == &m_sounds)
        SetSoundList(nullptr);
    for (std::uint32_t i = 0; i < m_sounds.GetCount(); ++i)
        delete m_sounds.GetAt(i);
    m_sounds.Release();
    if (m_modelsLoaded) {
        FreeRacerModels();
        m_modelsLoaded = false;
    }
    return 1;
}

CImageSprite* CSceneSet::GetImage(int index) const
{
    // After a load that failed part way the list is shorter than kSceneImageCount, so a valid
    // image number can also give null.
    if (index < 0 || static_cast<std::uint32_t>(index) >= m_images.GetCount())
        return nullptr;
    return m_images.GetAt(static_cast<std::uint32_t>(index));
}

CScene* CSceneSet::GetScene(int sceneId)
{
    if (sceneId == SCENE_LOCAL_RACE)
        return &m_localRace;
    if (sceneId == SCENE_ONLINE_RACE)
        return &m_onlineRace;
    if (sceneId == SCENE_RESULT)
        return &m_resultScene;
    if (sceneId == SCENE_NAME_ENTRY)
        return &m_nameEntryScene;
    if (sceneId == SCENE_ARCADE_RACE)
        return &m_arcadeRace;
    if (sceneId == SCENE_CHALLENGE_RACE)
        return &m_challengeRace;
    if (sceneId == SCENE_TITLE)
        return &m_titleScene;
    if (sceneId == SCENE_ARCADE_STORY)
        return &m_arcadeStory;
    if (sceneId == SCENE_CHAR_SELECT_ONLINE || sceneId == SCENE_CHAR_SELECT_CHALLENGE)
        return &m_charSelectOne;
    if (sceneId == SCENE_CHAR_SELECT_FOUR)
        return &m_charSelectFour;
    if (sceneId == SCENE_OPTIONS)
        return &m_optionsScene;
    if (sceneId == SCENE_RECORDS)
        return &m_recordsScene;
    if (sceneId == SCENE_VERSUS_SETUP)
        return &m_versusSetup;
    if (sceneId == SCENE_ROOM)
        return &m_room;
    return nullptr;
}

// The same ids as in GetScene, so a new scene needs a line in both. The local race entered from
// here is never the preview; that takes a direct EnterLocalRace(true).
int CSceneSet::EnterScene(int sceneId)
{
    if (sceneId == SCENE_LOCAL_RACE)
        return EnterLocalRace();
    if (sceneId == SCENE_ONLINE_RACE)
        return EnterOnlineRace();
    if (sceneId == SCENE_RESULT)
        return EnterResult();
    if (sceneId == SCENE_NAME_ENTRY)
        return EnterNameEntry();
    if (sceneId == SCENE_ARCADE_RACE)
        return EnterArcadeRace();
    if (sceneId == SCENE_CHALLENGE_RACE)
        return EnterChallengeRace();
    if (sceneId == SCENE_TITLE)
        return EnterTitle();
    if (sceneId == SCENE_ARCADE_STORY)
        return EnterArcadeStory();
    if (sceneId == SCENE_CHAR_SELECT_ONLINE || sceneId == SCENE_CHAR_SELECT_CHALLENGE)
        return EnterCharSelectOne(sceneId);
    if (sceneId == SCENE_CHAR_SELECT_FOUR)
        return EnterCharSelectFour();
    if (sceneId == SCENE_OPTIONS)
        return EnterOptions();
    if (sceneId == SCENE_RECORDS)
        return EnterRecords();
    if (sceneId == SCENE_VERSUS_SETUP)
        return EnterVersusSetup();
    if (sceneId == SCENE_ROOM)
        return EnterRoom();
    return 0;
}

int CSceneSet::EnterRoom()
{
    m_room.Release();
    // The snapshot must come after the Release. If the old scene's clone were still counted, the
    // count would be 2 here, drop to 1 and return to 2 with the new clone; that is no growth, and
    // a picture in use would be let go.
    const ShareCounts before = TakeShareCounts();
    // Init gets the image list here, so it takes the place that Load has in the other enters,
    // between the two share count steps.
    m_room.Init(m_device, &m_images, this, m_camera);
    ReleaseMenuImagesNotTaken(before);
    return m_room.Enter(m_racers);
}

int CSceneSet::EnterVersusSetup()
{
    m_versusSetup.Release();
    // The setup works on the set's own choices, the same object EnterVersusRace later reads for
    // the racers and the music.
    m_versusSetup.SetVersusChoices(&m_versusChoices);
    const ShareCounts before = TakeShareCounts();
    const int loaded = m_versusSetup.Load(m_device, &m_images, &m_sounds, m_camera);
    ReleaseMenuImagesNotTaken(before);
    if (!m_versusSetup.IsLoaded())
        return 0;
    const int result = m_versusSetup.Init(m_racers);
    // Load can return 0 although the setup is loaded. Init still runs then and the setup is
    // usable, but the caller is told 0.
    return loaded != 0 ? result : 0;
}

// Serves both the local and the online race. The racers get their levels and cut-ins before
// race.Init sees them. If the race or the pause menu fails to load, it returns 0 before touching
// racers, music or menu pictures.
template <class Race>
int CSceneSet::EnterVersusRace(Race& race, int sceneId, bool preview)
{
    race.Release();
    m_pauseMenu.Release();
    if (race.Load(m_device, &m_images, m_camera) == 0 || m_pauseMenu.Load(&m_images) == 0)
        return 0;
    if (m_racers != nullptr) {
        for (int i = 0; i < 4; ++i) {
            CRacer& racer = m_racers[i];
            racer.SetSpeedLevel(m_versusChoices.speedLevel[i]);
            racer.SetCpuLevel(m_versusChoices.cpuLevel[i]);
            // Cut-in pictures lie in character order: character 3 gets image kFirstCutInImage + 3.
            // A number outside the list gives null.
            racer.SetSpellCutIn(GetImage(kFirstCutInImage + racer.GetCharacter()));
        }
    }
    // Selectable music starts at sound 2: choice 0 plays sound 2 and choice 5 plays sound 7.
    const int music = m_versusChoices.music + 2;
    if (preview)
        race.SetStageBgm(nullptr, 0);
    else
        race.SetStageBgm(CloneSound(music), music);
    const int result = race.Init(m_racers);
    m_pauseMenu.Init(m_racers, sceneId);
    // The preview runs behind the versus setup, which still needs its menu pictures.
    if (!preview)
        ReleaseMenuImages();
    return result;
}

int CSceneSet::EnterLocalRace(bool preview) { return EnterVersusRace(m_localRace, SCENE_LOCAL_RACE, preview); }

int CSceneSet::EnterOnlineRace() { return EnterVersusRace(m_onlineRace, SCENE_ONLINE_RACE, false); }

int CSceneSet::EnterResult()
{
    m_resultScene.Release();
    const ShareCounts before = TakeShareCounts();
    const int loaded = m_resultScene.Load(m_device, &m_images, m_camera);
    // Done before the result is looked at, so a failed load lets go unused pictures too.
    ReleaseMenuImagesNotTaken(before);
    if (loaded == 0)
        return 0;
    return m_resultScene.Init(m_racers);
}

int CSceneSet::EnterNameEntry()
{
    m_nameEntryScene.Release();
    const ShareCounts before = TakeShareCounts();
    const int loaded = m_nameEntryScene.Load(m_device, &m_images, m_camera);
    ReleaseMenuImagesNotTaken(before);
    if (loaded == 0)
        return 0;
    return m_nameEntryScene.Init(m_racers);
}

CSoundHandle* CSceneSet::CloneSound(int index) const
{
    // Also gives null for any number while no sounds are loaded; the callers pass that null on to
    // SetStageBgm.
    if (index < 0 || index >= static_cast<int>(m_sounds.GetCount()))
        return nullptr;
    const CSoundHandle* sound = m_sounds.GetAt(static_cast<std::uint32_t>(index));
    return sound != nullptr ? sound->Clone() : nullptr;
}

void CSceneSet::SetCharacterBgm(CRaceScene* scene) const
{
    // A local index outside 0 to 3 falls back to racer 0. With character 4 the music is then sound
    // 6; without racers it is sound 2.
    const int local = g_LocalPlayerIndex >= 0 && g_LocalPlayerIndex < 4 ? g_LocalPlayerIndex : 0;
    const int music = 2 + (m_racers != nullptr ? m_racers[local].GetCharacter() : 0);
    scene->SetStageBgm(CloneSound(music), music);
}

int CSceneSet::EnterArcadeRace()
{
    m_arcadeRace.Release();
    if (m_arcadeRace.Load(m_device, &m_images, m_camera) == 0)
        return 0;
    if (m_racers != nullptr)
        for (int i = 0; i < 4; ++i)
            m_racers[i].SetSpellCutIn(GetImage(kFirstCutInImage + m_racers[i].GetCharacter()));
    SetCharacterBgm(&m_arcadeRace);
    // Let go only after the load has succeeded, so a failed enter leaves the menu pictures as they
    // were.
    ReleaseMenuImages();
    // The story's pages (some 60 MB once drawn) are read again by its next
    // init, after the race; the race draws none of them.
    m_arcadeStory.ReleasePictures();
    return m_arcadeRace.Init(m_racers);
}

int CSceneSet::EnterChallengeRace()
{
    m_challengeRace.Release();
    m_pauseMenu.Release();
    if (m_challengeRace.Load(m_device, &m_images, m_camera) == 0 || m_pauseMenu.Load(&m_images) == 0)
        return 0;
    SetCharacterBgm(&m_challengeRace);
    const int result = m_challengeRace.Init(m_racers);
    // The scene id is passed because this one menu object is shared with the local and online
    // races. It must be loaded again for each of them, hence its Release above.
    m_pauseMenu.Init(m_racers, SCENE_CHALLENGE_RACE);
    ReleaseMenuImages();
    return result;
}

int CSceneSet::EnterTitle()
{
    m_titleScene.Release();
    // A film that does not open leaves the title on its film-less road.
    const ShareCounts before = TakeShareCounts();
    m_titleScene.Load(nullptr, &m_images, &m_sounds, m_camera);
    ReleaseMenuImagesNotTaken(before);
    return m_titleScene.Init(m_racers);
}

// The id is not needed: the online and the challenge select load and start in the same way.
int CSceneSet::EnterCharSelectOne(int /*sceneId*/)
{
    m_charSelectOne.Release();
    const ShareCounts before = TakeShareCounts();
    const int loaded = m_charSelectOne.Load(m_device, &m_images, &m_sounds, m_camera);
    ReleaseMenuImagesNotTaken(before);
    if (loaded == 0)
        return 0;
    return m_charSelectOne.Init(m_racers);
}

int CSceneSet::EnterCharSelectFour()
{
    m_charSelectFour.Release();
    const ShareCounts before = TakeShareCounts();
    const int loaded = m_charSelectFour.Load(m_device, &m_images, &m_sounds, m_camera);
    ReleaseMenuImagesNotTaken(before);
    if (loaded == 0)
        return 0;
    return m_charSelectFour.Init(m_racers);
}

int CSceneSet::EnterArcadeStory()
{
    m_arcadeStory.Release();
    const ShareCounts before = TakeShareCounts();
    // The results of Load and Init are not looked at, so this enter reports success even without
    // pictures.
    m_arcadeStory.Load(m_device, &m_images, &m_sounds, m_camera);
    ReleaseMenuImagesNotTaken(before);
    m_arcadeStory.Init(m_racers);
    return 1;
}

int CSceneSet::EnterOptions()
{
    m_optionsScene.Release();
    const ShareCounts before = TakeShareCounts();
    const int loaded = m_optionsScene.Load(m_device, &m_images, &m_sounds, m_camera);
    ReleaseMenuImagesNotTaken(before);
    if (loaded == 0)
        return 0;
    return m_optionsScene.Init();
}

int CSceneSet::EnterRecords()
{
    m_recordsScene.Release();
    const ShareCounts before = TakeShareCounts();
    const int loaded = m_recordsScene.Load(nullptr, &m_images, &m_sounds, m_camera);
    ReleaseMenuImagesNotTaken(before);
    if (loaded == 0)
        return 0;
    return m_recordsScene.Init();
}

void CSceneSet::StopWorkers()
{
    m_nameEntryScene.JoinUpload();
    m_recordsScene.FinishDownload();
}
