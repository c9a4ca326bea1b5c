#include "PlayHarness.h"

#include "engine/core/AppWindow.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/math/Random.h"
#include "engine/sound/SoundTesting.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/base/BaseTesting.h"
#include "game/base/GameGlobals.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/ActorModel.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/scenes/TitleScene.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dinput/InputScript.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Time.h"
#include "platform/win32/Window.h"
#include "platform/win32/WindowTesting.h"
#include "support/ThreadCount.h"
#include "tools/imagelib/ImageWriter.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace playtest {

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The loading thread's work takes real time, more under the sanitizers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kBootSeconds = 900;
#else
constexpr int kBootSeconds = 180;
#endif
// The simulation's generator as a new process has it (constant-initialised,
// so read before any game of this process draws from it).
const RandomState kProcessRandom = g_RandomState;
// Longest a frame waits for a streaming thread to start its music.
constexpr int kStreamStartSeconds = 10;
// The game's clock at the start: a machine up for a second.
constexpr DWORD kStartClockMs = 1000;
// The quit comes a pass or two after the close.
constexpr int kCloseFrames = 600;

// Far outside every camera's view: a model put there draws nothing.
const Vec3 kOutOfSight(0.0f, 0.0f, -100000.0f);

int ScreenSizeIndex(int width, int height)
{
    for (int i = 0; i < kScreenSizeCount; ++i)
        if (kScreenSizes[i][0] == width && kScreenSizes[i][1] == height)
            return i;
    return -1;
}

int ChannelDistance(D3DCOLOR a, D3DCOLOR b)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return d;
}

bool Fail(std::string* why, const std::string& reason)
{
    if (why != nullptr)
        *why = reason;
    return false;
}

} // namespace

CPlayHarness::CPlayHarness() = default;

CPlayHarness::~CPlayHarness() { End(); }

IDirect3DDevice9* CPlayHarness::Device() const
{
    CGraphicsDevice* device = g_GameApp != nullptr ? g_GameApp->GetGraphicsDevice() : nullptr;
    return device != nullptr ? device->GetD3DDevice() : nullptr;
}

CSceneDirector* CPlayHarness::Director() const { return g_GameApp != nullptr ? g_GameApp->GetDirector() : nullptr; }

int CPlayHarness::Scene() const
{
    CSceneDirector* director = Director();
    return director != nullptr ? director->GetSceneIndex() : -1;
}

bool CPlayHarness::Boot(int width, int height, std::string* why)
{
    BootOptions options;
    options.width = width;
    options.height = height;
    return Boot(options, why);
}

bool CPlayHarness::Boot(const BootOptions& options, std::string* why)
{
    return Start(options, why) && ReachTitle(why) && PassLogo(why);
}

bool CPlayHarness::Start(const BootOptions& options, std::string* why)
{
    const int size = ScreenSizeIndex(options.width, options.height);
    if (options.writeConfig && size < 0)
        return Fail(why, "no screen size " + std::to_string(options.width) + "x" + std::to_string(options.height));
    m_options = options;
    m_width = options.width;
    m_height = options.height;
    m_threadsBefore = qentest::ThreadCount();
    m_quit = false;
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        m_hadHome = true;
        m_oldHome = old;
    }
    setenv("XDG_DATA_HOME", m_home.path().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // A real GL device, as a player's, and the mix kept in memory.
    qplat::SetD3D9Headless(options.headless);
    qplat::SetSoundOutput(qplat::SoundOutput::Sink);
    qplat::SetMessageBoxSink([this](const qplat::MessageBoxRecord& r) {
        m_messages.push_back(r.text);
        return IDOK;
    });
    if (options.windowInFront)
        SetWindowInFrontForTesting(true);
    qplat::SetDesktopSizeForTesting(options.desktopWidth, options.desktopHeight);
    // The game's clock moves only by the frames: the loop's pace and the
    // frame-skip rule then see a machine that keeps up, however loaded this
    // one is. Sleeps still sleep, so the game's threads wait as they would.
    // It starts at the same reading in every run, not at the real clock's:
    // the versus race is seeded from it.
    qplat::SetTestClock(kStartClockMs, false);
    // Each game of this process draws its numbers as the first one did.
    g_RandomState = kProcessRandom;
    m_loop = CGameLoop();
    m_presented = false;
    m_booted = true;
    if (options.writeConfig) {
        // As the settings tool saves it.
        CSaveData settings;
        settings.ReadConfig();
        settings.GetConfig()->screenSize = static_cast<std::int8_t>(size);
        settings.GetConfig()->windowed = options.fullScreen ? 0 : 1;
        if (!settings.WriteConfig())
            return Fail(why, "Config.dat not written");
    }
    if (options.records) {
        CSaveData save;
        save.ReadRecord();
        options.records(save);
        if (!save.WriteRecord())
            return Fail(why, "Record.dat not written");
    }
    // What the entry does before its loop.
    g_GameApp = new CGameApp();
    if (g_GameApp->Init(GetModuleHandleA(nullptr), GameWindowProc) != 1)
        return Fail(why, "the game does not start");
    qplat::ScriptFocus(true);
    return true;
}

bool CPlayHarness::ReachTitle(std::string* why)
{
    CSceneDirector* director = Director();
    if (director == nullptr)
        return Fail(why, "the game has no scene director");
    // The loading thread takes real time, more on a busy machine. The game
    // waits for it, its clock standing still: a run's frames and game time,
    // and so whatever is drawn from them (the versus race's seed), then do
    // not depend on how fast this machine loads.
    const auto deadline = Clock::now() + std::chrono::seconds(kBootSeconds);
    while (!director->IsLoadingDone()) {
        if (Clock::now() > deadline)
            return Fail(why, "the data set never finishes loading");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (director->GetSceneIndex() != SCENE_TITLE || director->GetSkipFlag()) {
        if (director->HasLoadingFailed() || !Frame())
            return Fail(why, "the data set does not load");
        if (Clock::now() > deadline)
            return Fail(why, "the title never comes");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (Device() == nullptr || qplat::D3D9HasGl(Device()) == m_options.headless)
        return Fail(why, m_options.headless ? "the headless game draws with a GL device"
                                            : "the game draws with no GL device");
    return true;
}

bool CPlayHarness::PassLogo(std::string* why)
{
    // The logo, then the film, which a key ends.
    CTitleScene* title = Director()->GetSceneSet()->GetTitleScene();
    if (!Until([&] { return !title->InLogoPhase(); }, 600))
        return Fail(why, "the title's logo never ends");
    if (title->IsMoviePlaying())
        Press(DIK_Z);
    if (title->IsMoviePlaying() || Scene() != SCENE_TITLE)
        return Fail(why, "the film does not end on a key");
    return true;
}

bool CPlayHarness::CloseAndEnd()
{
    if (g_GameApp != nullptr && !m_quit)
        PostMessageA(g_GameApp->GetAppWindow()->GetWindow(), WM_CLOSE, 0, 0);
    for (int f = 0; f < kCloseFrames && Frame(); ++f) {
    }
    const bool quit = m_quit;
    End();
    return quit;
}

void CPlayHarness::End()
{
    if (!m_booted)
        return;
    m_booted = false;
    ReleaseAll();
    delete g_GameApp;
    g_GameApp = nullptr;
    // The window's destruction posts one more quit, as on Windows; the next
    // game of this process must not find it.
    DispatchWaitingMessages();
    qplat::ClearMessageBoxSink();
    qplat::SetSoundOutput(qplat::SoundOutput::Device);
    qplat::SetD3D9Headless(false);
    if (m_options.windowInFront)
        ClearWindowInFrontForTesting();
    qplat::SetDesktopSizeForTesting(0, 0);
    qplat::ClearTestClock();
    if (m_hadHome)
        setenv("XDG_DATA_HOME", m_oldHome.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

bool CPlayHarness::ThreadsBack() const { return qentest::ThreadsBackTo(m_threadsBefore); }

void CPlayHarness::PullMix(FrameView& view, std::uint32_t ms)
{
    // The frame's share of the output, at the mixer's rate.
    m_mixCarry += static_cast<double>(qplat::kMixRate) * ms / 1000.0;
    const auto frames = static_cast<std::size_t>(m_mixCarry);
    m_mixCarry -= static_cast<double>(frames);
    const std::size_t at = m_mix.size();
    m_mix.resize(at + frames * 2);
    const std::size_t got = qplat::PullSoundSink(m_mix.data() + at, frames);
    m_mix.resize(at + got * 2);
    view.mixFrames = got;
}

bool CPlayHarness::Frame(std::uint32_t ms)
{
    if (g_GameApp == nullptr || m_quit)
        return false;
    IDirect3DDevice9* device = Device();
    if (device != nullptr)
        qplat::D3D9ResetStats(device);
    const std::uint64_t compilesBefore = DriverCompiles();
    const double cpuStart = ThreadCpuMs();
    const auto start = Clock::now();
    // The frame's time has passed: the loop's wait finds its period over.
    qplat::AdvanceTestClock(ms);
    if (!m_loop.Pass()) {
        m_quit = true;
        m_presented = false;
        return false;
    }
    m_presented = m_loop.Presented();
    FrameView view;
    view.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    view.cpuMilliseconds = ThreadCpuMs() - cpuStart;
    view.presented = m_presented;
    view.driverCompiles = DriverCompiles() - compilesBefore;
    view.index = m_frame++;
    view.scene = Scene();
    device = Device();
    if (device != nullptr)
        view.stats = qplat::D3D9GetStats(device);
    m_pixelsRead = false;
    // Music the frame started begins on its streaming thread; the mix waits
    // for it as a machine that keeps up, not for however long the thread
    // takes to be scheduled.
    const auto waitUntil = Clock::now() + std::chrono::seconds(kStreamStartSeconds);
    while (StreamStartsPending() > 0 && Clock::now() < waitUntil)
        std::this_thread::yield();
    if (!m_options.keepMix)
        m_mix.clear();
    const std::size_t mixAt = m_mix.size();
    PullMix(view, ms);
    view.mix = m_mix.data() + mixAt;
    m_frames.push_back(view);
    for (const auto& observer : m_observers)
        observer(view);
    m_frames.back().mix = nullptr; // the mix may move as it grows
    return true;
}

bool CPlayHarness::Until(const std::function<bool()>& done, int limit)
{
    for (int f = 0; f < limit; ++f) {
        if (done())
            return true;
        if (!Frame())
            return done();
    }
    return done();
}

bool CPlayHarness::At(int scene, int limit)
{
    return Until([&] { return Scene() == scene && !Director()->GetSkipFlag(); }, limit);
}

void CPlayHarness::Press(BYTE dik)
{
    qplat::ScriptKey(dik, true);
    Frame();
    Frame();
    qplat::ScriptKey(dik, false);
    Frame();
    Frame();
}

bool CPlayHarness::Choose(std::uint32_t titleItem)
{
    CTitleScene* title = Director()->GetSceneSet()->GetTitleScene();
    for (int i = 0; i < 8 && title->GetCursor() != titleItem; ++i)
        Press(DIK_DOWN);
    if (title->GetCursor() != titleItem)
        return false;
    Press(DIK_Z);
    return true;
}

void CPlayHarness::Hold(BYTE dik, bool down)
{
    const bool held = IsHeld(dik);
    if (down == held)
        return;
    qplat::ScriptKey(dik, down);
    if (down)
        m_held.push_back(dik);
    else
        m_held.erase(std::find(m_held.begin(), m_held.end(), dik));
}

bool CPlayHarness::IsHeld(BYTE dik) const { return std::find(m_held.begin(), m_held.end(), dik) != m_held.end(); }

void CPlayHarness::ReleaseAll()
{
    for (BYTE key : m_held)
        qplat::ScriptKey(key, false);
    m_held.clear();
}

const std::vector<D3DCOLOR>& CPlayHarness::Pixels()
{
    if (!m_pixelsRead) {
        // A frame the game skipped shows nothing new: no check may read it.
        if (!m_presented || !qplat::D3D9ReadBackBuffer(Device(), m_pixels, m_pixelsWidth, m_pixelsHeight))
            m_pixels.clear();
        m_pixelsRead = true;
    }
    return m_pixels;
}

bool CPlayHarness::WindowFrame(std::vector<D3DCOLOR>& pixels, UINT& width, UINT& height)
{
    // As Pixels(): nothing went on the window after a frame not drawn.
    if (!m_presented || !qplat::D3D9ReadWindowFrame(Device(), pixels, width, height)) {
        pixels.clear();
        width = height = 0;
        return false;
    }
    return true;
}

bool CPlayHarness::SaveFrame(const std::string& path)
{
    const std::vector<D3DCOLOR>& frame = Pixels();
    if (frame.empty())
        return false;
    const std::vector<BYTE> png =
        qimg::EncodePng(static_cast<UINT>(m_width), static_cast<UINT>(m_height), frame.data(), false);
    return qplat::WriteFileAtomically(path.c_str(), png.data(), png.size());
}

const std::vector<D3DCOLOR>& CPlayHarness::Redraw()
{
    // Nothing has run since the draw: the same frame once more.
    g_GameApp->Draw();
    UINT w = 0;
    UINT h = 0;
    if (!g_GameApp->PresentedLastDraw() || !qplat::D3D9ReadBackBuffer(Device(), m_redrawn, w, h))
        m_redrawn.clear();
    return m_redrawn;
}

int CPlayHarness::VisiblePixels(CActorModel* model, float logicX, float logicY, float logicHalfW, float logicHalfH)
{
    if (model == nullptr)
        return 0;
    const std::vector<D3DCOLOR> shown = Redraw();
    const Vec3 at = *model->GetPositionPtr();
    model->SetPositionV(&kOutOfSight);
    const std::vector<D3DCOLOR> hidden = Redraw();
    model->SetPositionV(&at);
    // The window shows the frame with the model again.
    Redraw();
    if (shown.size() != hidden.size() || shown.empty())
        return 0;
    const float sx = static_cast<float>(m_width) / 1024.0f;
    const float sy = static_cast<float>(m_height) / 768.0f;
    const int x0 = std::max(0, static_cast<int>((logicX - logicHalfW) * sx));
    const int x1 = std::min(m_width, static_cast<int>(std::ceil((logicX + logicHalfW) * sx)));
    const int y0 = std::max(0, static_cast<int>((logicY - logicHalfH) * sy));
    const int y1 = std::min(m_height, static_cast<int>(std::ceil((logicY + logicHalfH) * sy)));
    int changed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + x;
            if (ChannelDistance(shown[i], hidden[i]) > 8)
                ++changed;
        }
    return changed;
}

void CPlayHarness::Observe(std::function<void(const FrameView&)> observer)
{
    m_observers.push_back(std::move(observer));
}

Vec3 RacerOnScreen(CRacer& racer)
{
    if (racer.GetControlState() == RACER_ABSENT || racer.GetBody() == nullptr || racer.CCharacterBase::GetCamera() == nullptr)
        return Vec3();
    const Vec3 centre = racer.GetWorldCenter();
    Vec3 out;
    float depth = 0.0f;
    ProjectToLogicScreen(racer.CCharacterBase::GetCamera(), &centre, &out.x, &out.y, &depth);
    out.z = depth > 0.0f ? 1.0f : 0.0f;
    return out;
}

} // namespace playtest
