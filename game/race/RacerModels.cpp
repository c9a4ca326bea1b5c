/*
 * Builds and tears down the list of racer templates. Loading fills it in a fixed order, since the
 * last template borrows the voices of entry 1 and so needs the numbered characters in place. Each
 * template is held by a unique_ptr until the list accepts it; on teardown the list's entries are
 * deleted by hand. The volume call walks the same list to reach each template's voices.
 */
#include "game/race/RacerModels.h"

#include "engine/app/ResourceController.h"
#include "engine/io/FolderKeeper.h"
#include "game/base/GameGlobals.h"
#include "game/base/SoundHandle.h"
#include "game/race/GameCamera.h"
#include "game/race/RaceTypes.h"
#include "game/race/Racer.h"
#include "game/race/SpellCardController.h"

#include <cstdint>
#include <memory>
#include <string>

bool LoadRacerModels(CGameCamera* camera, bool alternativeAssets)
{
    CFolderKeeper keep;
    if (!keep.Valid())
        return false;
    for (int i = 0; i < kCharacterCount; ++i) {
        auto racer = std::make_unique<CRacer>();
        racer->CPlayerStatus::SetCamera(camera);
        if (!racer->Load(i, &g_ModelResources))
            return false;
        if (g_RacerModels.Add(racer.get()) == 0)
            return false;
        static_cast<void>(racer.release()); // the list owns it now
    }
    const char* folder = alternativeAssets ? "YTorva" : "Torva";
    const std::string path = std::string("Character\\Player\\") + folder;
    // This replaces the folder the loop above loaded under, so it has to come after the loop.
    if (!SetCurrentDirectoryA(path.c_str()))
        return false;
    auto race = std::make_unique<CRacer>();
    race->CPlayerStatus::SetCamera(camera);
    if (!race->LoadModelFromPack("torva_01.mdl", folder, &g_ModelResources) ||
        !race->ShareVoices(g_RacerModels.GetAt(1)))
        return false;
    // Gives the model the number of the character whose voices it has just taken.
    race->SetCharacter(1);
    if (g_RacerModels.Add(race.get()) == 0)
        return false;
    static_cast<void>(race.release()); // the list owns it now
    return true;
}

void FreeRacerModels()
{
    // The racers first: their bodies point into the shared model data.
    for (std::uint32_t i = 0; i < g_RacerModels.GetCount(); ++i)
        delete g_RacerModels.GetAt(i);
    g_RacerModels.Release();
    for (std::uint32_t i = 0; i < g_ModelResources.GetCount(); ++i)
        delete g_ModelResources.GetAt(i);
    g_ModelResources.Release();
}

void ReleaseRacerParts(CRacer& racer)
{
    if (racer.GetSpellCard() != nullptr)
        racer.GetSpellCard()->Release();
    racer.GetEffects()->ReleaseAll();
    racer.CPlayerStatus::Reset();
    racer.SetBody(nullptr);
    racer.ReleaseVoices();
}

void SetRacerModelVoiceVolume(LONG volume)
{
    const std::uint32_t count = g_RacerModels.GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const CRacer* model = g_RacerModels.GetAt(i);
        // A missing template or one without a voice list yields null here and is passed over;
        // single empty voice slots are skipped further down.
        CSoundHandle* const* voices = model != nullptr ? model->GetVoiceList() : nullptr;
        if (voices == nullptr)
            continue;
        for (int v = 0; v < RACER_VOICE_COUNT; ++v)
            if (voices[v] != nullptr)
                voices[v]->SetVolume(volume);
    }
}
