#include "game/app/SceneDirector.h"

#include "engine/app/Application.h"
#include "engine/core/AppWindow.h"
#include "engine/graphics/FontTexture.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/RenderList.h"
#include "engine/input/InputManager.h"
#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "engine/math/Random.h"
#include "game/app/DataFolder.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirectorTesting.h"
#include "game/app/SceneSet.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/GameMessages.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/base/Timers.h"
#include "game/online/RecordServerLink.h"
#include "game/race/CourseController.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/RacerModels.h"
#include "game/save/SaveFormat.h"
#include "game/scenes/SceneAssets.h"
#include "net/UPnPClient.h"
#include "platform/win32/Display.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Window.h"
#include "platform/winsock/NetStartup.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace {

LoadingWorkForTesting s_loadingWork = nullptr;

// What a quit writes, written also when the display goes away under the game
// (the process ends there, on the thread that found the display gone).
std::atomic<CSaveData*> s_savesAtDisplayLoss{nullptr};

void WriteSavesAtDisplayLoss()
{
    if (CSaveData* saves = s_savesAtDisplayLoss.load()) {
        saves->WriteConfig();
        saves->WriteRecord();
    }
}
bool s_threadStartFails = false;

// "エフェクト描画" and "ＭＳ ゴシック" in the engine's code page.
constexpr char kEffectListName[] = "\x83\x47\x83\x74\x83\x46\x83\x4E\x83\x67\x95\x60\x89\xE6";
constexpr char kFontFace[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr std::uint32_t kRenderListCapacity = 2000;
constexpr UINT kFontTextureSize = 2048;
constexpr int kFontHeight = 24;
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// The scene events, handled by the director.
class CDirectorEvents final : public IGameEventHandler {
public:
    explicit CDirectorEvents(CSceneDirector& director) : m_director(director) {}
    void ChangeScene(int sceneId) override { m_director.ChangeScene(sceneId); }
    void RestartPreviewRace() override { m_director.RestartPreviewRace(); }
    void SetTextInput(CTextInput* field) override
    {
        if (CApplication* app = m_director.GetApplication())
            app->SetTextInput(field);
    }
    void StartSession(char* address) override { m_director.StartSession(address); }
    void StartLobbyClient() override { m_director.StartLobbyClient(); }
    void EndSession(CPeerTransport* detached) override { m_director.EndSession(detached); }
    void ApplyPeerMessage(const PeerMessageCopy& message) override { m_director.ApplyPeerMessage(message); }
    void SlotLeft(int slot) override { m_director.ApplySlotLeft(slot); }
    void HostGone(bool announced) override { m_director.ApplyHostGone(announced); }
    // At the title the match was left on purpose.
    bool BackToRoomAfterSessionEnd() const override { return m_director.GetSceneIndex() != SCENE_TITLE; }

private:
    CSceneDirector& m_director;
};

// A data folder copied incompletely fails deep in a loader that tells
// nothing: name what was asked for and missing, relative to the data
// folder, in the game's box and with its whole path on stderr. Nothing to
// add when a loader below already told its failure.
void TellLoadingFailure(const std::string& dataFolder, std::uint32_t boxesBefore)
{
    if (qplat::MessageBoxesAskedFor() != boxesBefore)
        return;
    const std::string missing = qplat::LastMissingPath();
    std::error_code error;
    if (missing.empty() || std::filesystem::exists(missing, error)) {
        std::fprintf(stderr, "quorvane: the data set in %s failed to load\n", dataFolder.c_str());
        ShowGameError("Data", kLoadFailedText);
        return;
    }
    const bool folder = missing.back() == '/';
    std::fprintf(stderr, "quorvane: %s: no such %s; the data folder is incomplete\n", missing.c_str(),
                 folder ? "folder" : "file");
    std::string name = missing;
    if (!dataFolder.empty() && name.compare(0, dataFolder.size() + 1, dataFolder + "/") == 0)
        name.erase(0, dataFolder.size() + 1);
    ShowGameError(qplat::ToEnginePath(name).c_str(), kCannotOpenText);
}

} // namespace

void SetLoadingWorkForTesting(LoadingWorkForTesting work) { s_loadingWork = work; }
void SetThreadStartFailsForTesting(bool fails) { s_threadStartFails = fails; }

CSceneDirector::CSceneDirector()
{
    for (int i = 0; i < 4; ++i)
        m_racerSlots[i] = &m_racers[i];
}

CSceneDirector::~CSceneDirector() { CSceneDirector::Release(0); }

CApplication* CSceneDirector::GetApplication() const
{
    return m_app != nullptr ? m_app : static_cast<CApplication*>(g_App);
}

HWND CSceneDirector::GetMainWindow() const
{
    CApplication* app = GetApplication();
    return app != nullptr && app->GetAppWindow() != nullptr ? app->GetAppWindow()->GetWindow() : nullptr;
}

int CSceneDirector::ChangeScene(int index)
{
    if (index < 0 || index >= kSceneCount)
        return 0;
    if (index != m_sceneIndex) {
        if (::GetSaveData() != nullptr) {
            StopAllBgm();
            StopAllSe();
        }
        if (index == SCENE_TITLE) {
            if (CApplication* app = GetApplication())
                app->SetTextInput(nullptr);
        }
    }
    // A scene's worker must not outlive the scene it reports to.
    if (m_sceneSet != nullptr)
        m_sceneSet->StopWorkers();
    m_sceneIndex = index;
    const int result = InitSceneOfIndex();
    m_skipFlag = true;
    return result;
}

int CSceneDirector::InitScene()
{
    InitSceneOfIndex();
    return 1;
}

int CSceneDirector::InitSceneOfIndex()
{
    if (m_sceneIndex != SCENE_BOOT && g_EffectManager != nullptr)
        g_EffectManager->StopAll();
    if (m_sceneIndex == SCENE_BOOT)
        return Boot();
    if (m_sceneIndex == SCENE_LOCAL_RACE)
        return InitLocalRace();
    if (m_sceneIndex == SCENE_ONLINE_RACE)
        return InitOnlineRace();
    if (m_sceneIndex == SCENE_VERSUS_SETUP)
        return InitVersusSetup();
    if (m_sceneIndex == SCENE_ARCADE_RACE)
        return InitArcadeRace();
    if (m_sceneIndex == SCENE_CHALLENGE_RACE)
        return InitChallengeRace();
    if (int result = 0; InitSelectScene(&result))
        return result;
    return m_sceneSet != nullptr ? m_sceneSet->EnterScene(m_sceneIndex) : 0;
}

int CSceneDirector::Update(std::int32_t /*argument*/)
{
    if (!IsLoadingDone() || HasLoadingFailed()) {
        // The loading thread's objects are not ours to touch yet, and after a
        // failed load they may never be whole: only the picture spins.
        UpdateLoadingSpin();
        return 1;
    }
    if (!m_3dStatesSet) {
        // The device's state cache belongs to the drawing thread.
        if (CApplication* app = GetApplication(); app != nullptr && app->GetGraphicsDevice() != nullptr)
            app->GetGraphicsDevice()->Set3DStates();
        m_3dStatesSet = true;
    }
    BeginSoundFrame();
    ApplySoundVolumes(GetMainWindow());
    PollSession();
    if (m_sceneSet != nullptr)
        m_sceneSet->UpdateBgmSounds();
    if (!m_skipFlag)
        UpdateScene();
    // A pass in which the online race ran no frame leaves the race's clocks
    // alone: every machine counts the same frames.
    if (!std::exchange(m_onlineFrameHeld, false))
        AdvanceTimers();
    CDirectorEvents events(*this);
    DrainGameEvents(g_EventQueue, events);
    EndSoundFrame();
    return 1;
}

void CSceneDirector::UpdateScene()
{
    if (m_sceneIndex == SCENE_BOOT) {
        UpdateLoadingSpin();
        return;
    }
    if (m_sceneIndex == SCENE_LOCAL_RACE) {
        UpdateLocalRace();
        return;
    }
    if (m_sceneIndex == SCENE_ONLINE_RACE) {
        UpdateOnlineRace();
        return;
    }
    if (m_sceneIndex == SCENE_VERSUS_SETUP) {
        UpdateVersusSetup();
        return;
    }
    if (UpdateResultScenes() || UpdateMenuScenes() || UpdateSelectScenes())
        return;
    if (m_sceneIndex == SCENE_ARCADE_RACE) {
        UpdateArcadeRace();
        return;
    }
    if (m_sceneIndex == SCENE_CHALLENGE_RACE) {
        UpdateChallengeRace();
        return;
    }
}

int CSceneDirector::Draw(std::int32_t /*argument*/)
{
    if (!IsLoadingDone() || HasLoadingFailed()) {
        DrawLoadingPicture();
        return 1;
    }
    if (m_loadingPicture != nullptr) {
        // The hand-over from the loading thread: every effect is made, so
        // every program the menus and races draw with is built here, on the
        // drawing thread, instead of in the middle of a race; so is what the
        // driver makes at an effect texture's first draw.
        m_loadingPicture.reset();
        if (CApplication* app = GetApplication(); app != nullptr && app->GetGraphicsDevice() != nullptr) {
            app->GetGraphicsDevice()->PrepareShaders();
            if (g_EffectManager != nullptr)
                g_EffectManager->WarmTextures(app->GetGraphicsDevice());
        }
    }
    if (!m_skipFlag)
        DrawScene();
    else
        ResetSceneDrawStates();
    m_skipFlag = false;
    return 1;
}

void CSceneDirector::ResetSceneDrawStates()
{
    CApplication* app = GetApplication();
    CGraphicsDevice* device = app != nullptr ? app->GetGraphicsDevice() : nullptr;
    if (device == nullptr)
        return;
    device->SetDefaultStates();
    device->SetBlendMode(BLENDMODE_ALPHA);
    device->SetFogEnable(FALSE);
    device->Set3DStates();
}

void CSceneDirector::DrawScene()
{
    if (m_sceneIndex == SCENE_BOOT) {
        DrawLoadingPicture();
        return;
    }
    if (m_sceneIndex == SCENE_LOCAL_RACE) {
        DrawLocalRace();
        return;
    }
    if (m_sceneIndex == SCENE_ONLINE_RACE) {
        DrawOnlineRace();
        return;
    }
    if (m_sceneIndex == SCENE_VERSUS_SETUP) {
        DrawVersusSetup();
        return;
    }
    if (DrawResultScenes() || DrawMenuScenes() || DrawSelectScenes())
        return;
    if (m_sceneIndex == SCENE_ARCADE_RACE) {
        DrawArcadeRace();
        return;
    }
    if (m_sceneIndex == SCENE_CHALLENGE_RACE) {
        DrawChallengeRace();
        return;
    }
}

void CSceneDirector::BeginSceneDraw()
{
    CApplication* app = GetApplication();
    if (CGraphicsDevice* device = app != nullptr ? app->GetGraphicsDevice() : nullptr)
        device->Set3DStates();
    if (m_camera != nullptr)
        m_camera->Apply();
}

void CSceneDirector::DrawLoadingPicture()
{
    if (m_loadingPicture == nullptr)
        return;
    FRect screen;
    screen.right = 1024.0f;
    screen.bottom = 768.0f;
    m_loadingPicture->DrawStretchedAt(0.0f, 0.0f, &screen, kOpaqueWhite);
    FRect spinner;
    spinner.top = 768.0f;
    spinner.right = 140.0f;
    spinner.bottom = 908.0f;
    m_loadingPicture->DrawRotated(868.0f, 626.0f, &spinner, m_spinAngle, kOpaqueWhite);
}

void CSceneDirector::UpdateLoadingSpin()
{
    CApplication* app = GetApplication();
    CInputManager* input = app != nullptr ? app->GetInputManager() : nullptr;
    bool pressed = false;
    if (input != nullptr) {
        const int pads = input->GetJoystickCount() > 1 ? input->GetJoystickCount() : 1;
        for (int pad = 0; pad < pads; ++pad) {
            if (input->AnyButtonPressed(pad) != 0) {
                m_spinSpeed += 0.5f;
                pressed = true;
            }
        }
    }
    if (!pressed && m_spinSpeed >= 1.0f)
        m_spinSpeed -= 0.01f;
    m_spinAngle += m_spinSpeed;
}

int CSceneDirector::Boot()
{
    // Scene 0 boots once: a second loading thread would make everything twice.
    if (m_loadingThread.joinable() || IsLoadingDone())
        return 0;
    m_saveData.ReadConfig();
    m_saveData.ReadRecord();
    m_savesRead = true;
    s_savesAtDisplayLoss.store(&m_saveData);
    qplat::SetDisplayLostHandler(WriteSavesAtDisplayLoss);
    SetSaveDataRef(&m_saveData);
    SetSaveData(&m_saveData);

    const ConfigBlock* config = m_saveData.GetConfig();
    int width = 0;
    int height = 0;
    ScreenSizeOfIndex(config->screenSize, &width, &height);
    SetScreenScale(width, height);
    CApplication* app = GetApplication();
    CGraphicsDevice* device = app != nullptr ? app->GetGraphicsDevice() : nullptr;
    if (device != nullptr)
        device->ChangeDisplayMode(config->windowed != 0 ? 1 : 0, width, height);

    // The reader already replaces codes out of range; a block set by hand
    // may still hold one, and the input manager indexes arrays with them.
    if (CInputManager* input = app != nullptr ? app->GetInputManager() : nullptr) {
        for (int p = 0; p < kPadMapPlayers; ++p) {
            PadState* pad = input->GetPadState(p);
            for (int b = 0; b < kKeyMapButtons; ++b) {
                const std::uint32_t key = config->keyMap[b];
                const std::uint32_t button = config->padMap[b][p];
                pad->keyMap[b] = key < kKeyCodeLimit ? static_cast<std::int32_t>(key) : 0;
                const std::int32_t padButton = button < kPadButtonLimit ? static_cast<std::int32_t>(button) : 0;
                pad->diButtonMap[b] = padButton;
                pad->xiButtonMap[b] = padButton;
            }
        }
    }

    // On success the folder stays Data (wherever the search found it):
    // every later asset path is relative to it. On failure the caller's folder comes back.
    char caller[4096] = {};
    const DWORD length = GetCurrentDirectoryA(sizeof caller, caller);
    bool loaded = length > 0 && length < sizeof caller && EnterDataFolder() &&
                  SetCurrentDirectoryA(kLoadPackFolder);
    bool packOpened = false;
    if (loaded) {
        CqenPackFile pack;
        loaded = pack.OpenKeyed(kLoadPackName, Crc32String(kLoadPackTag), kGameKeyByte);
        packOpened = loaded;
        if (loaded) {
            auto picture = std::make_unique<CImageSprite>();
            loaded = picture->LoadFromPack(&pack, kLoadingPicture);
            if (loaded)
                m_loadingPicture = std::move(picture);
        }
    }
    if (loaded && SetCurrentDirectoryA("..\\")) {
        char folder[4096] = {};
        const DWORD n = GetCurrentDirectoryA(sizeof folder, folder);
        m_dataFolder = n > 0 && n < sizeof folder ? qplat::MapPath(folder) : std::string();
    } else {
        loaded = false;
    }
    if (!loaded) {
        if (length > 0 && length < sizeof caller)
            SetCurrentDirectoryA(caller);
        // Without its loading picture the game cannot even show that it loads.
        if (packOpened)
            ShowGameError(kLoadingPicture, kLoadFailedText);
        else
            ShowGameError("Data\\Console\\Load.gpk", kCannotOpenText);
        FailLoading();
        PostQuitMessage(0);
        return 0;
    }

    if (s_threadStartFails) {
        FailLoading();
        PostQuitMessage(0);
        return 0;
    }
    try {
        m_loadingThread = std::thread(&CSceneDirector::LoadThreadProc, this);
    } catch (const std::system_error&) {
        FailLoading();
        PostQuitMessage(0);
        return 0;
    }
    return 1;
}

void CSceneDirector::FailLoading()
{
    m_loadingFailed.store(true, std::memory_order_release);
    m_loadingDone.store(1, std::memory_order_release);
}

void CSceneDirector::LoadThreadProc(CSceneDirector* director)
{
    if (director->LoadThreadMain() == 0) {
        // Posting is safe from any thread; the window's close ends the game
        // through the normal shutdown.
        PostMessageA(director->GetMainWindow(), WM_CLOSE, 0, 0);
    }
}

int CSceneDirector::LoadThreadMain()
{
    CApplication* app = GetApplication();
    CGraphicsDevice* device = app != nullptr ? app->GetGraphicsDevice() : nullptr;
    // Created here, read by the main thread only once loading is done.
    g_GameCamera = new CGameCamera();
    g_EffectManager = new CEffectManager();
    g_RenderList = new CRenderList(kEffectListName, kRenderListCapacity, device);
    g_LocalPlayerIndex = 0;
    m_camera = g_GameCamera;
    g_EventQueue = new CEventQueue();
    const Vec3 direction(0.0f, -1.0f, 1.0f);
    m_light.SetDirectional(&direction, 0xFFFFFFFFu, 0xFFBBBBBBu, 0xFF888888u);

    m_sceneSet = std::make_unique<CSceneSet>();
    qplat::ClearLastMissingPath();
    const std::uint32_t boxesBefore = qplat::MessageBoxesAskedFor();
    bool loaded = false;
    if (s_loadingWork != nullptr) {
        loaded = s_loadingWork(*this);
    } else {
        g_Font = new CFontTexture();
        loaded = g_Font->Create(kFontTextureSize, kFontTextureSize, D3DFMT_A8R8G8B8, kFontFace, kFontHeight) != 0 &&
                 g_EffectManager->Load("zrk.grc", device) &&
                 m_sceneSet->LoadAll(device, m_camera, g_AltAssets != 0) && CreateRacers();
    }
    if (!loaded) {
        TellLoadingFailure(m_dataFolder, boxesBefore);
        FailLoading();
        return 0;
    }
    m_cpuList = std::make_unique<CCpuControllerList>();
    // The socket layer for the online code; the application's shutdown
    // cleans it up.
    NetStartup();
    // Published with the loading below: the name entry and the records
    // reach the record server through it.
    InstallRecordServerLink();
    ResetTimers();
    {
        // Queued before loading is published: the main thread, which drains
        // events only once it sees loading done, then meets the title on
        // that very frame, not one frame later or not depending on timing.
        const qplat::CriticalSectionLock lock(g_NetLock);
        g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_TITLE);
    }
    m_loadingDone.store(1, std::memory_order_release);
    return 1;
}

bool CSceneDirector::CreateRacers()
{
    CList<CRacer*>* models = GetRacerModels();
    if (models == nullptr || models->GetCount() == 0 || models->GetAt(0) == nullptr)
        return false;
    CApplication* app = GetApplication();
    CInputManager* input = app != nullptr ? app->GetInputManager() : nullptr;
    const int joysticks = input != nullptr ? input->GetJoystickCount() : 0;
    for (int i = 0; i < 4; ++i) {
        CRacer& racer = m_racers[i];
        racer.CPlayerStatus::SetCamera(m_camera);
        racer.SetInputManager(input);
        if (!racer.CopyFrom(*models->GetAt(0)))
            return false;
        racer.SetControlState(RACER_COMPUTER);
        racer.ResetForScene(3, m_racerSlots, i);
        if (i == 0 || i < joysticks)
            racer.SetControlState(RACER_HUMAN);
    }
    if (m_sceneSet != nullptr)
        m_sceneSet->SetRacers(m_racers);
    return true;
}

void CSceneDirector::CreateCpuControllers()
{
    if (m_cpuList == nullptr)
        return;
    m_cpuList->Clear();
    for (CRacer& racer : m_racers) {
        const int control = racer.GetControlState();
        const bool driven = control == RACER_COMPUTER ||
                            (m_sceneIndex == SCENE_VERSUS_SETUP && control == RACER_HUMAN);
        if (!driven)
            continue;
        auto controller = std::make_unique<CCpuController>();
        controller->Bind(&racer);
        m_cpuList->Add(controller.release());
    }
}

void CSceneDirector::ReleaseRacers()
{
    // The racers' bodies and effects point into the templates' model data
    // and the effect manager, which go after them.
    for (CRacer& racer : m_racers)
        ReleaseRacerParts(racer);
}

int CSceneDirector::Release(int unused)
{
    // Everything below may be what the loading thread is still making.
    if (m_loadingThread.joinable())
        m_loadingThread.join();
    // The transport's callbacks reach the director: no session outlives it,
    // and no lobby client, whose screens also use the scene set's images.
    EndLobbyClient();
    EndSession(DetachSession());
    m_upnp.reset();
    // The scenes' workers read the save data written below.
    if (m_sceneSet != nullptr)
        m_sceneSet->StopWorkers();
    RemoveRecordServerLink();
    if (m_savesRead) {
        if (s_savesAtDisplayLoss.load() == &m_saveData) {
            qplat::SetDisplayLostHandler(nullptr);
            s_savesAtDisplayLoss.store(nullptr);
        }
        // A save that fails names its file and the reason on stderr; what
        // was saved before stays, and the exit goes on.
        m_saveData.WriteConfig();
        m_saveData.WriteRecord();
        m_saveData.FreeAddressLists();
        m_savesRead = false;
    }
    if (m_cpuList != nullptr)
        m_cpuList->Clear();
    m_cpuList.reset();
    m_course.reset();
    ReleaseRacers();
    m_sceneSet.reset();
    delete g_EventQueue;
    g_EventQueue = nullptr;
    m_loadingPicture.reset();
    if (g_SaveData == &m_saveData)
        SetSaveData(nullptr);
    if (g_SaveDataRef == &m_saveData)
        SetSaveDataRef(nullptr);
    return CSceneBase::Release(unused);
}
