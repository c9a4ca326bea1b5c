/*
 * Runs the title screen through up to three stages: a logo that fades in and out, an opening
 * movie, and the menu with a racer flying past. Load takes the pictures and prepares the movie,
 * and Init resets what belongs to one visit. Update and Draw both pick the stage in the same
 * order, movie, logo, then menu, from m_moviePlaying and m_logoPhase. A menu choice releases the
 * resources, sets up slots or game mode where needed, and posts the scene change for the event
 * queue.
 */
#include "game/scenes/TitleScene.h"

#include "engine/app/Application.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/DrawRect2D.h"
#include "engine/graphics/FontTexture.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture.h"
#include "engine/input/InputManager.h"
#include "engine/math/Random.h"
#include "engine/movie/Movie.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/scenes/SceneLayout.h"
#include "game/scenes/SceneSlots.h"
#include "platform/win32/Window.h"

#include <algorithm>
#include <cmath>

namespace {

using scenelayout::Rect;
using scenelayout::kWhite;
using scenelayout::kAlignTopLeft;
using scenelayout::PlayMenuSound;

constexpr std::uint32_t kGrey = 0xFF808080u;
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr int kAlignCentre = TEXALIGN_CENTER | TEXALIGN_MIDDLE;
constexpr UINT kMovieTextureSize = 1024;
// At this step the 40 units from -kFlyerEnd to kFlyerEnd take about 400 updates.
constexpr float kFlyerStep = 0.1f;
constexpr float kFlyerEnd = 20.0f;

// The order matches the item numbers, since DrawMenu uses the menu index to pick the picture and
// Choose switches on the same index.
constexpr FRect kItemPictures[CTitleScene::kItems] = {
    Rect(0, 560, 265, 600), Rect(0, 600, 175, 640), Rect(0, 640, 292, 680), Rect(0, 680, 145, 720),
    Rect(0, 720, 145, 760), Rect(0, 760, 175, 800), Rect(0, 800, 117, 840),
};
constexpr FRect kCursorMark = Rect(850, 0, 880, 40);
constexpr FRect kTitleLogo = Rect(0, 0, 850, 340);
constexpr FRect kMakerLogo = Rect(300, 560, 750, 800);
struct Strip {
    FRect source;
    float x, y;
};
constexpr Strip kStrips[3] = {
    {Rect(0, 340, 470, 440), 0, 340},
    {Rect(470, 340, 930, 440), 470, 340},
    {Rect(0, 440, 520, 560), 0, 440},
};

// The clamp keeps the alpha byte within 0 to 255 before the shift. An alpha of 0.5 gives 127.5,
// cut to 0x7F, so white becomes 0x7FFFFFFF.
std::uint32_t WithAlpha(std::uint32_t rgb, float alpha)
{
    const float a = std::clamp(alpha, 0.0f, 1.0f) * 255.0f;
    return (static_cast<std::uint32_t>(a) << 24) | (rgb & 0xFFFFFFu);
}

// Without save data the movie counts as switched off.
bool MovieSwitchedOff()
{
    const CSaveData* save = GetSaveData();
    return save == nullptr || save->GetConfig()->movieOff != 0;
}

CGameCamera* TitleCamera() { return g_GameCamera; }

} // namespace

CTitleScene::CTitleScene() = default;

CTitleScene::~CTitleScene() { Release(); }

// Releases first, so it can be called again on a loaded scene. A movie failure returns 0 but keeps
// the pictures, and m_movieReady stays false so that the logo leads on to the menu music.
int CTitleScene::Load(void* /*unused*/, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds, CCamera* camera)
{
    Release();
    if (!m_pictures.Load(images, kTitleBackImage, kTitleAtlasImage, sounds, kTitleBgmSound))
        return 0;
    SetCurrentCamera(camera);
    if (MovieSwitchedOff())
        return 1;
    m_movie = std::make_unique<CMovie>();
    if (m_movie->Open(kOpeningMoviePath) == 0) {
        m_movie.reset();
        return 0;
    }
    m_movieTexture = std::make_unique<CTexture>();
    // A dynamic texture is tried first and a managed one if that fails; loading gives up only when
    // both fail.
    if (m_movieTexture->Create(kMovieTextureSize, kMovieTextureSize, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8,
                               D3DPOOL_DEFAULT) == 0 &&
        m_movieTexture->Create(kMovieTextureSize, kMovieTextureSize, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED) == 0) {
        m_movieTexture.reset();
        m_movie.reset();
        return 0;
    }
    m_movieTexture->Clear();
    // Set last, when both the movie and its texture exist, so StartMovieOrMusic can use m_movie
    // after testing this flag alone.
    m_movieReady = true;
    return 1;
}

// Clearing m_moviePlaying along with the movie matters, because Update uses m_movie without a test
// while that flag is set. The menu cursor and the logo phase are left as they are.
int CTitleScene::Release()
{
    if (m_movie != nullptr)
        m_movie->Stop();
    m_movie.reset();
    m_movieTexture.reset();
    m_movieReady = false;
    m_moviePlaying = 0;
    m_pictures.Release();
    m_flyer.reset();
    return 1;
}

int CTitleScene::Init(CRacer* racers)
{
    // Back at the title every match is over. The director tears the
    // session down between frames, where no thread is inside it.
    bool inMatch = false;
    {
        // The lock covers just the look at the pointer and is let go before the event is posted.
        const qplat::CriticalSectionLock lock(g_NetLock);
        inMatch = g_Session != nullptr;
    }
    if (inMatch && g_EventQueue != nullptr)
        g_EventQueue->Post(EVENT_END_SESSION, 0);
    g_LocalPlayerIndex = 0;
    m_racerArray = racers;
    SetRacers(racers);
    m_pulse = 0.0f;
    m_scroll = 0.0f;
    m_logoAlpha = 0.0f;
    m_logoHold = 0.0f;
    m_flyerTimer = 0.0f;
    m_moviePlaying = 0;
    m_flyer.reset();
    // If the logo is still to be shown, the music waits: UpdateLogo starts the movie or the music
    // when the logo is gone.
    if (m_logoPhase == 0)
        StartMenuMusic();
    SetArcadeResult(ARCADE_RUNNING);
    if (CGameCamera* camera = TitleCamera()) {
        camera->SetPreset(8);
        camera->SetZoom(0.85f);
    }
    return 1;
}

void CTitleScene::StartMenuMusic()
{
    PlayBgm(m_pictures.music, 0.0f);
    PlayMenuVoice(GetSound(kFirstTitleVoice + static_cast<int>(RandomBelow(kRandomTitleVoices))));
}

void CTitleScene::StartMovieOrMusic()
{
    // A film that did not open, or will not play, leaves the road to the menu.
    if (m_movieReady && !MovieSwitchedOff() && m_movie->Play() != 0) {
        if (const CSaveData* save = GetSaveData())
            m_movie->SetVolume(save->GetConfig()->bgmVolume);
        m_moviePlaying = 1;
        return;
    }
    StartMenuMusic();
}

// Serves both a skipped and a finished movie. The movie object itself stays until Release.
void CTitleScene::StopMovie()
{
    if (m_movie != nullptr)
        m_movie->Stop();
    m_moviePlaying = 0;
    StartMenuMusic();
}

int CTitleScene::Update(CInputManager* input)
{
    // The button that skips the movie is used up here, so it does not also choose a menu item in
    // this update. The logo takes no input and cannot be skipped.
    if (m_moviePlaying != 0) {
        const bool skipped = input != nullptr && input->AnyButtonPressed(0) != 0;
        if (skipped || m_movie->GetPosition() >= m_movie->GetStopTime())
            StopMovie();
        return 1;
    }
    if (m_logoPhase != 0) {
        UpdateLogo();
        return 1;
    }
    UpdateMenu(input);
    return 1;
}

void CTitleScene::UpdateLogo()
{
    // The hold time also tells the two fades apart: it is 0 during the fade in and at its full
    // value during the fade out. Without that test, the first step of the fade out would bring the
    // alpha below 1 and start the fade in again.
    if (m_logoAlpha < 1.0f && m_logoHold <= 0.0f) {
        m_logoAlpha += kLogoStep;
        if (m_logoAlpha >= 1.0f) {
            m_logoAlpha = 1.0f;
            PlayMenuVoice(GetSound(kMakerVoice));
        }
    } else if (m_logoHold < kLogoHoldTime) {
        m_logoHold = std::min(m_logoHold + kLogoStep, kLogoHoldTime);
    } else if (m_logoAlpha > 0.0f) {
        m_logoAlpha -= kLogoStep;
        if (m_logoAlpha <= 0.0f) {
            m_logoAlpha = 0.0f;
            m_logoPhase = 0;
            StartMovieOrMusic();
        }
    }
}

// The pulse, the racer and the scrolling strips move on even without input.
void CTitleScene::UpdateMenu(CInputManager* input)
{
    scenelayout::TurnAngle(m_pulse, 5.0f);
    UpdateFlyer();
    m_scroll += 0.08f;
    if (input == nullptr)
        return;
    if (input->WasPressed(0, kButtonUp) != 0 || input->WasPressed(0, kButtonUpAlt) != 0) {
        PlayMenuSound(kSoundSelect);
        // Zero is tested before subtracting, so the cursor wraps to the last item. With the
        // alternative assets the online item, drawn grey, is stepped over in the direction of
        // travel.
        m_cursor = m_cursor == 0 ? kItems - 1 : m_cursor - 1;
        if (m_cursor == TITLE_ONLINE && g_AltAssets != 0)
            m_cursor = TITLE_LOCAL_VERSUS;
    } else if (input->WasPressed(0, kButtonDown) != 0 || input->WasPressed(0, kButtonDownAlt) != 0) {
        PlayMenuSound(kSoundSelect);
        m_cursor = m_cursor + 1 >= kItems ? 0 : m_cursor + 1;
        if (m_cursor == TITLE_ONLINE && g_AltAssets != 0)
            m_cursor = TITLE_CHALLENGE;
    }
    if (input->WasPressed(0, kButtonConfirm) == 0)
        return;
    PlayMenuSound(kSoundSet);
    // The music is stopped before Choose, whose Release lets go of the pictures and the music
    // pointer.
    if (m_pictures.music != nullptr)
        m_pictures.music->Stop();
    if (CGameCamera* camera = TitleCamera())
        camera->SetZoom(1.0f);
    Choose(m_cursor);
}

// The racer array is not among what Release clears, so the slots can still be set up after it.
void CTitleScene::Choose(std::uint32_t item)
{
    Release();
    const auto post = [](int scene) {
        if (g_EventQueue != nullptr)
            g_EventQueue->Post(EVENT_CHANGE_SCENE, scene);
    };
    switch (item) {
    case TITLE_ARCADE:
        SetGameMode(GAME_MODE_ARCADE);
        ResetGameGlobals();
        post(SCENE_ARCADE_STORY);
        break;
    case TITLE_LOCAL_VERSUS:
        // No slot table is needed for this set-up. Slot 0 is human even without joysticks, and
        // with 2 joysticks slots 0 and 1 are human and the other two are computers.
        SetupRacerSlots(m_racerArray, g_RacerModels, SLOT_SETUP_FOUR_SELECT, nullptr, 0,
                        g_App != nullptr && g_App->GetInputManager() != nullptr
                            ? g_App->GetInputManager()->GetJoystickCount()
                            : 0);
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        post(SCENE_CHAR_SELECT_FOUR);
        break;
    case TITLE_ONLINE:
        SetGameMode(GAME_MODE_ONLINE);
        post(SCENE_ROOM);
        break;
    case TITLE_CHALLENGE:
        // Init set the local index to 0, so slot 0 becomes the human racer and the others are
        // absent.
        SetupRacerSlots(m_racerArray, g_RacerModels, SLOT_SETUP_CHALLENGE_SELECT, nullptr, g_LocalPlayerIndex, 0);
        SetGameMode(GAME_MODE_CHALLENGE);
        post(SCENE_CHAR_SELECT_CHALLENGE);
        break;
    case TITLE_RECORDS:
        post(SCENE_RECORDS);
        break;
    case TITLE_OPTIONS:
        post(SCENE_OPTIONS);
        break;
    default:
        // The last item, which has no case of its own, ends the program.
        PostQuitMessage(0);
        break;
    }
}

void CTitleScene::UpdateFlyer()
{
    if (m_flyer == nullptr) {
        m_flyerTimer += kLogoStep;
        if (m_flyerTimer < 1.0f)
            return;
        // Cleared before the checks that can fail, so a failed attempt waits the full interval
        // instead of trying again at every update.
        m_flyerTimer = 0.0f;
        const CSaveData* save = GetSaveData();
        const bool sixth = save != nullptr && save->IsExtraUnlocked();
        std::uint32_t c = RandomBelow(sixth ? 6 : 5);
        // Character 1 flies as its races show it.
        if (c == 1)
            c = kRaceModelOfCharacter1;
        CList<CRacer*>* models = GetRacerModels();
        if (models == nullptr || c >= models->GetCount() || models->GetAt(c) == nullptr)
            return;
        auto flyer = std::make_unique<CRacer>();
        flyer->CPlayerStatus::SetCamera(TitleCamera());
        if (!flyer->CopyFrom(*models->GetAt(c)))
            return;
        flyer->SetControlState(RACER_HUMAN);
        flyer->SetBodyPosition(-kFlyerEnd, -1.0f, 0.0f);
        flyer->SetBodyRotation(0.0f, -90.0f, 0.0f);
        flyer->SetMotionState(0);
        // Stored only once fully set up; on an earlier return the local pointer frees the racer
        // and m_flyer stays null.
        m_flyer = std::move(flyer);
        return;
    }
    m_flyer->UpdateMotion();
    const float x = m_flyer->GetPosition().x + kFlyerStep;
    m_flyer->SetBodyPosition(x, -1.0f, 0.0f);
    // Dropping the racer restarts the timer for the next one.
    if (x >= kFlyerEnd)
        m_flyer.reset();
}

int CTitleScene::Draw()
{
    // After Release the pictures are null, so nothing is drawn between a menu choice and the scene
    // change.
    if (m_pictures.background == nullptr || m_pictures.atlas == nullptr)
        return 0;
    if (m_moviePlaying != 0) {
        DrawMovie();
        return 1;
    }
    if (CGraphicsDevice* device = GetGraphicsDevice())
        device->SetZEnable(FALSE);
    if (m_logoPhase != 0) {
        const std::uint32_t colour = WithAlpha(kWhite, m_logoAlpha);
        DrawRect2D(nullptr, colour);
        m_pictures.atlas->Draw(512.0f, 384.0f, &kMakerLogo, colour, 0, 0, kAlignCentre);
        return 1;
    }
    DrawMenu();
    return 1;
}

void CTitleScene::DrawMovie()
{
    const BYTE* frame = m_movie != nullptr ? m_movie->GetFrame() : nullptr;
    if (frame == nullptr || m_movieTexture == nullptr)
        return;
    // The frame may fill just part of the texture, so the source rectangle uses the video's size
    // rather than the texture's.
    const auto w = static_cast<UINT>(m_movie->GetVideoWidth());
    const auto h = static_cast<UINT>(m_movie->GetVideoHeight());
    m_movieTexture->UploadRGB24(w, h, frame);
    // The frame's rows are bottom-up: the source is turned over.
    const FRect source = Rect(0, static_cast<float>(h), static_cast<float>(w), 0);
    const FRect screen = Rect(0, 0, 1024.0f * g_ScreenScaleX, 768.0f * g_ScreenScaleY);
    m_movieTexture->DrawStretched(&screen, &source);
}

void CTitleScene::DrawMenu()
{
    const FRect screen = Rect(0, 0, 1024, 768);
    m_pictures.background->DrawStretchedAt(0.0f, 0.0f, &screen, kWhite);
    if (g_Font != nullptr) {
        const float s = std::max(g_ScreenScaleX, g_ScreenScaleY);
        g_Font->DrawOutlinedTopLeft(732.0f * s, 306.0f * s, kWhite, kBlack, static_cast<float>(g_Font->GetFontSize()),
                                    s, 1.0f, kVersionText);
    }
    m_pictures.atlas->Draw(90.0f, 20.0f, &kTitleLogo, kWhite, 0, 0, kAlignTopLeft);
    // The strips repeat every 1024 units. At a shift of 500 the second strip starts at -30, and a
    // second copy at 994 fills the right edge.
    const float shift = std::fmod(m_scroll, 1024.0f);
    for (const Strip& strip : kStrips) {
        const float x = strip.x - shift;
        m_pictures.atlas->Draw(x, strip.y, &strip.source, kWhite, 0, 0, kAlignTopLeft);
        if (x < 0.0f)
            m_pictures.atlas->Draw(x + 1024.0f, strip.y, &strip.source, kWhite, 0, 0, kAlignTopLeft);
    }
    const float beat = scenelayout::PulseScale(m_pulse);
    for (std::uint32_t i = 0; i < kItems; ++i) {
        const float y = 440.0f + 40.0f * static_cast<float>(i);
        const std::uint32_t colour = i == TITLE_ONLINE && g_AltAssets != 0 ? kGrey : kWhite;
        if (i == m_cursor) {
            m_pictures.atlas->Draw(370.0f - 35.0f, y, &kCursorMark, kWhite, 0, 0, kAlignTopLeft);
            // The scale belongs to the shared atlas sprite, so it is put back to 1 after each
            // item; otherwise the later draws would pulse as well.
            m_pictures.atlas->SetScale(beat, beat, 1.0f);
            m_pictures.atlas->Draw(370.0f, y, &kItemPictures[i], colour, 0, 1, kAlignTopLeft);
        } else {
            m_pictures.atlas->Draw(370.0f, y, &kItemPictures[i], colour, 0, 0, kAlignTopLeft);
        }
        m_pictures.atlas->SetScale(1.0f, 1.0f, 1.0f);
    }
    // The racer is a depth-tested model, so the depth test that Draw switched off for the flat
    // pictures is turned on again first.
    if (m_flyer != nullptr) {
        if (CGraphicsDevice* device = GetGraphicsDevice())
            device->SetZEnable(TRUE);
        m_flyer->Draw();
    }
}
