/*
 * Plays one stage's story, or an ending, from pictures loaded for that stage and then hands over
 * to the next scene. Init relies on Load for the camera, the sound list and the title atlas; it
 * picks the stage, fills m_pictures and resets m_state. From there Update moves m_state on, and
 * CollectDraws only reads it, turning it into a back-to-front list that Draw sends to the sprites
 * SpriteOf finds. LoadPictures and SpriteOf share one fixed order of m_pictures, so they must
 * change together. While m_loaded is false nothing is collected and Update goes straight to GoOn.
 */
#include "game/scenes/ArcadeStoryScene.h"

#include "engine/core/FrameTimer.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/DrawRect2D.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture.h"
#include "engine/input/InputManager.h"
#include "engine/io/FolderKeeper.h"
#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/GameMessages.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/SoundHandle.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/scenes/ArcadeStoryTables.h"
#include "game/scenes/MenuPictures.h"
#include "game/scenes/SceneLayout.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

using scenelayout::Rect;
using scenelayout::kAlignTopLeft;

constexpr float kScreenWidth = 1024.0f;
constexpr float kScreenHeight = 768.0f;
constexpr float kWipeEdgeWidth = 256.0f;

// Ending timeline, seconds on the ending clock.
constexpr float kDimStart = 4.0f;
constexpr float kRollStart = 5.0f;
// The roll stops after (82 - 5) * 50 = 3850 units. That leaves the logo's centre, laid out at
// 4248, at 398 and the last row, at 4568, at 718, so both stand still on the 768-high screen until
// the fade.
constexpr float kRollStop = 82.0f;
constexpr float kRollFadeStart = 85.0f;
constexpr float kRollEnd = 86.0f;
constexpr float kLastFull = 87.0f;
constexpr float kLastFadeStart = 91.0f;
constexpr float kRollSpeed = 50.0f; // layout units a second
constexpr float kDimAlpha = 128.0f;

// White with the alpha in the top byte, cut down rather than rounded: 0.5 gives 127, so
// 0x7FFFFFFF. The clamp comes before the cast because a negative float has no defined unsigned
// value.
std::uint32_t White(float alpha)
{
    return (static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24) | 0xFFFFFFu;
}

// 1 until `start`, then falling to 0 over a second.
float FadeOutFrom(float clock, float start) { return std::clamp(1.0f - (clock - start), 0.0f, 1.0f); }

} // namespace

// Works from the clock alone, so a jump in time cannot leave a fade half done. At 4.5 the dim is
// 0.5 and there is no roll; at 10 the dim is 1 and the scroll 250; at 85.5 the final picture and
// the roll are both at 0.5; at 86.5 only the last picture is left, at 0.5.
ArcadeEndingFades ArcadeEndingFadesAt(float endClock)
{
    const float c = endClock;
    ArcadeEndingFades f{};
    f.finalFactor = FadeOutFrom(c, kRollFadeStart);
    if (c >= kDimStart && c < kRollStart)
        f.dim = c - kDimStart;
    else if (c >= kRollStart && c < kRollEnd)
        f.dim = 1.0f;
    // Below 0 rather than 0, so that CollectEnding can tell "no roll" from a roll that has just
    // faded out.
    f.rollAlpha = -1.0f;
    if (c >= kRollStart && c < kRollEnd) {
        f.rollScroll = c < kRollStop ? (c - kRollStart) * kRollSpeed : (kRollStop - kRollStart) * kRollSpeed;
        f.rollAlpha = FadeOutFrom(c, kRollFadeStart);
    }
    // Rises from 86 to 87, holds, and falls from 91 to 92, which is kEndingLength, so the picture
    // is gone just as the scene leaves.
    if (c >= kRollEnd)
        f.lastAlpha = c < kLastFull ? c - kRollEnd : FadeOutFrom(c, kLastFadeStart);
    return f;
}

CArcadeStoryScene::~CArcadeStoryScene() { Release(); }

int CArcadeStoryScene::Load(void* /*unused*/, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds,
                            CCamera* camera)
{
    SetCurrentCamera(camera);
    m_sounds = sounds;
    // The old clone goes first, so a second Load does not leak it. With no title image the pointer
    // stays null, and the roll then runs without its logo.
    delete m_titleAtlas;
    m_titleAtlas = nullptr;
    if (CImageSprite* title = scenelayout::ListAt(images, kArcadeTitleAtlasImage))
        m_titleAtlas = title->Clone();
    return 1;
}

// Frees what belongs to one stage only; the music and the title atlas stay. The pointers are
// cleared too, so it can run twice in a row, as it does when Init fails and Release follows.
void CArcadeStoryScene::ReleasePictures()
{
    for (std::uint32_t i = 0; i < m_pictures.GetCount(); ++i)
        delete m_pictures.GetAt(i);
    m_pictures.Release();
    delete m_wipeEdge;
    m_wipeEdge = nullptr;
    m_loaded = false;
}

void CArcadeStoryScene::Release()
{
    ReleasePictures();
    delete m_stageBgm;
    m_stageBgm = nullptr;
    delete m_titleAtlas;
    m_titleAtlas = nullptr;
}

CImageSprite* CArcadeStoryScene::GetPicture(std::uint32_t i) const
{
    return i < m_pictures.GetCount() ? m_pictures.GetAt(i) : nullptr;
}

// The model is copied in first and the setup's character, level and control state are laid over
// it; the other way round the copy could overwrite them. An absent slot gets only its control
// state, and kArcadeNoCpuLevel leaves the level as it is. The course is stored even when there are
// no racers.
void CArcadeStoryScene::SetUpRacers(const ArcadeStageData& stage)
{
    m_course = stage.course;
    CRacer* racers = GetRacers();
    if (racers == nullptr)
        return;
    for (int i = 0; i < kArcadeSlots; ++i) {
        const ArcadeRacerSetup& setup = stage.racers[i];
        CRacer& racer = racers[i];
        if (setup.control != RACER_ABSENT) {
            if (const CRacer* model = scenelayout::ListAt(GetRacerModels(), setup.model))
                racer.CopyFrom(*model);
            racer.SetCharacter(setup.character);
            if (setup.cpuLevel != kArcadeNoCpuLevel)
                racer.SetCpuLevel(setup.cpuLevel);
        }
        racer.SetControlState(setup.control);
    }
}

// Fills m_pictures in the order SpriteOf counts on: the pages, the balloon atlas, then for endings
// the roll atlas, the final and the last picture. With 11 pages those four sit at 11, 12, 13 and
// 14. On a failure the pictures already added stay in the list, and the caller has to release
// them.
bool CArcadeStoryScene::LoadPictures(const ArcadeStageData& stage)
{
    CFolderKeeper keep;
    CqenPackFile pack;
    if (!keep.Valid() || !SetCurrentDirectoryA(kArcadeFolder) ||
        !pack.OpenKeyed(kArcadePackName, Crc32String(kArcadePackTag), kGameKeyByte)) {
        ShowGameError("Arcade\\Data.gpk", kCannotOpenText);
        return false;
    }
    CCamera* camera = GetCurrentCamera();
    const auto load = [&](const char* name) -> std::unique_ptr<CImageSprite> {
        auto sprite = std::make_unique<CImageSprite>();
        sprite->SetCamera(camera);
        if (name == nullptr || !sprite->LoadFromPack(&pack, name)) {
            ShowGameError(name, kLoadFailedText);
            return nullptr;
        }
        return sprite;
    };
    // The sprite stays with the unique_ptr until Add has succeeded, so a failed Add frees it.
    const auto append = [&](const char* name) {
        std::unique_ptr<CImageSprite> sprite = load(name);
        if (sprite == nullptr || m_pictures.Add(sprite.get()) == 0)
            return false;
        static_cast<void>(sprite.release()); // the list owns it now
        return true;
    };
    for (std::uint32_t page = 0; page < stage.pageCount; ++page)
        if (!append(ArcadePageName(m_stage, page).c_str()))
            return false;
    if (!append(stage.balloonAtlas))
        return false;
    // Kept out of the list: one more entry there would shift the indices of the ending pictures.
    std::unique_ptr<CImageSprite> edge = load(kArcadeWipeEdgePicture);
    if (edge == nullptr)
        return false;
    m_wipeEdge = edge.release();
    if (m_stage >= kArcadeFirstEnding &&
        (!append(kArcadeRollAtlas) || !append(ArcadeFinalPicture(m_stage)) || !append(kArcadeLastPicture)))
        return false;
    return true;
}

// The stage is settled before anything is loaded, since it decides the racers, the pictures and
// the music. m_loaded is set only once every picture is in, which is why the update and draw code
// may use m_stageData without a check after testing it.
int CArcadeStoryScene::Init(CRacer* racers)
{
    SetRacers(racers);
    int stage = GetArcadeStage();
    // Only a cleared race moves the stage on; after any other result the same story is set up
    // again. The race rule is the stage number, so the two are stepped together.
    if (GetArcadeResult() == ARCADE_CLEARED) {
        ++stage;
        SetArcadeStage(stage);
        SetRaceRule(stage);
    }
    const CSaveData* save = GetSaveData();
    const bool unlocked = save != nullptr && save->IsExtraUnlocked();
    // A single step serves two cases. The locked bonus stage is passed over into the first ending,
    // while a player who gets to the first ending by clearing the stage before it is moved on to
    // the second. The step is not repeated, so the first case does not run on into the second
    // ending.
    if (stage == kArcadeFirstEnding || (stage == kArcadeSkippedStage && !unlocked)) {
        ++stage;
        SetArcadeStage(stage);
    } else if (stage >= 0 && stage < kArcadeFirstEnding) {
        SetUpRacers(*FindArcadeStage(stage));
    }
    m_stage = stage;
    m_stageData = FindArcadeStage(stage);

    ReleasePictures();
    m_state = ArcadeStoryState{};
    if (m_stageData == nullptr)
        return 0;
    if (!LoadPictures(*m_stageData)) {
        // Half a story is no story: nothing is kept to draw from.
        ReleasePictures();
        return 0;
    }
    m_loaded = true;

    delete m_stageBgm;
    m_stageBgm = nullptr;
    if (const CSoundHandle* music = scenelayout::ListAt(m_sounds, m_stageData->music))
        m_stageBgm = music->Clone();
    PlayBgm(m_stageBgm, GetBgmLoopStart(m_stageData->music));
    return 1;
}

// The posted change is not carried out here, so further updates may still come in; `left` keeps
// them from posting it again. Setting the result back to running stops an old clear from stepping
// the stage a second time. An unknown stage has no data and goes to the title.
void CArcadeStoryScene::GoOn()
{
    if (m_state.left)
        return;
    m_state.left = true;
    const bool race = m_stageData != nullptr && m_stage < kArcadeFirstEnding;
    if (race)
        SetArcadeResult(ARCADE_RUNNING);
    if (g_EventQueue != nullptr)
        g_EventQueue->Post(EVENT_CHANGE_SCENE, race ? SCENE_ARCADE_RACE : SCENE_TITLE);
}

int CArcadeStoryScene::Update(CInputManager* input)
{
    if (!m_loaded)
        GoOn();
    else if (m_state.ending == 0)
        UpdateStory(input);
    else
        UpdateEnding(input);
    return 1;
}

// Each press does one thing: it shows the next balloon or, when the page has no more, turns the
// page. The wipe moves by a fixed step per update, not by time, and takes 26 updates (1024 / 40 =
// 25.6). Presses count during the wipe as well; balloons gained then appear when it ends.
void CArcadeStoryScene::UpdateStory(CInputManager* input)
{
    if (m_state.wipe < kWipeEnd)
        m_state.wipe = std::min(m_state.wipe + kWipeStep, kWipeEnd);
    // Past the last page only the scene change is left.
    if (m_state.left || m_state.page >= m_stageData->pageCount || input == nullptr ||
        input->WasPressed(0, kButtonConfirm) == 0)
        return;
    if (m_state.balloons < ArcadePageBalloonCount(*m_stageData, m_state.page)) {
        ++m_state.balloons;
        return;
    }
    ++m_state.page;
    m_state.wipe = 0.0f;
    m_state.balloons = 0;
    // The wipe shows the page turned and the new one; a page before those is
    // never drawn again, and its texels (4 MB once drawn) go.
    if (m_state.page >= 2)
        if (CImageSprite* passed = GetPicture(m_state.page - 2))
            passed->ReleaseTexture();
    if (m_state.page < m_stageData->pageCount)
        PlayMenuSe(scenelayout::ListAt(m_sounds, kSoundPage), 0);
    else if (m_stage < kArcadeFirstEnding)
        GoOn();
    else
        m_state.ending = 1;
}

// Three phases, one after the other: the last page fades out over a second, the final picture
// fades in over a second, then the clock runs. The min and max make each phase end on exactly 0 or
// 1, which the tests for the next one need. Holding confirm speeds up only the clock, to 11 times:
// 92 seconds pass in about 8.4.
void CArcadeStoryScene::UpdateEnding(CInputManager* input)
{
    const float dt = GetFrameSeconds();
    if (m_state.pageAlpha > 0.0f) {
        m_state.pageAlpha = std::max(m_state.pageAlpha - dt, 0.0f);
    } else if (m_state.endAlpha < 1.0f) {
        m_state.endAlpha = std::min(m_state.endAlpha + dt, 1.0f);
    } else {
        m_state.endClock += dt;
        if (input != nullptr && input->IsDown(0, kButtonConfirm) != 0)
            m_state.endClock += kHeldExtra * dt;
        if (m_state.endClock >= kEndingLength)
            GoOn();
    }
}

// Puts the page first so that its balloons lie on top. `width` cuts the source rectangle and does
// not squeeze the picture.
void CArcadeStoryScene::CollectPage(std::vector<ArcadeStoryDraw>& out, std::uint32_t page, std::uint32_t balloons,
                                    float width, float alpha) const
{
    out.push_back({STORY_LAYER_PAGE, static_cast<int>(page), Rect(0, 0, width, kScreenHeight), 0.0f, 0.0f, alpha});
    for (std::uint32_t i = 0; i < balloons; ++i) {
        const ArcadeBalloon* b = ArcadePageBalloon(*m_stageData, page, i);
        if (b == nullptr)
            break;
        // The balloon's place in the stage's whole table, not on its page; the pointer comes from
        // that same array, so the subtraction is valid.
        const int id = static_cast<int>(b - m_stageData->balloons);
        out.push_back({STORY_LAYER_BALLOON, id, b->source, b->x, b->y, alpha});
    }
}

// The order of the blocks is the order on the screen: the dim has to follow the final picture to
// darken it and come before the roll to leave the text bright.
void CArcadeStoryScene::CollectEnding(std::vector<ArcadeStoryDraw>& out) const
{
    const std::uint32_t last = m_stageData->pageCount - 1;
    if (m_state.pageAlpha > 0.0f)
        CollectPage(out, last, ArcadePageBalloonCount(*m_stageData, last), kScreenWidth, m_state.pageAlpha);
    const ArcadeEndingFades f = ArcadeEndingFadesAt(m_state.endClock);
    const FRect screen = Rect(0, 0, kScreenWidth, kScreenHeight);
    if (m_state.endAlpha * f.finalFactor > 0.0f)
        out.push_back({STORY_LAYER_FINAL, 0, screen, 0.0f, 0.0f, m_state.endAlpha * f.finalFactor});
    if (f.dim > 0.0f)
        out.push_back({STORY_LAYER_DIM, 0, {}, 0.0f, 0.0f, f.dim});
    if (f.rollAlpha >= 0.0f) {
        const float alpha = m_state.endAlpha * f.rollAlpha;
        for (int i = 0; i < kArcadeRollRowCount; ++i) {
            const ArcadeRollRow& row = kArcadeRollRows[i];
            ArcadeStoryDraw d{STORY_LAYER_ROLL, row.picture, {}, row.x, row.y - f.rollScroll, alpha};
            // The logo's row gives its centre, the other rows their top left corner, so half its
            // size is taken off. It comes from the title atlas and therefore has its own layer.
            if (row.picture == kArcadeLogoPicture) {
                d.layer = STORY_LAYER_LOGO;
                d.source = kArcadeLogoSource;
                d.x -= (d.source.right - d.source.left) * 0.5f;
                d.y -= (d.source.bottom - d.source.top) * 0.5f;
            } else {
                d.source = ArcadeRollPicture(row.picture);
            }
            // Rows off the screen cost a draw each and show nothing.
            if (d.y < kScreenHeight && d.y + (d.source.bottom - d.source.top) > 0.0f)
                out.push_back(d);
        }
    }
    if (f.lastAlpha > 0.0f)
        out.push_back({STORY_LAYER_LAST, 0, screen, 0.0f, 0.0f, f.lastAlpha});
}

void CArcadeStoryScene::CollectDraws(std::vector<ArcadeStoryDraw>& out) const
{
    out.clear();
    if (!m_loaded || m_stageData == nullptr || m_stageData->pageCount == 0)
        return;
    if (m_state.ending != 0) {
        CollectEnding(out);
        return;
    }
    const std::uint32_t count = m_stageData->pageCount;
    if (m_state.page >= count) {
        // The last page turned: the race is on its way.
        CollectPage(out, count - 1, ArcadePageBalloonCount(*m_stageData, count - 1), kScreenWidth, 1.0f);
    } else if (m_state.page == 0 || m_state.wipe >= kWipeEnd) {
        CollectPage(out, m_state.page, m_state.balloons, kScreenWidth, m_state.pageAlpha);
    } else {
        // During the wipe the old page lies whole underneath with all its balloons, and the new
        // one covers it from the left, still without any.
        CollectPage(out, m_state.page - 1, ArcadePageBalloonCount(*m_stageData, m_state.page - 1), kScreenWidth, 1.0f);
        out.push_back({STORY_LAYER_PAGE, static_cast<int>(m_state.page), Rect(0, 0, m_state.wipe, kScreenHeight), 0.0f, 0.0f,
                       1.0f});
        // Centred on the boundary to hide the hard cut: at a wipe of 40 the strip starts at -88
        // and ends at 168.
        out.push_back({STORY_LAYER_WIPE_EDGE, 0, Rect(0, 0, kWipeEdgeWidth, kScreenHeight),
                       m_state.wipe - kWipeEdgeWidth * 0.5f, 0.0f, 1.0f});
    }
}

// Null means there is nothing to draw, and Draw skips that entry. The page index is checked
// against the page count because a larger one would pick the balloon atlas or an ending picture.
CImageSprite* CArcadeStoryScene::SpriteOf(const ArcadeStoryDraw& draw) const
{
    const std::uint32_t pages = m_stageData != nullptr ? m_stageData->pageCount : 0;
    switch (draw.layer) {
    case STORY_LAYER_PAGE:
        return draw.index >= 0 && static_cast<std::uint32_t>(draw.index) < pages
                   ? GetPicture(static_cast<std::uint32_t>(draw.index))
                   : nullptr;
    case STORY_LAYER_BALLOON:
        return GetPicture(pages);
    case STORY_LAYER_WIPE_EDGE:
        return m_wipeEdge;
    case STORY_LAYER_ROLL:
        return GetPicture(pages + 1);
    case STORY_LAYER_FINAL:
        return GetPicture(pages + 2);
    case STORY_LAYER_LAST:
        return GetPicture(pages + 3);
    case STORY_LAYER_LOGO:
        return m_titleAtlas;
    case STORY_LAYER_DIM:
        break;
    }
    return nullptr;
}

// With the depth test off, the order of the list alone decides what covers what. A full dim is 128
// of 255, about half black.
int CArcadeStoryScene::Draw()
{
    std::vector<ArcadeStoryDraw> draws;
    CollectDraws(draws);
    if (draws.empty())
        return 1;
    if (CGraphicsDevice* device = GetGraphicsDevice())
        device->SetZEnable(FALSE);
    for (const ArcadeStoryDraw& d : draws) {
        if (d.layer == STORY_LAYER_DIM) {
            const float a = std::clamp(d.alpha, 0.0f, 1.0f) * kDimAlpha;
            DrawRect2D(nullptr, static_cast<std::uint32_t>(a) << 24);
        } else if (CImageSprite* sprite = SpriteOf(d)) {
            sprite->Draw(d.x, d.y, &d.source, White(d.alpha), 0, 0, kAlignTopLeft);
        }
    }
    return 1;
}
