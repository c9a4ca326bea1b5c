#include "game/app/GameApp.h"

#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/FontTexture.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/RenderList.h"
#include "game/app/DataFolder.h"
#include "game/app/GameAppTesting.h"
#include "game/app/GameIcon.h"
#include "game/app/SceneDirector.h"
#include "game/app/TitleFrame.h"
#include "game/base/GameGlobals.h"
#include "game/base/ScreenHelpers.h"
#include "game/base/SoundHandle.h"
#include "game/base/Timers.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/RacerModels.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win32/Allocator.h"
#include "platform/win32/Time.h"
#include "platform/win32/Window.h"
#include "platform/winsock/NetStartup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

CGameApp* g_GameApp = nullptr;
std::uint32_t g_FrameAccumMs = 0;
std::uint32_t g_LastUpdateMs = 0;
int g_SkippedDraws = 0;
std::uint32_t g_ExcludedMs = 0;

namespace {

constexpr std::uint32_t kSkipBudgetMs = 18;
constexpr int kMaxSkippedDraws = 8;
constexpr DWORD kLoadingPollMs = 10;

constexpr UINT kFontAtlasSize = 2048;
constexpr int kFontHeightPixels = 24;
// The fixed-pitch Japanese Gothic face, in the engine's code page 932.
constexpr const char* kFontFace = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

ShutdownObserver s_shutdownObserver = nullptr;

void Report(ShutdownStep step, const CGameApp& app)
{
    if (s_shutdownObserver != nullptr)
        s_shutdownObserver(step, app);
}

template <class T>
void DeleteShared(T*& object)
{
    delete object;
    object = nullptr;
}

} // namespace

void SetShutdownObserverForTesting(ShutdownObserver observer) { s_shutdownObserver = observer; }

bool ShouldSkipDraw(std::uint32_t accumulatedMs, int skippedDraws)
{
    if (skippedDraws >= kMaxSkippedDraws)
        return false;
    const auto pending = static_cast<std::uint32_t>(std::max(skippedDraws, 0) + 1);
    return accumulatedMs > kSkipBudgetMs * pending;
}

int ParseAltAssets(int argc, const char* const* argv)
{
    return argc == 2 && argv != nullptr && argv[1] != nullptr && std::strcmp(argv[1], "Y") == 0 ? 1 : 0;
}

CGameApp::~CGameApp() { Shutdown(); }

int CGameApp::Init(HINSTANCE instance, WNDPROC windowProc)
{
    // Before anything can fail: the first Update must measure from now, not
    // from the clock's start.
    g_LastUpdateMs = timeGetTime();
    g_FrameAccumMs = 0;
    g_SkippedDraws = 0;
    // Large blocks go back to the system whole when freed.
    qplat::FixLargeBlockMapping();
    // Before the framework, whose failures are told in boxes.
    qdlg::InstallQtMessageBoxes();
    // The program's own icon, which its window class loads.
    qplat::AddIconResource(APP_ICON_ID, kGameIconSize, kGameIconPixels);
    if (CApplication::Init(instance, windowProc) == 0)
        return 0;
    // The engine fills rectangles (the font's cell boxes) through the game's
    // routine, and so do the scenes' full-window fills.
    InstallDrawRect2D();
    // The sound rules' foreground mute reaches the racers' voices through
    // their templates.
    SetRacerVoiceVolumeSetter(SetRacerModelVoiceVolume);
    g_GameCamera = nullptr;
    g_Font = nullptr;
    g_ExcludedMs = 0;
    m_director = new (std::nothrow) CSceneDirector();
    if (m_director == nullptr)
        return 0;
    SetApp(this);
    m_booted = true;
    m_director->ChangeScene(SCENE_BOOT);
    return 1;
}

int CGameApp::Update()
{
    const std::uint32_t now = timeGetTime();
    const std::uint32_t elapsed = now - g_LastUpdateMs;
    // More time left out than passed would wrap the accumulator to ~2^32.
    const std::uint32_t excluded = std::min(g_ExcludedMs, elapsed);
    g_FrameAccumMs += elapsed - excluded;
    g_LastUpdateMs = now;
    g_ExcludedMs = 0;
    CApplication::Update();
    if (m_director != nullptr)
        m_director->Update();
    return 1;
}

int CGameApp::Draw()
{
    m_presented = false;
    if (ShouldSkipDraw(g_FrameAccumMs, g_SkippedDraws)) {
        ++g_SkippedDraws;
        return 0;
    }
    if (m_graphicsDevice != nullptr && m_graphicsDevice->BeginSceneAndClear()) {
        if (m_director != nullptr)
            m_director->Draw();
        m_graphicsDevice->EndSceneAndPresent();
        m_presented = true;
    }
    g_FrameAccumMs = 0;
    if (g_SkippedDraws != 0) {
        g_SkippedDraws = 0;
        return 0;
    }
    return 1;
}

int CGameApp::OnDeviceLost()
{
    if (g_Font != nullptr)
        g_Font->Release();
    return 1;
}

int CGameApp::OnDeviceReset()
{
    if (g_GameCamera != nullptr) {
        g_GameCamera->SetViewport(0, 0, 0, 0);
        g_GameCamera->Apply();
    }
    if (g_Font != nullptr &&
        g_Font->Create(kFontAtlasSize, kFontAtlasSize, D3DFMT_A8R8G8B8, kFontFace, kFontHeightPixels) == 0)
        return 0;
    if (m_graphicsDevice != nullptr) {
        m_graphicsDevice->SetBlendMode(BLENDMODE_OPAQUE);
        m_graphicsDevice->SetBlendMode(BLENDMODE_ALPHA);
    }
    return 1;
}

bool CGameApp::IsLoadingFinished() const { return m_director == nullptr || !m_booted || m_director->IsLoadingDone(); }

int CGameApp::Shutdown()
{
    if (m_shutDown)
        return 1;
    m_shutDown = true;

    // The loading thread makes the network lock's users, starts the socket
    // layer and fills the director: none of that may go while it runs.
    while (!IsLoadingFinished())
        Sleep(kLoadingPollMs);
    Report(ShutdownStep::LOADING_FINISHED, *this);

    // The field belongs to a scene or the lobby client, both freed below.
    SetTextInput(nullptr);
    Report(ShutdownStep::TEXT_INPUT_CLEARED, *this);

    LeaveMatchAtExit();
    Report(ShutdownStep::MATCH_LEFT, *this);

    NetCleanup();
    Report(ShutdownStep::NET_CLEANED_UP, *this);

    delete m_director;
    m_director = nullptr;
    Report(ShutdownStep::DIRECTOR_DELETED, *this);

    FreeTimers();
    SetRacerVoiceVolumeSetter(nullptr);
    Report(ShutdownStep::TIMERS_FREED, *this);

    DeleteShared(g_GameCamera);
    DeleteShared(g_EffectManager);
    DeleteShared(g_RenderList);
    DeleteShared(g_Font);
    Report(ShutdownStep::SHARED_OBJECTS_DELETED, *this);

    // Device, input, sound, COM holder and window, then the timer resolution.
    CApplication::Release();
    if (g_App == this)
        SetApp(nullptr);
    Report(ShutdownStep::FRAMEWORK_RELEASED, *this);
    return 1;
}

LRESULT GameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (g_GameApp == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    return g_GameApp->WindowProc(window, message, wParam, lParam);
}

bool CGameLoop::Pass()
{
    m_presented = false;
    // Every waiting message before each idle pass.
    if (g_GameApp == nullptr || !DispatchWaitingMessages())
        return false;
    // After a skipped frame the next one runs at once.
    if (m_lastDraw != 0)
        FrameTimerWait();
    else
        FrameTimerTick();
    g_GameApp->Update();
    m_lastDraw = g_GameApp->Draw();
    m_presented = g_GameApp->PresentedLastDraw();
    return true;
}

int RunGame(int argc, const char* const* argv)
{
    // Before the window makes the program's folder the current one.
    NoteStartFolder();
    g_AltAssets = ParseAltAssets(argc, argv);
    std::string titleFrame = ParseTitleFrame(argc, argv);
    if (!titleFrame.empty()) {
        // A relative name is the start folder's, which the window changes.
        std::error_code error;
        titleFrame = std::filesystem::absolute(titleFrame, error).string();
    }
    std::optional<CTitleFrameTaker> frameTaker;
    if (!titleFrame.empty())
        frameTaker.emplace(titleFrame);
    g_GameApp = new (std::nothrow) CGameApp();
    if (g_GameApp == nullptr)
        return -1;
    if (g_GameApp->Init(GetModuleHandleA(nullptr), GameWindowProc) == 0) {
        // What the framework made before the failure is released here.
        delete g_GameApp;
        g_GameApp = nullptr;
        return -1;
    }
    CGameLoop loop;
    while (loop.Pass()) {
        // Every frame put on the window counts, the one after skipped draws
        // too: a display slower than the game's pace skips often.
        if (frameTaker && loop.Presented() && frameTaker->AfterDraw(*g_GameApp))
            PostQuitMessage(0);
    }
    // A start whose boot or loading failed has told why; it fails all the same.
    const CSceneDirector* director = g_GameApp->GetDirector();
    const bool loadingFailed = director != nullptr && director->HasLoadingFailed();
    delete g_GameApp;
    g_GameApp = nullptr;
    if (loadingFailed)
        return -1;
    // Asked for the title's frame, the game succeeds only by writing it.
    if (frameTaker && !frameTaker->Written()) {
        std::fprintf(stderr, "quorvane: no title frame written\n");
        return -1;
    }
    return 0;
}
