/*
 * Runs one menu page over the live configuration block, so an edit lands there at once and only
 * the way out decides whether it stays. Load and Init must both run before Update, because Init
 * takes the copy that Cancel writes back and that Save compares against to see whether the display
 * changed. Update moves the row first, then hands a fresh press to StepRow and a held direction to
 * HoldRow, both acting on the row just chosen. Save and Cancel stop the music and end in Leave,
 * which posts the title scene.
 */
#include "game/scenes/OptionsScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture.h"
#include "engine/input/InputManager.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/SoundHandle.h"
#include "game/race/GameCamera.h"
#include "game/save/SaveFormat.h"
#include "game/scenes/SceneLayout.h"

#include <cmath>

namespace {

using scenelayout::Rect;
using scenelayout::kWhite;
using scenelayout::kAlignTopLeft;
using scenelayout::PlayMenuSound;
using scenelayout::PressedEither;

constexpr std::int32_t kVolumeTap = 10;
constexpr std::int32_t kVolumeSlow = 10;
constexpr std::int32_t kVolumeFast = 50;
constexpr float kRowLabelY[COptionsScene::kRows] = {100, 185, 265, 340, 425, 505, 585, 660};

// A null result also tells StepRow and HoldRow that the row is not a volume. Draw uses the result
// unchecked, which holds because it asks only for rows 0 to 2.
std::int32_t* VolumeOfRow(ConfigBlock& c, std::uint32_t row)
{
    switch (row) {
    case OPTIONS_BGM_VOLUME:
        return &c.bgmVolume;
    case OPTIONS_SE_VOLUME:
        return &c.seVolume;
    case OPTIONS_VOICE_VOLUME:
        return &c.voiceVolume;
    default:
        return nullptr;
    }
}

// Clamps instead of refusing the step, so a step of 50 taken 20 short of the limit still lands on
// the limit.
void AddVolume(std::int32_t* volume, std::int32_t step)
{
    const std::int32_t v = *volume + step;
    *volume = v < kMinVolume ? kMinVolume : (v > kMaxVolume ? kMaxVolume : v);
}

bool HeldEither(CInputManager* input, int first, int second)
{
    return input->IsDown(0, first) != 0 || input->IsDown(0, second) != 0;
}

} // namespace

COptionsScene::~COptionsScene() { Release(); }

int COptionsScene::Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds,
                        CCamera* camera)
{
    // On failure nothing else is touched: the device is not stored and the current camera stays as
    // it was.
    if (!m_pictures.Load(images, kSelectBackImage, kOptionsAtlasImage, sounds, kMenuBgmSound))
        return 0;
    m_device = device;
    SetCurrentCamera(camera);
    return 1;
}

void COptionsScene::Release() { m_pictures.Release(); }

int COptionsScene::Init()
{
    m_row = 0;
    m_holdFrames = 0;
    m_pulse = 0.0f;
    // Taken before any row can edit the block. Cancel writes this copy over the live settings, so
    // skipping Init would make it restore a stale or blank block.
    if (CSaveData* save = GetSaveData()) {
        m_savedBlock = *save->GetConfig();
        m_savedLists = save->CopyAddressLists();
    }
    PlayBgm(m_pictures.music, GetBgmLoopStart(kMenuBgmSound));
    return 1;
}

// Applies one press, with direction -1 or 1. The two-way rows are set by direction, not toggled:
// right stores 1 and left stores 0, so pressing the same way twice changes nothing.
void COptionsScene::StepRow(std::uint32_t row, int direction)
{
    CSaveData* save = GetSaveData();
    if (save == nullptr)
        return;
    ConfigBlock& c = *save->GetConfig();
    if (std::int32_t* volume = VolumeOfRow(c, row)) {
        AddVolume(volume, direction * kVolumeTap);
        return;
    }
    switch (row) {
    case OPTIONS_VOICES:
        c.voicesOff = direction > 0 ? 1u : 0u;
        break;
    case OPTIONS_SCREEN_SIZE: {
        // Range-checked as an int before the narrowing cast. The ends do not wrap: right on size 3
        // leaves it at 3.
        const int size = c.screenSize + direction;
        if (size >= 0 && size <= 3)
            c.screenSize = static_cast<std::int8_t>(size);
        break;
    }
    case OPTIONS_WINDOW:
        c.windowed = direction > 0 ? 1u : 0u;
        break;
    default:
        break;
    }
}

// Runs once a frame while a direction is down. The count goes up before it is compared, so held
// frames 1 to 59 step by 10 and frame 60 onward by 50. It also counts on rows without a volume,
// where nothing is stepped.
void COptionsScene::HoldRow(std::uint32_t row, int direction)
{
    ++m_holdFrames;
    CSaveData* save = GetSaveData();
    if (save == nullptr)
        return;
    if (std::int32_t* volume = VolumeOfRow(*save->GetConfig(), row))
        AddVolume(volume, direction * (m_holdFrames < kFastHoldFrames ? kVolumeSlow : kVolumeFast));
}

int COptionsScene::Update(CInputManager* input)
{
    if (input == nullptr)
        return 1;
    if (PressedEither(input, 0, kButtonUp, kButtonUpAlt)) {
        PlayMenuSound(kSoundSelect);
        // Row 0 wraps to (0 + 8 - 1) % 8 = 7.
        m_row = (m_row + kRows - 1) % kRows;
        m_holdFrames = 0;
    } else if (PressedEither(input, 0, kButtonDown, kButtonDownAlt)) {
        PlayMenuSound(kSoundSelect);
        m_row = (m_row + 1) % kRows;
        m_holdFrames = 0;
    }
    if (PressedEither(input, 0, kButtonLeft, kButtonLeftAlt)) {
        PlayMenuSound(kSoundSelect);
        // Releasing the button does not clear the count, so each new press does. Otherwise a
        // second hold could begin at the fast step.
        m_holdFrames = 0;
        StepRow(m_row, -1);
    } else if (PressedEither(input, 0, kButtonRight, kButtonRightAlt)) {
        PlayMenuSound(kSoundSelect);
        m_holdFrames = 0;
        StepRow(m_row, 1);
    }
    if (HeldEither(input, kButtonLeft, kButtonLeftAlt))
        HoldRow(m_row, -1);
    else if (HeldEither(input, kButtonRight, kButtonRightAlt))
        HoldRow(m_row, 1);
    if (input->WasPressed(0, kButtonConfirm) != 0) {
        if (m_row == OPTIONS_DEFAULTS) {
            PlayMenuSound(kSoundSet);
            if (CSaveData* save = GetSaveData())
                save->SetConfigDefaults();
        } else if (m_row == OPTIONS_SAVE) {
            PlayMenuSound(kSoundSet);
            Save();
            return 1;
        }
    } else if (input->WasPressed(0, kButtonCancel) != 0) {
        PlayMenuSound(kSoundCancel);
        Cancel();
        return 1;
    }
    scenelayout::TurnAngle(m_pulse, 5.0f);
    return 1;
}

void COptionsScene::Save()
{
    CSaveData* save = GetSaveData();
    if (save != nullptr) {
        // A failed write has already said so; the game goes on with the
        // settings it has.
        save->WriteConfig();
    }
    if (m_pictures.music != nullptr)
        m_pictures.music->Stop();
    if (save != nullptr) {
        const ConfigBlock& c = *save->GetConfig();
        // windowed is compared as on or off, so two different nonzero values are no change. When
        // the mode does change, the screen scale and the game camera's viewport must follow the
        // new size too, or they would keep describing the old one.
        if ((c.windowed != 0) != (m_savedBlock.windowed != 0) || c.screenSize != m_savedBlock.screenSize) {
            int width = 0;
            int height = 0;
            ScreenSizeOfIndex(c.screenSize, &width, &height);
            if (m_device != nullptr)
                m_device->ChangeDisplayMode(c.windowed != 0 ? 1 : 0, width, height);
            SetScreenScale(width, height);
            if (g_GameCamera != nullptr) {
                g_GameCamera->SetViewport(0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
                g_GameCamera->Apply();
            }
        }
    }
    Leave();
}

// The display needs no undoing: a new size or window setting lives only in the block until Save
// applies it.
void COptionsScene::Cancel()
{
    if (m_pictures.music != nullptr)
        m_pictures.music->Stop();
    if (CSaveData* save = GetSaveData()) {
        *save->GetConfig() = m_savedBlock;
        save->RestoreAddressLists(m_savedLists);
    }
    Leave();
}

void COptionsScene::Leave()
{
    if (g_EventQueue != nullptr)
        g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_TITLE);
}

int COptionsScene::Draw()
{
    if (m_pictures.background == nullptr || m_pictures.atlas == nullptr)
        return 1;
    // With the depth test off, pictures cover one another in call order, so the background has to
    // come first.
    if (m_device != nullptr)
        m_device->SetZEnable(FALSE);
    const FRect screen = Rect(0, 0, 1024, 768);
    m_pictures.background->DrawStretchedAt(0.0f, 0.0f, &screen, kWhite);
    const auto draw = [this](float x, float y, const FRect& source) {
        m_pictures.atlas->Draw(x, y, &source, kWhite, 0, 0, kAlignTopLeft);
    };
    draw(0, 25, Rect(0, 600, 1024, 655));
    draw(345, 25, Rect(500, 420, 830, 470));
    const float bob = scenelayout::PulseBob(m_pulse);
    for (std::uint32_t i = 0; i < kRows; ++i) {
        const float top = 70.0f * static_cast<float>(i);
        // The atlas holds each label twice, 70 high per row: the left column for the current row,
        // the next one for the rest. Only the current row bobs.
        if (i == m_row)
            draw(40, kRowLabelY[i] + bob, Rect(0, top, 250, top + 70));
        else
            draw(40, kRowLabelY[i], Rect(250, top, 500, top + 70));
    }
    const CSaveData* save = GetSaveData();
    // Without save data the labels remain and only the values are left out.
    if (save == nullptr)
        return 1;
    // A copy, because VolumeOfRow takes a non-const block and save is const here.
    ConfigBlock c = *save->GetConfig();
    for (std::uint32_t i = 0; i < 3; ++i) {
        const float x = 350.0f;
        const float y = 110.0f + 80.0f * static_cast<float>(i);
        const float v = static_cast<float>(*VolumeOfRow(c, i));
        draw(x, y + 5, Rect(500, 470, 570, 510));
        draw(x + 595, y + 5, Rect(500, 510, 570, 550));
        draw(x + 70, y + 15, Rect(0, 560, 520, 580));
        // Volume 0 puts the marker at the right end of its travel and -3000 at the left. For -1500
        // the shift is 495 * 0.5 = 247.5, so x is 350 + 70 + 247.5 = 667.5.
        draw(x + 70 + 495.0f * (1.0f - std::fabs(v) / 3000.0f), y + 5, Rect(640, 470, 670, 510));
    }
    // The option whose index k matches the value comes from the column at 500, the other from the
    // one at 750. Any nonzero value counts as 1.
    const auto onOff = [&](float firstX, float secondX, float y, std::uint32_t value) {
        for (std::uint32_t k = 0; k < 2; ++k) {
            const float top = 70.0f * static_cast<float>(k);
            const bool selected = (value != 0 ? 1u : 0u) == k;
            draw(k == 0 ? firstX : secondX, y, selected ? Rect(500, top, 750, top + 70) : Rect(750, top, 1000, top + 70));
        }
    };
    onOff(365, 555, 340, c.voicesOff);
    constexpr float kSizeX[4] = {365, 515, 670, 842};
    for (int k = 0; k < 4; ++k) {
        // The two on/off pictures take up 0 to 140 in the atlas, so size 0 starts at 140 and size
        // 1 at 210.
        const float top = 140.0f + 70.0f * static_cast<float>(k);
        const bool selected = c.screenSize == k;
        draw(kSizeX[k], 420, selected ? Rect(500, top, 750, top + 70) : Rect(750, top, 1000, top + 70));
    }
    onOff(365, 555, 505, c.windowed);
    return 1;
}
