/*
 * Boots the whole game inside the calling process, drives it one loop frame at a time and puts the
 * process back afterwards. Open builds on Boot, which steps the game until the title is ready, and
 * then changes straight to the local race. Update feeds pads through Step and counts the frame,
 * and Hash reads the race from the director. The game lives in the global g_GameApp, so only one
 * rig can be open at a time. Close deletes the game before it restores the folder and the save
 * path.
 */
#include "SceneRig.h"

#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/input/InputManager.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/race/CourseController.h"
#include "game/race/GameCamera.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace racerig {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFrameMs = 16;
constexpr double kBootSeconds = 180.0;

// Returns false in each case, so a caller can report and leave in one statement; a null error just
// drops the reason.
bool Fail(std::string* error, const std::string& why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

} // namespace

CSceneRig::~CSceneRig() { Close(); }

// Null until Boot has created the game and again after Close; Step uses the result unchecked.
CSceneDirector* CSceneRig::Director() const { return g_GameApp != nullptr ? g_GameApp->GetDirector() : nullptr; }

bool CSceneRig::Open(const RigOptions& options, std::string* error)
{
    if (!Boot(options, error))
        return false;
    CSceneDirector* director = Director();
    VersusChoices* choices = director->GetSceneSet()->GetVersusChoices();
    // The choices, mode and control states are written before the scene change, so the race starts
    // with them.
    choices->stage = options.stage;
    choices->raceSeed = options.seed;
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    // With computers asked for, racers 1 to 3 get them while racer 0 stays human and still follows
    // the pads.
    for (int i = 0; i < 4; ++i)
        director->GetRacer(i)->SetControlState(options.computers && i > 0 ? RACER_COMPUTER : RACER_HUMAN);
    director->ChangeScene(SCENE_LOCAL_RACE);
    if (director->GetCourse() == nullptr || director->GetCourse()->GetStageMap() == nullptr)
        return Fail(error, "the race does not start on stage " + std::to_string(options.stage));
    m_frame = 0;
    return true;
}

bool CSceneRig::Boot(const RigOptions& options, std::string* error)
{
    Close();
    // The game's window makes the program's folder the current one, and the
    // game enters Data from there.
    std::error_code failed;
    const fs::path beside = fs::read_symlink("/proc/self/exe", failed).parent_path() / "Data";
    // The first test keeps a failed link read from being overwritten by the comparison, which sets
    // the error itself when either folder does not exist.
    if (failed || !fs::equivalent(beside, options.dataFolder, failed))
        return Fail(error, "the game runs on the Data folder beside the program, which is not " + options.dataFolder);
    // Set before the game exists, so that after a failure further down Close still deletes it and
    // removes the save folder.
    m_open = true;
    // The final 0 keeps a value the caller has already set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    qplat::SetD3D9Headless(options.headless);
    qplat::SetSoundOutput(qplat::SoundOutput::Sink);
    // Answers every message box with OK, so a run never waits for a person.
    qplat::SetMessageBoxSink([](const qplat::MessageBoxRecord& r) {
        std::fprintf(stderr, "message: %s\n", r.text.c_str());
        return IDOK;
    });
    // Saves of its own, never the player's.
    char home[] = "/tmp/quorvane-scenes-XXXXXX";
    // mkdtemp writes the finished name into the array, which is why it is not a string constant.
    if (mkdtemp(home) == nullptr)
        return Fail(error, "no temporary save folder");
    m_home = home;
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        m_hadHome = true;
        m_oldHome = old;
    }
    setenv("XDG_DATA_HOME", m_home.c_str(), 1);
    char here[4096] = {};
    if (GetCurrentDirectoryA(sizeof here, here) == 0)
        return Fail(error, "no current folder");
    m_caller = here;

    g_GameApp = new CGameApp();
    if (g_GameApp->Init(GetModuleHandleA(nullptr), GameWindowProc) != 1)
        return Fail(error, "the game does not start");
    CSceneDirector* director = Director();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kBootSeconds);
    // Reaching the title is not enough: the skip flag must be clear too.
    while (director->GetSceneIndex() != SCENE_TITLE || director->GetSkipFlag()) {
        if (!Step(nullptr) || director->HasLoadingFailed())
            return Fail(error, "the game does not load the data set");
        if (std::chrono::steady_clock::now() > end)
            return Fail(error, "the game does not reach the title");
        // The loading thread does the work meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int width = 0;
    int height = 0;
    ScreenSizeOfIndex(director->GetSaveData()->GetConfig()->screenSize, &width, &height);
    if (options.width != width || options.height != height)
        ResizeGame(options.width, options.height);
    return true;
}

void CSceneRig::ResizeGame(int width, int height)
{
    // As the options scene changes the screen size.
    if (CGraphicsDevice* device = g_GameApp->GetGraphicsDevice())
        device->ChangeDisplayMode(1, width, height);
    SetScreenScale(width, height);
    if (g_GameCamera != nullptr) {
        g_GameCamera->SetViewport(0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        g_GameCamera->Apply();
    }
}

bool CSceneRig::Step(const PadState* pads, FrameMode mode)
{
    if (!DispatchWaitingMessages())
        return false;
    // A fixed frame time: the race must not depend on the machine's speed.
    // Paced, the loop waits out the frame as the game's does and the frame
    // keeps the time it measured.
    if (mode.realTime)
        FrameTimerWait();
    else
        SetFrameTime(kFrameMs);
    CInputManager* input = g_GameApp->GetInputManager();
    if (input != nullptr)
        input->Update();
    if (pads != nullptr && input != nullptr) {
        for (int i = 0; i < 4; ++i) {
            // Written after the input's own update and before the director's, so the director sees
            // these pads; the pad's other fields, such as its key map, stay.
            PadState* pad = input->GetPadState(i);
            std::memcpy(pad->pressed, pads[i].pressed, sizeof pad->pressed);
            std::memcpy(pad->held, pads[i].held, sizeof pad->held);
            if (mode.currentFlags)
                std::memcpy(pad->current, pads[i].held, sizeof pad->current);
        }
    }
    Director()->Update();
    g_GameApp->Draw();
    return true;
}

void CSceneRig::Update(const PadState pads[4])
{
    // Frames stepped directly, as during Boot, are not counted.
    if (g_GameApp != nullptr && Step(pads))
        ++m_frame;
}

std::uint64_t CSceneRig::Hash()
{
    CSceneDirector* director = Director();
    // Without a course there is no race to hash, and the result is 0.
    if (director == nullptr || director->GetCourse() == nullptr)
        return 0;
    return HashRace(director->GetRacers(), *director->GetCourse(), director->GetCpuList());
}

void CSceneRig::Close()
{
    if (!m_open)
        return;
    m_open = false;
    delete g_GameApp;
    g_GameApp = nullptr;
    DispatchWaitingMessages();
    if (!m_caller.empty())
        SetCurrentDirectoryA(m_caller.c_str());
    if (m_hadHome)
        setenv("XDG_DATA_HOME", m_oldHome.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    if (!m_home.empty()) {
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }
    // Removed last, so messages raised while the game is deleted still go to stderr.
    qplat::ClearMessageBoxSink();
}

} // namespace racerig
