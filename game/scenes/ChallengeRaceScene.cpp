/*
 * Keeps the HUD numbers of a race that leaves only slot 0 in play, with the rank the running score
 * would take in the local records. Load clones the record picture, Init clears the rank state,
 * Update recomputes the rank and fades its flash, and DrawHud only reads what Update left. The
 * link between them is m_liveRank, the last rank found, and m_rankFlash, which runs from 1 at a
 * change down to 0. Records come from the shared save data on every call, so missing save data
 * gives rank -1 and zero tops.
 */
#include "game/scenes/ChallengeRaceScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/Texture.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/race/Enemy.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/scenes/SceneLayout.h"

#include <cstdint>
#include <limits>

namespace {

using scenelayout::kWhite;
using scenelayout::kAlignTopLeft;

// The label's source cell in the record picture, then the screen positions of the label and of its
// number.
struct Row {
    FRect label;
    float labelX, labelY;
    float numberX, numberY;
};
// DrawHud picks the rows by index: 0 score, 1 rank, 2 online top, 3 best local record. Reordering
// them here would put numbers beside the wrong labels.
constexpr Row kRows[4] = {
    {scenelayout::Rect(0, 0, 110, 40), 30, 20, 145, 26},
    {scenelayout::Rect(110, 0, 220, 40), 750, 26, 855, 32},
    {scenelayout::Rect(0, 40, 110, 80), 375, 20, 490, 26},
    {scenelayout::Rect(110, 40, 220, 80), 375, 60, 490, 66},
};
// Sits directly after the ten small digits, whose cells are 20 wide and end at x 200.
constexpr FRect kOutOfTable = scenelayout::Rect(200, 160, 220, 190);

struct Digits {
    FRect small[10];
    FRect flash[10];
    constexpr Digits() : small(), flash()
    {
        for (int d = 0; d < 10; ++d) {
            const float x = 20.0f * static_cast<float>(d);
            small[d] = scenelayout::Rect(x, 160.0f, x + 20.0f, 190.0f);
            // The flash digits wrap after eight cells: digit 7 is at (210, 80), digit 8 at (0,
            // 120) and digit 9 at (30, 120).
            const float fx = 30.0f * static_cast<float>(d < 8 ? d : d - 8);
            const float fy = d < 8 ? 80.0f : 120.0f;
            flash[d] = scenelayout::Rect(fx, fy, fx + 30.0f, fy + 40.0f);
        }
    }
};
constexpr Digits kDigits;

// Record scores are unsigned in the file; the HUD draws them as they stand.
int Shown(std::uint32_t score)
{
    // Without the cap a score such as 3000000000 would turn negative in the cast; it shows as
    // 2147483647.
    constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    return static_cast<int>(score > kMax ? kMax : score);
}

} // namespace

CChallengeRaceScene::~CChallengeRaceScene() { Release(); }

int CChallengeRaceScene::Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CCamera* camera)
{
    // A second Load would otherwise lose the clone of the first.
    Release();
    m_device = device;
    SetCurrentCamera(camera);
    if (CRaceScene::Load(images) == 0)
        return 0;
    const CImageSprite* record = ImageAt(images, kChallengeImage);
    if (record == nullptr) {
        Release();
        return 0;
    }
    m_recordSprite = record->Clone();
    return 1;
}

void CChallengeRaceScene::Release()
{
    CRaceScene::Release();
    // The clone belongs to this scene, while the list's picture is only borrowed. The null
    // afterwards makes a repeated Release harmless and stops DrawHud.
    delete m_recordSprite;
    m_recordSprite = nullptr;
}

int CChallengeRaceScene::Init(CRacer* racers)
{
    ResetHud(racers);
    for (int i = 1; i < 4; ++i)
        if (CRacer* racer = RacerAt(i))
            racer->SetControlState(RACER_ABSENT);
    // Every run starts unranked, so its first rank flashes.
    m_liveRank = -1;
    m_rankFlash = 0.0f;
    ResetRaceGlobals();
    PlayStageBgmUnlessKept();
    SetChallengeResult(CHALLENGE_RUNNING);
    return 1;
}

int CChallengeRaceScene::Update(CInputManager* /*input*/)
{
    UpdateCountdown();
    PulseHud();
    UpdateRecordRank();
    return 1;
}

void CChallengeRaceScene::UpdateRecordRank()
{
    int rank = -1;
    const CRacer* local = RacerAt(g_LocalPlayerIndex);
    if (const CSaveData* save = GetSaveData(); save != nullptr && local != nullptr) {
        NameRecord record{};
        const int score = local->GetShownScore();
        // A negative score counts as 0, since the unsigned cast would turn it into a huge one that
        // outranks the table.
        record.score = static_cast<std::uint32_t>(score > 0 ? score : 0);
        const int position = save->FindNameRank(&record, 0);
        // The table position counts from 0 and the rank from 1, so position 0 is rank 1; a
        // negative position means no place.
        rank = position >= 0 ? position + 1 : -1;
    }
    if (rank != m_liveRank) {
        m_rankFlash = 1.0f;
    } else {
        // The fade takes about 48 unchanged updates. It must stop at exactly 0, because DrawHud
        // compares with 0 and uses 1 minus this value as an alpha.
        m_rankFlash -= kFlashFall;
        if (m_rankFlash < 0.0f)
            m_rankFlash = 0.0f;
    }
    m_liveRank = rank;
}

ChallengeHudRows CChallengeRaceScene::GetHudRows() const
{
    ChallengeHudRows rows;
    if (const CRacer* local = RacerAt(g_LocalPlayerIndex))
        rows.score = local->GetShownScore();
    rows.rank = m_liveRank;
    if (const CSaveData* save = GetSaveData()) {
        rows.onlineTop = Shown(save->GetRecord()->online[0].score);
        rows.localTop = Shown(save->GetRecord()->local[0].score);
    }
    // The run leads the table: its own score is the best.
    if (rows.rank == 1)
        rows.localTop = rows.score;
    return rows;
}

void CChallengeRaceScene::DrawHud()
{
    const CRacer* local = RacerAt(g_LocalPlayerIndex);
    if (!IsPresent(local) || m_recordSprite == nullptr)
        return;
    CImageSprite* sprite = m_recordSprite;
    const ChallengeHudRows rows = GetHudRows();
    sprite->SetAlpha(1.0f);
    sprite->SetScale(1.0f, 1.0f, 1.0f);
    for (const Row& row : kRows)
        sprite->Draw(row.labelX, row.labelY, &row.label, kWhite, 0, 0, kAlignTopLeft);
    DrawNumber(kRows[0].numberX, kRows[0].numberY, rows.score, sprite, kDigits.small);
    DrawNumber(kRows[2].numberX, kRows[2].numberY, rows.onlineTop, sprite, kDigits.small);
    DrawNumber(kRows[3].numberX, kRows[3].numberY, rows.localTop, sprite, kDigits.small);
    // The rank row comes last, as a rank of -1 ends the method here, with the sprite's alpha and
    // scale still at 1.
    const Row& rank = kRows[1];
    if (rows.rank < 0) {
        sprite->Draw(rank.numberX, rank.numberY, &kOutOfTable, kWhite, 0, 0, kAlignTopLeft);
        return;
    }
    // The small digits fade in while the large ones fade out and grow. At a flash of 0.25 the
    // small ones have alpha 0.75 and the large ones alpha 0.25 at scale 1.375.
    sprite->SetAlpha(1.0f - m_rankFlash);
    DrawNumber(rank.numberX, rank.numberY, rows.rank, sprite, kDigits.small);
    if (m_rankFlash != 0.0f) {
        const float grow = 1.0f + (1.0f - m_rankFlash) * 0.5f;
        sprite->SetAlpha(m_rankFlash);
        sprite->SetScale(grow, grow, 1.0f);
        const float dx = rows.rank < 10 ? -6.0f : -10.0f;
        DrawNumber(rank.numberX + dx, rank.numberY - 8.0f, rows.rank, sprite, kDigits.flash);
    }
    sprite->SetAlpha(1.0f);
    sprite->SetScale(1.0f, 1.0f, 1.0f);
}

void CChallengeRaceScene::SetupEnemies(StageEnemyList* enemies)
{
    if (enemies == nullptr || GetGameMode() != GAME_MODE_CHALLENGE)
        return;
    for (auto& enemy : *enemies)
        if (enemy != nullptr)
            enemy->SetTurretMode(1);
}
