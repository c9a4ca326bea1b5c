#include "Screenshots.h"

#include "SceneRig.h"

#include "engine/core/FrameTimer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/input/InputManager.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/race/Racer.h"
#include "game/scenes/ArcadeStoryScene.h"
#include "game/scenes/ArcadeStoryTables.h"
#include "game/scenes/NameEntryScene.h"
#include "game/scenes/PauseMenu.h"
#include "game/scenes/ResultScene.h"
#include "game/scenes/TitleScene.h"
#include "game/scenes/VersusSetupScene.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dinput/InputScript.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/win32/Window.h"
#include "tools/imagelib/ImageWriter.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

namespace racerig {
namespace {

// The default keys of pad 0.
constexpr BYTE kUp = DIK_UP, kDown = DIK_DOWN, kConfirm = DIK_Z, kCancel = DIK_X;
// The key action of the barrier button (logical 25), which steps player 1's
// cursor over the slots; its key comes from the settings, as a player's does.
constexpr int kCursorAction = 25 - 8;

class Gallery {
public:
    Gallery(CSceneRig& rig, std::string folder) : m_rig(rig), m_folder(std::move(folder)) {}

    CSceneDirector* Director() const { return m_rig.Director(); }
    int Scene() const { return Director()->GetSceneIndex(); }
    bool Failed() const { return m_failed; }

    // One frame of the game's loop at 16 ms; drawn only when asked, so the
    // long waits for a race's end run fast.
    bool Frame(bool draw)
    {
        if (!DispatchWaitingMessages())
            return false;
        SetFrameTime(16);
        if (CInputManager* input = g_GameApp->GetInputManager())
            input->Update();
        Director()->Update();
        if (draw)
            g_GameApp->Draw();
        return true;
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame(i + 3 >= n);
    }
    bool Until(const std::function<bool()>& done, int limit)
    {
        for (int f = 0; f < limit; ++f) {
            if (done())
                return true;
            if (!Frame(f % 30 == 0))
                return done();
        }
        return done();
    }
    bool At(int scene, int limit = 3000)
    {
        const bool ok = Until([&] { return Scene() == scene && !Director()->GetSkipFlag(); }, limit);
        if (!ok)
            Miss("scene " + std::to_string(scene) + " not reached (at " + std::to_string(Scene()) + ")");
        return ok;
    }
    BYTE KeyOf(int action) const
    {
        CInputManager* input = g_GameApp->GetInputManager();
        const PadState* pad = input != nullptr ? input->GetPadState(0) : nullptr;
        return pad != nullptr ? static_cast<BYTE>(pad->keyMap[action]) : 0;
    }
    // A key down for two frames and up for two, as the window would get it.
    void Press(BYTE key)
    {
        qplat::ScriptFocus(true);
        qplat::ScriptKey(key, true);
        Frame(false);
        Frame(false);
        qplat::ScriptKey(key, false);
        Frame(false);
        Frame(false);
    }
    void Choose(std::uint32_t item)
    {
        CTitleScene* title = Director()->GetSceneSet()->GetTitleScene();
        for (int i = 0; i < 8 && title->GetCursor() != item; ++i)
            Press(kDown);
        Press(kConfirm);
    }
    void ChooseInMenu(CPauseMenu* menu, std::uint32_t item)
    {
        Until(
            [&] {
                if (!menu->IsOpen())
                    Press(kConfirm);
                return menu->IsOpen();
            },
            2000);
        for (int i = 0; i < 8 && menu->GetHighlighted() != item; ++i)
            Press(kDown);
        Press(kConfirm);
        if (menu->GetState() == PAUSE_CONFIRM)
            Press(kConfirm);
    }
    // Settles `frames` frames, draws, and writes the frame as <name>.png.
    void Shot(const char* name, const char* what, int frames = 40)
    {
        Frames(frames);
        Frame(true);
        std::vector<D3DCOLOR> pixels;
        UINT w = 0, h = 0;
        CGraphicsDevice* device = g_GameApp->GetGraphicsDevice();
        if (device == nullptr || !qplat::D3D9ReadBackBuffer(device->GetD3DDevice(), pixels, w, h)) {
            Miss(std::string(name) + ": the frame cannot be read back");
            return;
        }
        // The back buffer's alpha is not the picture's.
        for (D3DCOLOR& p : pixels)
            p |= 0xFF000000u;
        const std::string path = (std::filesystem::path(m_folder) / (std::string(name) + ".png")).string();
        if (!qimg::WriteImageFile(path.c_str(), qimg::EncodePng(w, h, pixels.data(), false))) {
            Miss("cannot write " + path);
            return;
        }
        std::printf("%s.png  %s\n", name, what);
        std::fflush(stdout);
    }
    void Miss(const std::string& why)
    {
        std::fprintf(stderr, "screenshots: %s\n", why.c_str());
        m_failed = true;
    }

private:
    CSceneRig& m_rig;
    std::string m_folder;
    bool m_failed = false;
};

} // namespace

int TakeScreenshots(const RigOptions& options, const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "screenshots: cannot make %s\n", folder.c_str());
        return 1;
    }
    RigOptions drawn = options;
    drawn.headless = false;
    CSceneRig rig;
    std::string why;
    if (!rig.Boot(drawn, &why)) {
        std::fprintf(stderr, "screenshots: %s\n", why.c_str());
        return 1;
    }
    Gallery g(rig, folder);
    CSceneSet* set = g.Director()->GetSceneSet();
    CTitleScene* title = set->GetTitleScene();

    // The maker logo, the film, the menu.
    // The boot may reach the title well into the logo's fade: taken once it is whole.
    g.Until([&] { return !title->InLogoPhase() || title->GetLogoAlpha() >= 1.0f; }, 300);
    g.Shot("logo", "the maker logo on white", 1);
    g.Until([&] { return !title->InLogoPhase(); }, 600);
    if (title->IsMoviePlaying()) {
        // The film keeps the wall clock: frames run until it is 2.4 s in, the logo arriving.
        const auto start = std::chrono::steady_clock::now();
        while (title->IsMoviePlaying() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2400)) {
            g.Frame(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        g.Shot("film", "the opening film: the logo arriving over the forest", 1);
        g.Press(kConfirm);
    }
    g.Shot("title", "the title: logo, drifting bands, the seven menu words, the cursor", 120);

    g.Choose(TITLE_OPTIONS);
    if (g.At(SCENE_OPTIONS))
        g.Shot("options", "the options: eight rows, sliders and choices");
    g.Press(kCancel);
    g.At(SCENE_TITLE);

    g.Choose(TITLE_RECORDS);
    if (g.At(SCENE_RECORDS))
        g.Shot("records", "the records: the stage records board", 200);
    g.Press(kCancel);
    g.At(SCENE_TITLE);

    // Challenge: its one-player select, a run to its end, the name entry.
    // The unpiloted run scores next to nothing, below every default record:
    // the gallery's own save (a temporary folder) clears the table's lower
    // half so that the run takes a place and the name entry shows its grid.
    RecordBlock* record = g.Director()->GetSaveData()->GetRecord();
    for (int r = kNameRanks / 2; r < kNameRanks; ++r)
        record->local[r].score = 0;
    g.Choose(TITLE_CHALLENGE);
    if (g.At(SCENE_CHAR_SELECT_CHALLENGE))
        g.Shot("select_one", "the one-player character select (challenge)");
    g.Press(kConfirm);
    g.Press(kConfirm);
    if (g.At(SCENE_CHALLENGE_RACE))
        g.Shot("challenge", "a challenge run under way", 60);
    if (g.At(SCENE_NAME_ENTRY, 40000)) {
        g.Press(kConfirm);
        g.Press(DIK_RIGHT);
        g.Press(kConfirm);
        g.Press(DIK_RIGHT);
        g.Press(kConfirm);
        g.Shot("name_entry", "the name entry after the challenge run: the grid, three letters typed", 150);
    }
    CNameEntryScene* entry = set->GetNameEntryScene();
    bool asked = false;
    g.Until(
        [&] {
            if (entry->GetMenu()->IsOpen())
                return true;
            if (entry->GetUploadState() == UPLOAD_ASKING && !asked) {
                asked = true;
                g.Shot("upload", "the name entry's upload question: YES chosen and lit, NO plain", 30);
            }
            if (entry->GetUploadState() == UPLOAD_ASKING && entry->GetUploadChoice() == UPLOAD_CHOICE_YES)
                g.Press(DIK_RIGHT);
            g.Press(kConfirm);
            return entry->GetMenu()->IsOpen();
        },
        400);
    g.ChooseInMenu(entry->GetMenu(), PAUSE_ITEM_TITLE);
    g.At(SCENE_TITLE);

    // Local versus: the four-player select, the setup, a race with three
    // computers, its pause and its result.
    g.Choose(TITLE_LOCAL_VERSUS);
    if (g.At(SCENE_CHAR_SELECT_FOUR)) {
        // Player 1 takes the next character, then steps the cursor (the
        // barrier key) over each computer's slot and picks one further on
        // for it, so that the race shows four different racers.
        const BYTE cursorStep = g.KeyOf(kCursorAction);
        for (int slot = 0; slot < 4; ++slot) {
            for (int step = 0; step <= slot; ++step)
                g.Press(DIK_RIGHT);
            g.Press(cursorStep);
        }
        g.Shot("select_four",
               "the four-player character select: player 1 on Torva, the computers on Fross, Velsa and Miren");
    }
    g.Press(kConfirm);
    g.Press(kConfirm);
    if (g.At(SCENE_VERSUS_SETUP))
        g.Shot("versus_setup", "the versus setup with its preview", 90);
    g.Press(kUp);
    g.Press(kConfirm);
    if (g.At(SCENE_LOCAL_RACE)) {
        g.Until([] { return GetRacePhase() == RACE_PHASE_RACING; }, 3000);
        g.Shot("race", "a local versus race mid-way, four racers", 900);
        CPauseMenu* pause = set->GetPauseMenu();
        pause->Open(0);
        g.Shot("pause", "the race paused: the dimmed race and the pause menu", 30);
        pause->Close(0);
    }
    if (g.At(SCENE_RESULT, 40000))
        g.Shot("result", "the result board of the versus race", 400);
    CPauseMenu* resultMenu = set->GetResultScene()->GetMenu();
    g.Until(
        [&] {
            if (!resultMenu->IsOpen())
                g.Press(kConfirm);
            return resultMenu->IsOpen();
        },
        2000);
    g.Shot("result_menu", "the result board with its menu open: each item on its plate", 20);
    g.ChooseInMenu(resultMenu, PAUSE_ITEM_VERSUS_SETUP);

    // The indoor stages, each chosen on the setup's stage row and raced for
    // a few seconds, then back to the setup by the pause menu.
    static constexpr struct {
        int stage;
        const char* name;
        const char* what;
    } kIndoor[] = {
        {1, "stage_library", "stage 1, the large library: shelves and tall windows, desks, beams, ghosts"},
        {2, "stage_passage", "stage 2, the passage: sandstone, arched niches and torches, pillars, the vault"},
        {3, "stage_house", "stage 3, the house: wallpaper, windows onto the sky, floorboards and a rug, clocks"},
        {4, "stage_stairs", "stage 4, the stairs: a stairwell at dusk, flights, banisters and newel posts"},
    };
    CVersusSetupScene* setup = set->GetVersusSetupScene();
    for (const auto& indoor : kIndoor) {
        if (!g.At(SCENE_VERSUS_SETUP))
            break;
        g.Press(DIK_DOWN); // the stage row (the player's own slot has no computer level)
        for (int i = 0; i < 8 && setup->GetStage() != indoor.stage; ++i) {
            g.Press(DIK_RIGHT);
            g.Frames(90); // the preview window closes and opens on the new stage
        }
        g.Press(kUp); // the start row is above the first
        g.Press(kUp);
        g.Press(kConfirm);
        if (!g.At(SCENE_LOCAL_RACE)) {
            g.Miss(std::string(indoor.name) + ": the race never started");
            break;
        }
        g.Until([] { return GetRacePhase() == RACE_PHASE_RACING; }, 3000);
        g.Shot(indoor.name, indoor.what, 600);
        g.Press(DIK_RETURN); // the pause
        g.ChooseInMenu(set->GetPauseMenu(), PAUSE_ITEM_VERSUS_SETUP);
    }
    g.Director()->ChangeScene(SCENE_TITLE);
    g.At(SCENE_TITLE);

    // Arcade: the first story page.
    g.Choose(TITLE_ARCADE);
    if (g.At(SCENE_ARCADE_STORY)) {
        g.Shot("story", "the arcade story's opening page", 200);
        g.Press(kConfirm);
        g.Shot("story_page", "the story's first comic page: three illustrated panels", 200);
        for (int i = 0; i < 400 && g.Scene() == SCENE_ARCADE_STORY; ++i)
            g.Press(kConfirm);
    }
    if (g.At(SCENE_ARCADE_RACE)) {
        g.Until([] { return GetRacePhase() == RACE_PHASE_RACING; }, 3000);
        g.Shot("arcade", "arcade stage 1 under way: its HUD", 120);
        // Hands off the keys the racer sinks until it is touched or falls
        // out, which fails the stage: the cue of it, then GAME OVER.
        CRacer* me = g.Director()->GetRacer(g_LocalPlayerIndex);
        const auto hit = [me] { return me->GetAction() == ACTION_TOUCHED || me->GetAction() == ACTION_OUT; };
        if (g.Until(hit, 3000)) {
            g.Shot("knock_out", "arcade stage 1: the racer touched or fallen out, the flash and sparks of it", 16);
        } else {
            g.Miss("knock_out: the racer was never touched nor knocked out");
            SetArcadeResult(ARCADE_FAILED);
        }
        CPauseMenu* more = set->GetArcadeRaceScene()->GetContinueMenu();
        g.Until([&] { return more->IsOpen(); }, 600);
        g.Shot("game_over", "the arcade stage failed: the GAME OVER banner under the continue menu", 90);
        // The short ending, as after the fifth race cleared with the sixth
        // character locked: the story takes its stage on from the clear.
        SetArcadeStage(kArcadeFirstEnding - 2);
        SetArcadeResult(ARCADE_CLEARED);
        g.Director()->ChangeScene(SCENE_ARCADE_STORY);
        CArcadeStoryScene* story = set->GetArcadeStoryScene();
        if (g.At(SCENE_ARCADE_STORY) && story->GetStage() == kArcadeFirstEnding) {
            g.Press(kConfirm);
            g.Shot("ending", "the short ending's first page with its balloon", 30);
            for (int i = 0; i < 200 && !story->IsEnding(); ++i)
                g.Press(kConfirm);
            // Confirm held runs the ending's clock eleven times as fast.
            qplat::ScriptKey(kConfirm, true);
            g.Until([&] { return story->GetEndClock() >= 30.0f; }, 3000);
            qplat::ScriptKey(kConfirm, false);
            g.Shot("staff_roll", "the ending's staff roll over its dimmed final picture", 1);
        } else {
            g.Miss("ending: the short ending's story not reached");
        }
    }
    g.Director()->ChangeScene(SCENE_TITLE);
    g.At(SCENE_TITLE);

    // Online: the room.
    g.Choose(TITLE_ONLINE);
    if (g.At(SCENE_ROOM))
        g.Shot("room", "the online room", 60);
    rig.Close();
    return g.Failed() ? 1 : 0;
}

} // namespace racerig
