// The race frames of the director: local versus, arcade and challenge. Each
// start reseeds the random generator first, so every race of a seed draws
// the same numbers; each frame runs the racers, course and effects in one
// fixed order, and the draw puts the world first and the HUD over it.
#include "game/app/SceneDirector.h"

#include "engine/app/Application.h"
#include "engine/app/ResourceController.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectObject.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/RenderList.h"
#include "engine/graphics/WarmTarget.h"
#include "engine/model/AnimationController.h"
#include "engine/model/Mesh.h"
#include "engine/math/Random.h"
#include "game/app/GameApp.h"
#include "game/app/SceneSet.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/GameMessages.h"
#include "game/base/NetState.h"
#include "game/base/Timers.h"
#include "game/race/ActorModel.h"
#include "game/race/CourseController.h"
#include "game/race/EffectManager.h"
#include "game/race/Enemy.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"
#include "game/race/StageMap.h"
#include "game/race/StageObject.h"
#include "game/save/SaveData.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRaceCameraPreset = 8;
constexpr int kChallengeStage = 6;

bool EveryRacerMoves(int /*slot*/) { return true; }

// Once the stage is decided only the local racer flies on.
bool ArcadeRacerMoves(int slot) { return slot == g_LocalPlayerIndex || GetArcadeResult() == ARCADE_RUNNING; }

// The race's bodies and obstacles drawn once under every blend mode the
// world's draws may leave in force for them (a model's material of blend 0
// keeps the device's), so that the driver builds their code in the race's
// loading rather than at the frame an effect first drew before one.
void WarmRaceModels(CGraphicsDevice* device, CRacer* racers, CStageMap* map)
{
    if (device == nullptr || map == nullptr)
        return;
    std::vector<DWORD> modes{BLENDMODE_ALPHA};
    if (g_EffectManager != nullptr && g_EffectManager->GetResources() != nullptr) {
        CResourceList* containers = g_EffectManager->GetResources()->GetEffectContainerList();
        for (std::uint32_t c = 0; c < containers->GetCount(); ++c) {
            const auto* container = static_cast<const CEffectContainer*>(containers->GetAt(c));
            for (std::uint32_t o = 0; container != nullptr && o < container->GetObjectCount(); ++o)
                if (const CEffectObject* object = container->GetObject(o))
                    modes.push_back(static_cast<DWORD>(object->Params().blendMode));
        }
    }
    std::sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    // Each body's mesh posed by a skeleton of its own: the racers' and
    // enemies' own skeletons (and their springs) stay as the race left them.
    std::vector<std::pair<CMesh*, CAnimationController*>> meshes;
    const auto add = [&](const CActorModel* body) {
        CMesh* mesh = body != nullptr ? body->GetMesh() : nullptr;
        if (mesh == nullptr)
            return;
        CAnimationController* pose = mesh->GetAnimationList()->GetCount() > 0 ? mesh->CreateAnimationController() : nullptr;
        meshes.emplace_back(mesh, pose);
    };
    for (int i = 0; i < 4; ++i)
        add(racers[i].GetBody());
    for (auto& m : map->GetModelList())
        add(m->GetModel());
    for (auto& e : map->GetEnemyList())
        add(e->GetBody());
    const Matrix4 world;
    const Vec4 colour(1.0f, 1.0f, 1.0f, 1.0f);
    WarmDrawStates(device, modes, [&] {
        for (auto& [mesh, pose] : meshes) {
            if (pose != nullptr)
                mesh->DrawAnimated(&world, &colour, pose);
            else
                mesh->Draw(&world, &colour);
        }
    });
    for (auto& entry : meshes)
        if (entry.second != nullptr)
            entry.second->Destroy();
}

} // namespace

CInputManager* CSceneDirector::GetInput() const
{
    CApplication* app = GetApplication();
    return app != nullptr ? app->GetInputManager() : nullptr;
}

void CSceneDirector::SeedRaceAndCamera()
{
    // Every stopwatch is a race's: one left running when the last race was
    // decided (the item spawn's, a racer's guard) would shift this race's
    // draws from the seed by a frame and play it apart from the same race
    // started fresh.
    ResetTimers();
    SeedRandom(m_sceneSet->GetVersusChoices()->raceSeed);
    if (m_camera != nullptr)
        m_camera->SetPreset(kRaceCameraPreset);
}

void CSceneDirector::ResetPresentRacers(std::int32_t kind)
{
    for (int i = 0; i < 4; ++i) {
        CRacer& racer = m_racers[i];
        racer.SetRenderList(g_RenderList);
        if (racer.GetControlState() != RACER_ABSENT)
            racer.ResetForScene(kind, m_racerSlots, i);
    }
}

bool CSceneDirector::LoadRaceCourse(int stage, CRaceScene* scene)
{
    m_course = std::make_unique<CCourseController>();
    m_course->SetStageNumber(stage);
    if (m_course->Load(m_camera)) {
        CApplication* app = GetApplication();
        WarmRaceModels(app != nullptr ? app->GetGraphicsDevice() : nullptr, m_racers, m_course->GetStageMap());
        return true;
    }
    // The map's message is shown; a race on an unloaded map would read a
    // stage that is not there.
    AbandonRace(scene);
    return false;
}

void CSceneDirector::AbandonRace(CRaceScene* scene)
{
    m_course.reset();
    scene->StopBgm();
    if (m_cpuList != nullptr)
        m_cpuList->Clear();
    if (g_EventQueue != nullptr)
        g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_TITLE);
}

bool CSceneDirector::IsRaceRunning(const CRaceScene* scene) const
{
    // A race whose stage did not load is on its way out.
    return scene != nullptr && m_course != nullptr && m_course->GetStageMap() != nullptr;
}

void CSceneDirector::StepRacers(bool (*moves)(int slot), CRaceScene* panels)
{
    const Vec3 flow = m_course->GetStageMap()->GetFlow();
    for (int i = 0; i < 4; ++i) {
        if (!moves(i))
            continue;
        m_racers[i].Update();
        m_racers[i].ApplyStagePush(flow);
        m_racers[i].CPlayerStatus::Update(i);
    }
    for (int i = 0; i < 4; ++i) {
        if (!moves(i))
            continue;
        m_racers[i].ApplyVelocity();
        if (panels != nullptr)
            panels->FadeHudPanels(i);
    }
}

CGraphicsDevice* CSceneDirector::DrawRaceWorld(const CRaceScene* scene)
{
    CApplication* app = GetApplication();
    CGraphicsDevice* device = app != nullptr ? app->GetGraphicsDevice() : nullptr;
    if (!IsRaceRunning(scene) || device == nullptr || g_RenderList == nullptr)
        return nullptr;
    device->Set3DStates();
    if (m_camera != nullptr)
        m_camera->Apply();
    g_RenderList->Clear();
    m_course->Draw(device, g_RenderList);
    for (CRacer& racer : m_racers)
        racer.Draw();
    if (g_EffectManager != nullptr)
        g_EffectManager->Draw(g_RenderList);
    g_RenderList->Draw();
    m_course->DrawPlayerCircles(device);
    return device;
}

void CSceneDirector::DrawRacerHuds(CGraphicsDevice* device, bool presentOnly)
{
    device->Set3DStates();
    device->SetZEnable(FALSE);
    g_RenderList->Clear();
    for (int i = 0; i < 4; ++i)
        if (!presentOnly || m_racers[i].GetControlState() != RACER_ABSENT)
            m_racers[i].DrawHud(i, g_RenderList);
    g_RenderList->Draw();
}

int CSceneDirector::InitLocalRace()
{
    if (m_sceneSet == nullptr)
        return 0;
    CLocalRaceScene* scene = m_sceneSet->GetLocalRaceScene();
    SeedRaceAndCamera();
    const bool preview = m_sceneIndex == SCENE_VERSUS_SETUP;
    m_sceneSet->EnterLocalRace(preview);
    SetRaceRule(preview ? RACE_RULE_PREVIEW : RACE_RULE_PLAIN);
    ResetPresentRacers();
    if (!LoadRaceCourse(m_sceneSet->GetVersusChoices()->stage, scene))
        return 0;
    m_course->Begin(m_racerSlots);
    CreateCpuControllers();
    if (GetRaceRule() == RACE_RULE_PREVIEW)
        SetRacePhase(RACE_PHASE_RACING);
    return 1;
}

void CSceneDirector::UpdateMenuRace(CRaceScene* scene, bool running, CRaceScene* panels)
{
    if (!IsRaceRunning(scene))
        return;
    m_light.Apply(0);
    CInputManager* input = GetInput();
    CPauseMenu* menu = m_sceneSet->GetPauseMenu();
    if (running && !menu->IsOpen()) {
        if (m_cpuList != nullptr)
            m_cpuList->UpdateAll();
        StepRacers(EveryRacerMoves, panels);
        StepRaceWorld(scene, input);
    }
    menu->Update(input);
}

void CSceneDirector::StepRaceWorld(CRaceScene* scene, CInputManager* input)
{
    m_course->Update();
    if (g_EffectManager != nullptr)
        g_EffectManager->Update();
    // The warning is a step of the race: it runs here, not in the draw.
    m_course->UpdateObstacleWarning();
    scene->Update(input);
    scene->UpdateMilestone(m_course->GetRemainingDistance());
}

void CSceneDirector::UpdateLocalRace()
{
    CLocalRaceScene* scene = m_sceneSet != nullptr ? m_sceneSet->GetLocalRaceScene() : nullptr;
    UpdateMenuRace(scene, true, scene);
}

void CSceneDirector::DrawLocalRace()
{
    CLocalRaceScene* scene = m_sceneSet != nullptr ? m_sceneSet->GetLocalRaceScene() : nullptr;
    CGraphicsDevice* device = DrawRaceWorld(scene);
    if (device == nullptr)
        return;
    if (GetRaceRule() != RACE_RULE_PREVIEW)
        DrawVersusHud(scene, device);
    m_sceneSet->GetPauseMenu()->Draw();
}

void CSceneDirector::DrawVersusHud(CRaceScene* scene, CGraphicsDevice* device)
{
    device->SetZEnable(FALSE);
    scene->DrawNameTags();
    scene->DrawGoalMarker();
    scene->DrawPanels();
    scene->DrawCountdown();
    scene->DrawObstacleWarning(m_course->GetWarningState());
    scene->DrawDistance(m_course->GetRemainingDistance());
    DrawRacerHuds(device, false);
}

int CSceneDirector::InitArcadeRace()
{
    if (m_sceneSet == nullptr)
        return 0;
    CArcadeRaceScene* scene = m_sceneSet->GetArcadeRaceScene();
    SeedRaceAndCamera();
    m_sceneSet->EnterArcadeRace();
    // The rule stays as the arcade story set it, and its stage's course is
    // the one raced.
    const int stage = m_sceneSet->GetArcadeStoryScene()->GetCourse();
    if (stage < 0 || stage >= kStages) {
        // Only the arcade stages have a course and a row of records; the
        // stages past them are the challenge's.
        ShowGameError(("Map\\" + std::to_string(stage)).c_str(), kCannotOpenText);
        AbandonRace(scene);
        return 0;
    }
    if (!LoadRaceCourse(stage, scene))
        return 0;
    CArcadeRaceScene::SetupEnemies(&m_course->GetStageMap()->GetEnemyList());
    m_course->Begin(m_racerSlots);
    ResetPresentRacers();
    CreateCpuControllers();
    return 1;
}

void CSceneDirector::UpdateArcadeRace()
{
    CArcadeRaceScene* scene = m_sceneSet != nullptr ? m_sceneSet->GetArcadeRaceScene() : nullptr;
    if (!IsRaceRunning(scene))
        return;
    m_light.Apply(0);
    CInputManager* input = GetInput();
    if (!scene->IsMenuOpen()) {
        scene->UpdateCommon(input);
        if (GetArcadeResult() == ARCADE_RUNNING && m_cpuList != nullptr)
            m_cpuList->UpdateAll();
        StepRacers(ArcadeRacerMoves, scene);
        if (GetArcadeResult() == ARCADE_RUNNING) {
            m_course->Update();
            m_course->UpdateObstacleWarning();
        }
        if (g_EffectManager != nullptr)
            g_EffectManager->Update();
    }
    // The scene's own menu stands in for the shared pause menu.
    scene->Update(input);
    scene->UpdateMilestone(m_course->GetRemainingDistance());
}

void CSceneDirector::DrawArcadeRace()
{
    CArcadeRaceScene* scene = m_sceneSet != nullptr ? m_sceneSet->GetArcadeRaceScene() : nullptr;
    CGraphicsDevice* device = DrawRaceWorld(scene);
    if (device == nullptr)
        return;
    device->SetZEnable(FALSE);
    if (GetRaceRule() == 4)
        scene->DrawNameTags();
    scene->DrawGoalMarker();
    for (int i = 0; i < 4; ++i)
        scene->DrawPanel(i);
    scene->DrawCountdown();
    scene->DrawObstacleWarning(m_course->GetWarningState());
    scene->DrawDistance(m_course->GetRemainingDistance());
    scene->DrawBanner();
    DrawRacerHuds(device, true);
    scene->DrawMenu();
}

int CSceneDirector::InitChallengeRace()
{
    if (m_sceneSet == nullptr)
        return 0;
    CChallengeRaceScene* scene = m_sceneSet->GetChallengeRaceScene();
    SetRaceRule(RACE_RULE_PLAIN);
    SeedRaceAndCamera();
    m_sceneSet->EnterChallengeRace();
    ResetPresentRacers();
    if (!LoadRaceCourse(kChallengeStage, scene))
        return 0;
    CChallengeRaceScene::SetupEnemies(&m_course->GetStageMap()->GetEnemyList());
    m_course->Begin(m_racerSlots);
    CreateCpuControllers();
    return 1;
}

void CSceneDirector::UpdateChallengeRace()
{
    // The run stops once the racer has left the screen; no panels fade.
    UpdateMenuRace(m_sceneSet != nullptr ? m_sceneSet->GetChallengeRaceScene() : nullptr,
                   GetChallengeResult() == CHALLENGE_RUNNING, nullptr);
}

void CSceneDirector::DrawChallengeRace()
{
    CChallengeRaceScene* scene = m_sceneSet != nullptr ? m_sceneSet->GetChallengeRaceScene() : nullptr;
    CGraphicsDevice* device = DrawRaceWorld(scene);
    if (device == nullptr)
        return;
    device->SetZEnable(FALSE);
    scene->DrawHud();
    scene->DrawCountdown();
    scene->DrawObstacleWarning(m_course->GetWarningState());
    m_sceneSet->GetPauseMenu()->Draw();
}
