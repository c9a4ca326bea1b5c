/*
 * Counts up the racers' match figures category by category, awards bonuses, settles who won and
 * stores the local player's result, while drawing it all in four columns. Load has to clone the
 * pictures and Init has to take the racers before Update and Draw have anything to show. Update
 * drives everything through timers and m_category: CountUpStep fills m_shown, ApplyCategoryBonus
 * turns it into m_bonus, and after the total DecidePoses sets the motions, which the captions, the
 * voice and Commit read back. Draw advances no timer. The slot flags are shared with other threads
 * and are accessed under g_NetLock.
 */
#include "game/scenes/ResultScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/DrawRect2D.h"
#include "engine/graphics/FontTexture.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture.h"
#include "engine/input/InputManager.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/base/ScreenHelpers.h"
#include "game/base/SoundHandle.h"
#include "game/online/PeerProtocol.h"
#include "game/race/ActorModel.h"
#include "game/race/CourseController.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/scenes/SceneLayout.h"
#include "game/scenes/SceneSlots.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace scenelayout;

constexpr std::uint32_t kBlack = 0xFF000000u;
// An index for GetSound, not a number of sounds; CountUpStep plays it for each present racer on
// each step.
constexpr int kSoundCount = 23;
constexpr int kSoundFanfare = 24;
constexpr int kResultBgm = 14;
constexpr int kCameraPresetSelect = 6;
// Panels are 200 wide and start at x = 190, so a step of 210 leaves gaps of 10 and the fourth
// panel ends at 1020, inside the 1024 wide layout.
constexpr float kColumnStep = 210.0f;
constexpr float kModelDepth = 4.5f;

// Ten equally wide digit pictures laid side by side in the atlas, indexed by the digit itself. In
// kRowDigits the digit 3 spans x from 600 to 620.
struct Digits {
    FRect rects[10];
    constexpr Digits(float left, float top, float width, float height) : rects()
    {
        for (int d = 0; d < 10; ++d)
            rects[d] = Rect(left + width * d, top, left + width * (d + 1), top + height);
    }
};
constexpr Digits kRowDigits(540, 0, 20, 40);
constexpr Digits kTotalDigits(540, 40, 20, 60);
constexpr Digits kPlusDigits(230, 290, 30, 50);
constexpr Digits kMinusDigits(230, 340, 30, 50);
constexpr FRect kPlus = Rect(200, 290, 230, 340);
constexpr FRect kMinus = Rect(200, 340, 230, 390);
constexpr FRect kUnitScore = Rect(580, 100, 620, 140);
constexpr FRect kUnitCount = Rect(540, 100, 580, 140);
constexpr FRect kUnitTotal = Rect(620, 100, 660, 140);
constexpr FRect kNegativeMark = Rect(740, 0, 870, 130);
constexpr FRect kWinCaption = Rect(530, 290, 770, 440);
constexpr FRect kLoseCaption = Rect(770, 290, 1010, 440);
constexpr FRect kDrawCaption = Rect(202, 390, 440, 490);
constexpr FRect kPanel = Rect(0, 0, 200, 742);
constexpr FRect kComputerTag = Rect(820, 140, 1000, 210);
constexpr FRect kNameBox = Rect(400, 770, 594, 810);
constexpr FRect kRowLine = Rect(0, 743, 1024, 751);
constexpr FRect kRowLineTotal = Rect(0, 751, 1024, 761);
constexpr FRect kTotalLabel = Rect(370, 200, 570, 290);
constexpr FRect kOrnament1 = Rect(200, 0, 360, 140);
constexpr FRect kOrnament2 = Rect(200, 140, 360, 280);
constexpr FRect kTurningOrnament = Rect(540, 140, 600, 200);
constexpr FRect kScreen = Rect(0, 0, 1024, 768);
// The first five values must match the label tops in DrawCategoryRows, 376 + 60 * k; the total
// sits apart at 680 because its digits are taller.
constexpr float kRowY[kResultCategories] = {376, 436, 496, 556, 616, 680};

// The tags form two columns and two rows in the atlas. Slot 3 gives column 1 and row 1, so its
// rectangle starts at (710, 215).
FRect PlayerTag(int slot)
{
    const float left = 600.0f + 110.0f * static_cast<float>(slot % 2);
    const int row = slot / 2;
    const float top = 140.0f + 75.0f * static_cast<float>(row);
    return Rect(left, top, left + 110.0f, top + 75.0f);
}

FRect CategoryLabel(int k) { return Rect(360.0f, 40.0f * k, 540.0f, 40.0f * k + 40.0f); }

float Column(int c) { return kColumnStep * static_cast<float>(c); }

// DecidePoses sets only the plain motion, but the state is read again many frames later, so the
// looped one has to count as a win as well.
bool IsWinMotion(int motion) { return motion == MOTION_WIN || motion == MOTION_WIN_ROOP; }
bool IsLoseMotion(int motion) { return motion == MOTION_LOSE || motion == MOTION_LOSE_ROOP; }

// Marks one slot as finished with the results; an index outside 0 to 3 is ignored, so it cannot
// write past g_SlotDone.
void SetSlotDone(int slot)
{
    if (slot < 0 || slot > 3)
        return;
    const qplat::CriticalSectionLock lock(g_NetLock);
    g_SlotDone[slot] = 1;
}

// Holds the lock over the whole check, so that code taking the same lock cannot change a slot
// halfway through.
bool SlotsReady()
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    return AllSlotsReady();
}

} // namespace

CResultScene::~CResultScene() { Release(); }

// Starts with Release so that a repeated Load does not leave the earlier clones behind. Returns 0
// if the list is too short, a picture is missing or the menu fails to load; the clones are made
// last, so such a failure leaves none of them half set up.
int CResultScene::Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CGameCamera* camera)
{
    Release();
    m_device = device;
    m_camera = camera;
    SetCurrentCamera(camera);
    if (images == nullptr || images->GetCount() <= static_cast<std::uint32_t>(kResultImage))
        return 0;
    const CImageSprite* back = images->GetAt(kSelectBackImage);
    const CImageSprite* result = images->GetAt(kResultImage);
    if (back == nullptr || result == nullptr || m_menu.Load(images) == 0)
        return 0;
    m_backSprite = back->Clone();
    m_resultSprite = result->Clone();
    return 1;
}

void CResultScene::Release()
{
    FreeSprite(m_backSprite);
    FreeSprite(m_resultSprite);
    m_menu.Release();
}

// The guard for the rest of the scene: it also covers a null racer array and an index out of
// range, so callers may use m_racers[racer] once it returns true.
bool CResultScene::IsPresent(int racer) const
{
    return m_racers != nullptr && racer >= 0 && racer < 4 && m_racers[racer].GetControlState() != RACER_ABSENT;
}

// Yaw in degrees that points +z along d, ignoring height. atan alone covers half a turn, so the
// sign of x picks the side: d = (1, 0, 1) gives 90 - 45 = 45, and d = (-1, 0, 1) gives -90 + 45 =
// -45. An x of 0 returns early, before the division.
float CResultScene::FaceYawDegrees(const Vec3& d)
{
    if (d.x == 0.0f)
        return 0.0f;
    // atan gives radians; the body's rotation is in degrees.
    const float turn = std::atan(d.z / d.x) * 180.0f / static_cast<float>(M_PI);
    return d.x > 0.0f ? 90.0f - turn : -90.0f - turn;
}

// Resets the tally and poses the racers. SetRacers comes first because IsPresent reads m_racers,
// and the camera preset is set before the loop because the facing of each body is worked out from
// the camera's eye.
int CResultScene::Init(CRacer* racers)
{
    SetRacers(racers);
    m_committed = 0;
    m_wobbleDirection = 0;
    m_wobble = 0.0f;
    m_scroll = 0.0f;
    m_tallyTimer = 0.0f;
    m_endTimer = 0.0f;
    m_category = RESULT_SCORE;
    std::memset(m_shown, 0, sizeof m_shown);
    std::memset(m_bonus, 0, sizeof m_bonus);
    std::memset(m_bonusFlash, 0, sizeof m_bonusFlash);
    if (m_camera != nullptr)
        m_camera->SetPreset(kCameraPresetSelect);
    CCamera* camera = GetCurrentCamera();
    for (int c = 0; c < 4; ++c) {
        if (!IsPresent(c))
            continue;
        CRacer& racer = racers[c];
        // Character 1 flies with a race model of its own: the select model back.
        ApplyRaceModelsTo(&racer, 1, SCENE_RESULT, g_RacerModels);
        racer.SetMotionState(MOTION_SELECT);
        CActorModel* body = racer.GetBody();
        if (body == nullptr)
            continue;
        body->SetAlpha(1.0f);
        // Centres the model on its panel: 290 is 190 plus half the width of 200. The position is
        // read back below for the yaw, so the placing must come first.
        racer.PlaceBodyAtScreen(290.0f + Column(c), 340.0f, kModelDepth, g_ScreenScaleX, g_ScreenScaleY);
        if (camera != nullptr) {
            const Vec3 position = racer.GetPosition();
            const Vec3& eye = camera->GetEye();
            // From the eye to the body, as the versus setup turns its racers:
            // the other way round would turn a racer's back (its +z) to the camera.
            const Vec3 d(position.x - eye.x, position.y - eye.y, position.z - eye.z);
            const Vec3 rotation = racer.GetBodyRotation();
            racer.SetBodyRotation(rotation.x, FaceYawDegrees(d), rotation.z);
        }
    }
    m_menu.Init(racers, SCENE_RESULT);
    PlayBgm(GetSound(kResultBgm), GetBgmLoopStart(kResultBgm));
    return 1;
}

std::int32_t CResultScene::GetShown(int racer, int category) const
{
    return racer >= 0 && racer < 4 && category >= 0 && category < kResultCategories ? m_shown[racer][category] : 0;
}

std::int32_t CResultScene::GetBonus(int racer, int category) const
{
    return racer >= 0 && racer < 4 && category >= 0 && category < kResultCategories ? m_bonus[racer][category] : 0;
}

std::int32_t CResultScene::BonusSum(int racer) const
{
    std::int32_t sum = 0;
    for (int k = 0; k < kResultCategories; ++k)
        sum += GetBonus(racer, k);
    return sum;
}

// The final value a category counts up to, read from the racer on each call. The total adds the
// bonuses to the score, so it is right only after the earlier categories have been awarded.
std::int32_t CResultScene::Target(int racer, std::uint32_t category) const
{
    if (!IsPresent(racer))
        return 0;
    const CRacer& r = m_racers[racer];
    switch (category) {
    case RESULT_SCORE:
        return r.GetScore();
    case RESULT_KNOCK_OUTS:
        return r.GetKnockOuts();
    case RESULT_FLAPS:
        return r.GetFlaps();
    case RESULT_CONTACTS:
        return r.GetContacts();
    case RESULT_SELF_KNOCK_OUTS:
        return r.GetSelfKnockOuts();
    case RESULT_TOTAL:
        return r.GetScore() + BonusSum(racer);
    default:
        return 0;
    }
}

// Moves the current category one step for each present racer and returns true once all of them
// have reached their targets. With a step of 3 and a target of 10 the shown values run 3, 6, 9,
// 10. With no racer present it returns true at once, so the tally still moves on.
bool CResultScene::CountUpStep(CInputManager* input)
{
    const std::uint32_t k = m_category;
    if (k >= RESULT_DONE)
        return true;
    // Skipping finishes the current category only; the next one counts up again until confirm is
    // pressed once more.
    const bool skip = input != nullptr && input->WasPressed(0, kButtonConfirm) != 0;
    bool complete = true;
    for (int i = 0; i < 4; ++i) {
        if (!IsPresent(i))
            continue;
        PlaySe(GetSound(kSoundCount), 0);
        const std::int32_t target = Target(i, k);
        std::int32_t& shown = m_shown[i][k];
        shown += kCountStep[k];
        // Clamping makes the shown value end exactly on the target, which AwardShared and
        // DecidePoses rely on when they compare for equality. A target below zero is reached on
        // the first step.
        if (shown >= target || skip)
            shown = target;
        else
            complete = false;
    }
    return complete;
}

// Splits the amount among the present racers tied for the highest or lowest shown value. The
// division drops the remainder: 100 shared by three gives 33 each. It adds to m_bonus, so it must
// run once per category and only after the count is complete.
void CResultScene::AwardShared(std::uint32_t category, std::int32_t amount, bool highest)
{
    // Only present racers take part: an absent slot's 0 would otherwise
    // collect the bonus of the lowest.
    std::int32_t best = highest ? 0 : 65535;
    for (int i = 0; i < 4; ++i) {
        if (!IsPresent(i))
            continue;
        const std::int32_t v = m_shown[i][category];
        if (highest ? v > best : v < best)
            best = v;
    }
    int sharers = 0;
    for (int i = 0; i < 4; ++i)
        sharers += IsPresent(i) && m_shown[i][category] == best ? 1 : 0;
    // Reached with no racer present, or when the highest is wanted and all values lie below the
    // starting 0; it also keeps the division below from dividing by zero.
    if (sharers == 0)
        return;
    for (int i = 0; i < 4; ++i)
        if (IsPresent(i) && m_shown[i][category] == best)
            m_bonus[i][category] += amount / sharers;
    m_bonusFlash[category] = kBonusFlash;
}

// A category can reward the highest, the lowest or both, and a 0 in a table means no award. If all
// present racers tie, they share both.
void CResultScene::ApplyCategoryBonus()
{
    const std::uint32_t k = m_category;
    if (k >= RESULT_DONE)
        return;
    if (kBonusHighest[k] != 0)
        AwardShared(k, kBonusHighest[k], true);
    if (kBonusLowest[k] != 0)
        AwardShared(k, kBonusLowest[k], false);
}

// A single holder of the best total wins, several holders draw and the rest lose. Totals of 120,
// 120, 80 and 0 give two draws and two losses. The best starts at 0, so a negative total cannot
// win or draw.
void CResultScene::DecidePoses()
{
    if (m_racers == nullptr)
        return;
    // An absent slot takes part with its total of 0.
    std::int32_t best = 0;
    for (int i = 0; i < 4; ++i)
        if (m_shown[i][RESULT_TOTAL] > best)
            best = m_shown[i][RESULT_TOTAL];
    int holders = 0;
    for (int i = 0; i < 4; ++i)
        holders += m_shown[i][RESULT_TOTAL] == best ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
        CRacer& racer = m_racers[i];
        if (m_shown[i][RESULT_TOTAL] == best) {
            racer.SetMotionState(holders == 1 ? MOTION_WIN : MOTION_DRAW);
            if (holders == 1)
                racer.SetSlotVariant(3);
        } else {
            racer.SetMotionState(MOTION_LOSE);
            racer.SetSlotVariant(1);
        }
    }
}

// Stores and reports the local result once. Update calls it on every frame after the hold has
// ended, so without the flag the flap total would be added again each time.
void CResultScene::Commit()
{
    if (m_committed != 0)
        return;
    m_committed = 1;
    const int local = g_LocalPlayerIndex >= 0 && g_LocalPlayerIndex < 4 ? g_LocalPlayerIndex : 0;
    CSaveData* save = GetSaveData();
    if (save != nullptr) {
        // The record score is unsigned, so a total below zero would turn into a huge number;
        // totals of 0 or less are therefore not entered. The flap total is added separately and
        // does not depend on the stage being valid.
        const CCourseController* course = GetCourseController();
        const int stage = course != nullptr ? course->GetStageNumber() : -1;
        // A stage number from a peer may lie past the table: no record then.
        if (m_shown[local][RESULT_TOTAL] > 0 && stage >= 0 && stage < kStages) {
            StageRecord record{};
            record.score = static_cast<std::uint32_t>(m_shown[local][RESULT_TOTAL]);
            // Copies knock-outs, flaps, contacts and self knock-outs by offset, so these four
            // categories must stay consecutive and in the order the record expects.
            for (int k = 0; k < 4; ++k)
                record.tally[k] = static_cast<std::uint32_t>(m_shown[local][RESULT_KNOCK_OUTS + k]);
            save->InsertStageRecord(&record, stage);
        }
        const std::int32_t flaps = m_shown[local][RESULT_FLAPS];
        if (flaps > 0)
            save->GetRecord()->flapTotal += static_cast<std::uint32_t>(flaps);
    }
    SetSlotDone(local);
    // Offline there is no peer to wait for, so all four slots are finished at once. Online only
    // the local one is marked here, and the peers are told of it below.
    if (GetGameMode() != GAME_MODE_ONLINE) {
        for (int i = 0; i < 4; ++i)
            SetSlotDone(i);
        return;
    }
    IPeerLink* link = GetPeerLink();
    if (link->HasLobbyClient()) {
        const int motion = m_racers != nullptr ? m_racers[local].GetMotionState() : MOTION_DRAW;
        link->SendMatchResult(IsWinMotion(motion) ? 0 : IsLoseMotion(motion) ? 1 : 2);
    }
    link->SendToAll(PEER_RESULT_DONE, static_cast<std::uint32_t>(local));
}

// Runs one frame. The tally part is skipped while the menu is open, but the slot flags at the end
// are refreshed either way. Opening and closing the menu is left to player 0, and only after the
// commit and once all slots are ready.
int CResultScene::Update(CInputManager* input)
{
    const bool host = g_LocalPlayerIndex == 0;
    if (m_menu.IsOpen()) {
        if (m_committed != 0 && host && input != nullptr && input->WasPressed(0, kButtonCancel) != 0 &&
            SlotsReady()) {
            PlayMenuSe(GetSound(kSoundSet), 0);
            m_menu.Close(m_menu.GetOwner());
        }
        m_menu.Update(input);
    } else {
        m_wobble += m_wobbleDirection == 0 ? 0.2f : -0.2f;
        // Pins the angle to exactly 8 or -8 and turns the swing round, so rounding errors do not
        // build up; a full sweep takes about 80 frames.
        if (m_wobble >= 8.0f || m_wobble <= -8.0f) {
            m_wobble = m_wobble > 0.0f ? 8.0f : -8.0f;
            m_wobbleDirection ^= 1;
        }
        m_scroll += 2.0f;
        m_tallyTimer += 0.02f;
        // CountUpStep has side effects and must stay last in the condition, or counting would
        // begin before the start time. The slack absorbs rounding in the repeated additions of
        // 0.02, which could otherwise delay the start by a frame.
        if (m_tallyTimer >= kTallyStart - kTimerSlack && m_category < RESULT_DONE && CountUpStep(input)) {
            ApplyCategoryBonus();
            if (++m_category == RESULT_DONE) {
                // Must run before the voice is chosen, since that choice reads the motion set
                // here.
                DecidePoses();
                CRacer* local = m_racers != nullptr && g_LocalPlayerIndex >= 0 && g_LocalPlayerIndex < 4
                                    ? &m_racers[g_LocalPlayerIndex]
                                    : nullptr;
                if (local != nullptr && local->GetVoiceList() != nullptr)
                    PlayVoice(local->GetVoiceList()[IsWinMotion(local->GetMotionState()) ? VOICE_WIN : VOICE_LOSE]);
                PlaySe(GetSound(kSoundFanfare), 0);
            }
        }
        if (m_category >= RESULT_DONE) {
            m_endTimer += 0.02f;
            if (m_endTimer >= kEndHold - kTimerSlack) {
                // Held at the limit so that the caption scale, which is derived from this timer,
                // settles at exactly 1.
                m_endTimer = kEndHold;
                Commit();
            }
        }
        for (float& flash : m_bonusFlash)
            if (flash > 0.0f)
                flash -= 0.02f;
        for (int i = 0; i < 4; ++i)
            if (IsPresent(i))
                m_racers[i].UpdateMotion();
        if (m_committed != 0 && host && input != nullptr && input->WasPressed(0, kButtonConfirm) != 0 &&
            SlotsReady()) {
            PlayMenuSe(GetSound(kSoundSet), 0);
            m_menu.Open(0);
        }
    }
    // Computer and absent slots have nobody to report; online, neither has a
    // slot whose player has left, or the host would wait for it for ever.
    const bool online = GetGameMode() == GAME_MODE_ONLINE;
    const qplat::CriticalSectionLock lock(g_NetLock);
    for (int i = 0; i < 4; ++i) {
        const bool human = m_racers != nullptr && m_racers[i].GetControlState() == RACER_HUMAN;
        if (!human || (online && g_SlotInUse[i] == 0))
            g_SlotDone[i] = 1;
    }
    return 1;
}

// Draws from the last digit leftwards, with x as the right edge. At scale 1 with digits 20 wide,
// 120 puts the 0 at x, the 2 at x - 20 and the 1 at x - 40, and a sign would go at x - 60. The
// number is drawn without its minus, so the caller picks the sign picture.
void CResultScene::DrawRightAligned(float x, float y, int value, std::uint32_t colour, CImageSprite* sprite,
                                    const FRect* digits, const FRect* sign)
{
    if (sprite == nullptr || digits == nullptr)
        return;
    // Widened before taking the absolute value, because the lowest int has no positive counterpart
    // in its own type.
    long long v = std::llabs(static_cast<long long>(value));
    const float scaleX = sprite->GetScale()->x;
    float right = x;
    // Integer digits: as many as the value has, one for 0.
    do {
        const FRect& rect = digits[v % 10];
        sprite->Draw(right, y, &rect, colour, 0, 0, kAlignTopRight);
        right -= (rect.right - rect.left) * scaleX;
        v /= 10;
    } while (v > 0);
    if (sign != nullptr)
        sprite->Draw(right, y, sign, colour, 0, 0, kAlignTopRight);
}

void CResultScene::DrawOrnaments()
{
    CImageSprite* s = m_resultSprite;
    const float a = std::fabs(m_wobble);
    // Rises from 0 to 8 as the tilt goes from 0 to 4, then falls back to 0 at a tilt of 8; a tilt
    // of 6 gives 4. The ornaments thus dip twice in each full swing.
    const float bob = a < 4.0f ? 2.0f * a : (a < 8.0f ? 2.0f * (8.0f - a) : 0.0f);
    s->DrawRotated(15.0f, 30.0f + bob, &kOrnament1, m_wobble, kWhite);
    s->DrawRotated(15.0f, 170.0f + bob, &kOrnament2, -m_wobble, kWhite);
    const float places[4][2] = {{0, 5}, {0, 305}, {130, 5}, {130, 305}};
    for (const auto& p : places)
        s->DrawRotated(p[0], p[1], &kTurningOrnament, m_scroll, kWhite);
}

void CResultScene::DrawColumns()
{
    const bool online = GetGameMode() == GAME_MODE_ONLINE;
    for (int c = 0; c < 4; ++c) {
        if (!IsPresent(c))
            continue;
        const float x = Column(c);
        m_resultSprite->Draw(190.0f + x, 15.0f, &kPanel, kWhite, 0, 0, kAlignTopLeft);
        // Computers get their own tag in either mode. Player number tags are for offline play;
        // online, DrawCaptionAndName puts a name box there instead.
        if (m_racers[c].GetControlState() == RACER_COMPUTER) {
            m_resultSprite->Draw(204.0f + x, 25.0f, &kComputerTag, kWhite, 0, 0, kAlignTopLeft);
        } else if (!online) {
            const FRect tag = PlayerTag(c);
            m_resultSprite->Draw(240.0f + x, 25.0f, &tag, kWhite, 0, 0, kAlignTopLeft);
        }
    }
}

void CResultScene::DrawCategoryRows()
{
    // Twelve elements slide in from the right one after the other: the row
    // line and the label of each category.
    for (int n = 1; n <= 2 * kResultCategories; ++n) {
        const float v = m_tallyTimer - 0.12f * static_cast<float>(n);
        // Each element starts 0.12 after the one before and slides for 0.6. The first is halfway
        // in, at offset 512, when the timer reads 0.42, and the twelfth comes to rest at 2.04.
        // Before its start v is negative, so the offset exceeds 1024 and the element stays off
        // screen.
        const float offset = v < 0.6f ? 1024.0f * (1.0f - v / 0.6f) : 0.0f;
        const int k = (n - 1) / 2;
        const bool line = (n % 2) == 1;
        if (k < static_cast<int>(RESULT_TOTAL)) {
            const FRect label = CategoryLabel(k);
            if (line)
                m_resultSprite->Draw(offset, 360.0f + 60.0f * k, &kRowLine, kWhite, 0, 0, kAlignTopLeft);
            else
                m_resultSprite->Draw(10.0f + offset, 376.0f + 60.0f * k, &label, kWhite, 0, 0, kAlignTopLeft);
        } else if (line) {
            m_resultSprite->Draw(offset, 660.0f, &kRowLineTotal, kWhite, 0, 0, kAlignTopLeft);
        } else {
            m_resultSprite->Draw(offset, 666.0f, &kTotalLabel, kWhite, 0, 0, kAlignTopLeft);
        }
    }
}

void CResultScene::DrawRows(int racer)
{
    if (!IsPresent(racer) || m_resultSprite == nullptr)
        return;
    const float x = 345.0f + Column(racer);
    // Rows appear as their category is reached. After the tally m_category is past the total, so
    // it is capped here to stay inside m_shown and kRowY.
    const std::uint32_t last = m_category < RESULT_TOTAL ? m_category : RESULT_TOTAL;
    m_resultSprite->SetScale(1.0f, 1.0f, 1.0f);
    for (std::uint32_t k = 0; k <= last; ++k) {
        const std::int32_t value = m_shown[racer][k];
        if (k == RESULT_TOTAL) {
            // A negative total is shown as one picture instead of digits, since DrawRightAligned
            // would draw it like a positive number.
            if (value < 0) {
                m_resultSprite->Draw(230.0f + Column(racer), 650.0f, &kNegativeMark, kWhite, 0, 0, kAlignTopLeft);
                continue;
            }
            DrawRightAligned(x, kRowY[k], value, kWhite, m_resultSprite, kTotalDigits.rects, nullptr);
            m_resultSprite->Draw(x, 700.0f, &kUnitTotal, kWhite, 0, 0, kAlignTopLeft);
            continue;
        }
        DrawRightAligned(x, kRowY[k], value, kWhite, m_resultSprite, kRowDigits.rects, nullptr);
        const FRect& unit = k == RESULT_SCORE ? kUnitScore : kUnitCount;
        m_resultSprite->Draw(x, kRowY[k] + 4.0f, &unit, kWhite, 0, 0, kAlignTopLeft);
    }
}

void CResultScene::DrawBonuses()
{
    if (m_resultSprite == nullptr)
        return;
    for (int k = 0; k < kResultCategories; ++k) {
        if (m_bonusFlash[k] <= 0.0f)
            continue;
        // Runs from 0 to 1 as the flash time runs out, fading the number while it rises by 20.
        // Halfway through, the alpha is 127 and the number sits 10 higher.
        const float f = 1.0f - m_bonusFlash[k] / kBonusFlash;
        const auto alpha = static_cast<std::uint32_t>((1.0f - f) * 255.0f);
        const std::uint32_t colour = (alpha << 24) | 0x00FFFFFFu;
        for (int i = 0; i < 4; ++i) {
            const std::int32_t bonus = m_bonus[i][k];
            if (!IsPresent(i) || bonus == 0)
                continue;
            const bool positive = bonus > 0;
            DrawRightAligned(345.0f + Column(i), kRowY[k] - 20.0f * f, bonus, colour, m_resultSprite,
                             positive ? kPlusDigits.rects : kMinusDigits.rects, positive ? &kPlus : &kMinus);
        }
    }
}

// Draws a model cut off at its panel window: the rectangle marks the stencil, then the model
// passes only where the mark is. The window is given in layout units and scaled to pixels first.
void CResultScene::DrawModelClipped(const FRect& window, int racer)
{
    if (!IsPresent(racer))
        return;
    FRect pixels;
    ScaleLayoutRect(&pixels, window.left, window.top, 0.0f, 0.0f, window.right - window.left,
                    window.bottom - window.top);
    if (m_device != nullptr) {
        // All windows use the same mark value, so without clearing, a model could also show
        // through the windows of the racers drawn before it.
        m_device->ClearStencil();
        m_device->SetZEnable(FALSE);
    }
    StencilBeginMask(1);
    DrawRect2D(&pixels, kWhite);
    StencilEndMask();
    // The model needs the depth test for its parts to cover each other; it goes off again
    // afterwards for the flat pictures that follow.
    if (m_device != nullptr)
        m_device->SetZEnable(TRUE);
    StencilTestEqual(1);
    m_racers[racer].Draw();
    StencilOff();
    if (m_device != nullptr)
        m_device->SetZEnable(FALSE);
}

void CResultScene::DrawCaptionAndName(int racer)
{
    const float x = Column(racer);
    if (m_category >= RESULT_DONE) {
        const int motion = m_racers[racer].GetMotionState();
        const FRect& caption = IsWinMotion(motion) ? kWinCaption : IsLoseMotion(motion) ? kLoseCaption : kDrawCaption;
        // Shrinks the caption from double size to normal over the hold: 2 at the start, 1.5
        // halfway, 1 at the end. The scale is put back after the draw because other pictures share
        // this sprite.
        const float scale = 1.0f + (1.0f - m_endTimer / kEndHold);
        m_resultSprite->SetScale(scale, scale, 1.0f);
        m_resultSprite->Draw(290.0f + x, 380.0f, &caption, kWhite, 0, 0, TEXALIGN_CENTER | TEXALIGN_BOTTOM);
        m_resultSprite->SetScale(1.0f, 1.0f, 1.0f);
    }
    if (GetGameMode() != GAME_MODE_ONLINE || m_racers[racer].GetControlState() != RACER_HUMAN)
        return;
    m_resultSprite->Draw(193.0f + x, 33.0f, &kNameBox, kWhite, 0, 0, kAlignTopLeft);
    char name[kPlayerNameSize] = {};
    {
        // Receive threads write the names.
        const qplat::CriticalSectionLock lock(g_NetLock);
        // Copies one byte less than the buffer, which was zeroed, so the name is terminated
        // whatever the source holds. The lock covers just the copy and not the slower text
        // drawing.
        std::memcpy(name, g_PlayerNames[racer], kPlayerNameSize - 1);
    }
    if (g_Font == nullptr)
        return;
    const float s = g_ScreenScaleX < g_ScreenScaleY ? g_ScreenScaleX : g_ScreenScaleY;
    g_Font->DrawOutlinedText((290.0f + x) * s, 55.0f * s, kWhite, kBlack, 20.0f, s, 1.0f, name,
                             TEXALIGN_CENTER | TEXALIGN_MIDDLE, nullptr, nullptr);
}

// Paints from back to front, so the order matters: models cover the rows and bonuses, captions and
// names cover the models, and the menu lies on top. Returns 0 and draws nothing if Load did not
// supply both pictures.
int CResultScene::Draw()
{
    if (m_backSprite == nullptr || m_resultSprite == nullptr)
        return 0;
    if (m_device != nullptr)
        m_device->SetZEnable(FALSE);
    m_backSprite->DrawStretchedAt(0.0f, 0.0f, &kScreen, kWhite);
    m_resultSprite->SetScale(1.0f, 1.0f, 1.0f);
    m_resultSprite->SetAlpha(1.0f);
    DrawOrnaments();
    DrawColumns();
    DrawCategoryRows();
    // The same threshold that starts the counting in Update, so no row of zeros shows before the
    // tally begins.
    if (m_tallyTimer >= kTallyStart - kTimerSlack)
        for (int i = 0; i < 4; ++i)
            DrawRows(i);
    DrawBonuses();
    for (int i = 0; i < 4; ++i) {
        if (!IsPresent(i))
            continue;
        // The window lies 4 inside the panel on each side, so a model does not paint over the
        // panel's border.
        DrawModelClipped(Rect(194.0f + Column(i), 19.0f, 194.0f + Column(i) + 192.0f, 19.0f + 734.0f), i);
        DrawCaptionAndName(i);
    }
    m_menu.Draw();
    return 1;
}
