/*
 * Shows two record boards, one of results by stage and one of ranked names, and slides between
 * them and their pages. Update turns input into board, page, scroll and slide state, Advance moves
 * the slide on, and Draw builds each frame from that state, painting the outgoing and incoming
 * pictures together while they overlap. The online ranking is fetched on a worker thread that
 * reports through the atomic m_download. Its rows reach the save data only after the scene has
 * joined that thread, from Update, Init or Release.
 */
#include "game/scenes/RecordsScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/DrawRect2D.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture.h"
#include "engine/input/InputManager.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/RankingDownload.h"
#include "game/base/SoundHandle.h"
#include "game/scenes/OptionsScene.h"
#include "game/scenes/SceneLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using scenelayout::Rect;
using scenelayout::kWhite;
using scenelayout::kAlignTopLeft;
using scenelayout::PlayMenuSound;
using scenelayout::PressedEither;
using scenelayout::PulseAlpha;

constexpr std::uint32_t kDim = 0x80000000u;
// Digits step 20 units although their cells are 23 wide, so neighbouring cells overlap by 3.
constexpr float kDigitAdvance = 20.0f;
constexpr float kSlideStep = 0.03f;
// Each row starts this much slide time after the one above it, which gives the staggered movement.
constexpr float kRowDelay = 0.12f;
// One past the last drawable code, 92; DrawName skips everything from here up.
constexpr std::uint32_t kNameCodeLimit = 93;

constexpr FRect kDateSeparator = Rect(526, 100, 549, 134);
constexpr FRect kCountSuffix = Rect(549, 100, 580, 134);
constexpr FRect kScoreSuffix = Rect(580, 100, 611, 134);
constexpr FRect kColon = Rect(480, 100, 503, 134);
// In page order, which is not the sheet's order: page 1 is cut from y 140 and page 2 from y 70.
constexpr FRect kStagePageTitles[kStages] = {
    Rect(0, 0, 250, 70),     Rect(0, 140, 250, 210), Rect(0, 70, 250, 140),
    Rect(0, 210, 250, 280), Rect(0, 280, 250, 350), Rect(0, 350, 250, 420),
};

// Holds only for 0 to 9, so callers split numbers first. Digit 3 is cut from x 319 to 342.
FRect DigitRect(std::uint32_t d) { return Rect(250.0f + 23.0f * d, 100, 273.0f + 23.0f * d, 134); }

// Codes lie 16 to a row in cells of 23 by 30 from y 600, so code 17 is at x 23, y 630. Codes 91
// and 92 have cells 30 wide that do not fit this grid and are picked out first.
FRect NameCodeRect(std::uint32_t c)
{
    if (c == 91)
        return Rect(260, 750, 290, 780);
    if (c == 92)
        return Rect(290, 750, 320, 780);
    const float x = 23.0f * static_cast<float>(c % 16);
    const std::uint32_t row = c / 16;
    const float y = 600.0f + 30.0f * static_cast<float>(row);
    return Rect(x, y, x + 23.0f, y + 30.0f);
}

// White with the alpha in the top byte: 0.5 gives 127, so 0x7FFFFFFF. The clamp keeps the value
// inside one byte before the shift.
std::uint32_t WithAlpha(float alpha) { return (static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24) | 0xFFFFFFu; }

} // namespace

// Release joins a running download; destroying a thread object that is still joinable would end
// the program.
CRecordsScene::~CRecordsScene() { Release(); }

// Lets go of earlier pictures first, so it can be called again. When a picture or the music cannot
// be loaded it returns 0 and leaves the current camera as it was.
int CRecordsScene::Load(void* /*unused*/, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds, CCamera* camera)
{
    Release();
    if (!m_pictures.Load(images, kSelectBackImage, kRecordsAtlasImage, sounds, kMenuBgmSound))
        return 0;
    SetCurrentCamera(camera);
    return 1;
}

void CRecordsScene::Release()
{
    FinishDownload();
    m_pictures.Release();
}

int CRecordsScene::Init()
{
    // Joined before the state is reset, otherwise a worker ending late could overwrite the idle
    // state set below.
    FinishDownload();
    m_page = 0;
    m_board = 0;
    m_scroll = 0;
    m_slideTime = 0.0f;
    m_pulse = 0.0f;
    // With the time at 0 the first board slides in from outside the screen.
    m_slideKind = RECORDS_BOARD_IN;
    m_download.store(RECORDS_DOWNLOAD_IDLE, std::memory_order_release);
    PlayBgm(m_pictures.music, GetBgmLoopStart(kMenuBgmSound));
    return 1;
}

// Starts one worker at a time: nothing happens without save data or while an earlier thread is
// still unjoined. The worker keeps a pointer to the save data, which must therefore stay alive
// until the join.
void CRecordsScene::StartDownload()
{
    const CSaveData* save = g_SaveDataRef != nullptr ? g_SaveDataRef : GetSaveData();
    if (save == nullptr || m_thread.joinable())
        return;
    // Set before the thread exists, so that a worker finishing at once cannot have its result
    // overwritten by this store.
    m_download.store(RECORDS_DOWNLOADING, std::memory_order_release);
    m_downloadOk = false;
    IRankingDownloader* downloader = GetRankingDownloader();
    try {
        m_thread = std::thread([this, save, downloader] {
            // The rows arrive in a local table and are copied only on success, so a failed
            // download leaves no partial rows in m_downloaded.
            NameRecord rows[kNameRanks] = {};
            const bool ok = downloader->DownloadRanking(*save, rows);
            if (ok)
                std::memcpy(m_downloaded, rows, sizeof rows);
            m_downloadOk = ok;
            // Stored last: whoever sees the finished or failed state through an acquire load also
            // sees the rows and m_downloadOk.
            m_download.store(ok ? RECORDS_DOWNLOAD_FINISHED : RECORDS_DOWNLOAD_FAILED, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // No thread was started, so there is nothing to join and the player gets the same failure
        // picture as for a failed download.
        m_download.store(RECORDS_DOWNLOAD_FAILED, std::memory_order_release);
    }
}

// Joins the worker and takes over its rows. With wait set it blocks until the download ends;
// without it, it returns at once while the download is running.
void CRecordsScene::CollectDownload(bool wait)
{
    if (!m_thread.joinable())
        return;
    // Tests for the running state rather than for a finished one, so a thread whose result was
    // already confirmed back to idle is still joined on the next update.
    if (!wait && m_download.load(std::memory_order_acquire) == RECORDS_DOWNLOADING)
        return;
    m_thread.join();
    CSaveData* save = g_SaveDataRef != nullptr ? g_SaveDataRef : GetSaveData();
    // The table changes only here, on the scene's own thread, whole.
    if (m_downloadOk && save != nullptr)
        std::memcpy(save->GetRecord()->online, m_downloaded, sizeof m_downloaded);
    // Cleared so that a result is taken over once.
    m_downloadOk = false;
}

void CRecordsScene::FinishDownload() { CollectDownload(true); }

// Ends an outgoing slide at time 2 by making the incoming picture the current one. Incoming slides
// have no end step, as their offsets simply stay at 0.
void CRecordsScene::Advance()
{
    m_slideTime += kSlideStep;
    if (m_slideTime < 2.0f)
        return;
    if (m_slideKind == RECORDS_BOARD_OUT) {
        m_board = 1 - m_board;
        m_page = 0;
        m_scroll = 0;
        m_slideKind = RECORDS_BOARD_IN;
        // Draw has shown the incoming picture half a unit behind the outgoing one, so its time
        // goes on from about 1.5 and nothing jumps. Row 5, due at 1.6, is then still about 100
        // units from its place.
        m_slideTime -= 0.5f;
    } else if (m_slideKind == RECORDS_PAGE_OUT) {
        const std::uint32_t pages = m_board == 0 ? kStages : 2;
        m_page = (m_page + 1) % pages;
        m_scroll = 0;
        m_slideKind = RECORDS_PAGE_IN;
        m_slideTime -= 0.5f;
    }
}

// Runs one frame: the pulse and the download are served even without input, while the slide moves
// only when the update gets to its end.
int CRecordsScene::Update(CInputManager* input)
{
    scenelayout::TurnAngle(m_pulse, 5.0f);
    CollectDownload(false);
    if (input == nullptr)
        return 1;
    const int download = m_download.load(std::memory_order_acquire);
    if (download == RECORDS_DOWNLOAD_FINISHED || download == RECORDS_DOWNLOAD_FAILED) {
        // The result picture stays until confirm is pressed. Returning here keeps that same press
        // from also turning the page.
        if (input->WasPressed(0, kButtonConfirm) != 0) {
            PlayMenuSound(kSoundSet);
            m_download.store(RECORDS_DOWNLOAD_IDLE, std::memory_order_release);
        }
        return 1;
    }
    // While the download runs the screen is frozen: no button works, cancel included, and the
    // slide stands still.
    if (download != RECORDS_DOWNLOAD_IDLE)
        return 1;
    // An outgoing slide cannot be restarted, but an incoming one may be cut short by the next
    // turn.
    const bool turning = m_slideKind == RECORDS_PAGE_OUT || m_slideKind == RECORDS_BOARD_OUT;
    // Left and right do the same, since there are only two boards to swap.
    if (!turning && (PressedEither(input, 0, kButtonLeft, kButtonLeftAlt) ||
                     PressedEither(input, 0, kButtonRight, kButtonRightAlt))) {
        PlayMenuSound(kSoundSelect);
        m_slideKind = RECORDS_BOARD_OUT;
        m_slideTime = 0.0f;
    }
    if (m_board == 1) {
        if (PressedEither(input, 0, kButtonUp, kButtonUpAlt)) {
            PlayMenuSound(kSoundSelect);
            if (m_scroll > 0)
                --m_scroll;
        } else if (PressedEither(input, 0, kButtonDown, kButtonDownAlt)) {
            PlayMenuSound(kSoundSelect);
            if (m_scroll < kMaxScroll)
                ++m_scroll;
        }
    }
    // The kind is read again because the board turn above may have just begun in this update; it
    // then wins over confirm.
    if (m_slideKind != RECORDS_PAGE_OUT && m_slideKind != RECORDS_BOARD_OUT &&
        input->WasPressed(0, kButtonConfirm) != 0) {
        PlayMenuSound(kSoundSet);
        m_slideKind = RECORDS_PAGE_OUT;
        m_slideTime = 0.0f;
    }
    if (input->WasPressed(0, kButtonCancel) != 0) {
        PlayMenuSound(kSoundCancel);
        if (m_pictures.music != nullptr)
            m_pictures.music->Stop();
        if (g_EventQueue != nullptr)
            g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_TITLE);
        return 1;
    }
    // Only the online page of the name board can start a download.
    if (input->WasPressed(0, kButtonDownload) != 0 && m_board == 1 && m_page == 1)
        StartDownload();
    Advance();
    return 1;
}

// Right-aligned: x is where the number ends and the suffix begins. At scale 1, 507 at x 1005 puts
// 7 at 985, 0 at 965 and 5 at 945.
void CRecordsScene::DrawNumber(float x, float y, std::uint32_t n, const FRect* suffix)
{
    if (m_pictures.atlas == nullptr)
        return;
    const float advance = kDigitAdvance * m_pictures.atlas->GetScale()->x;
    float pen = x;
    // The test comes last so that 0 still draws one digit.
    do {
        pen -= advance;
        const FRect digit = DigitRect(n % 10);
        m_pictures.atlas->Draw(pen, y, &digit, kWhite, 0, 0, kAlignTopLeft);
        n /= 10;
    } while (n != 0);
    if (suffix != nullptr)
        m_pictures.atlas->Draw(x, y, suffix, kWhite, 0, 0, kAlignTopLeft);
}

// Left-aligned, unlike DrawNumber, and without leading zeros, so the width varies. At scale 1 a
// four-digit year at x 320 puts the first separator at 400 and the month at 420.
void CRecordsScene::DrawDate(float x, float y, std::uint16_t year, std::uint8_t month, std::uint8_t day)
{
    if (m_pictures.atlas == nullptr)
        return;
    const float advance = kDigitAdvance * m_pictures.atlas->GetScale()->x;
    float pen = x;
    const auto number = [&](std::uint32_t v) {
        char text[12];
        const int n = std::snprintf(text, sizeof text, "%u", v);
        for (int i = 0; i < n; ++i) {
            const FRect digit = DigitRect(static_cast<std::uint32_t>(text[i] - '0'));
            m_pictures.atlas->Draw(pen, y, &digit, kWhite, 0, 0, kAlignTopLeft);
            pen += advance;
        }
    };
    number(year);
    m_pictures.atlas->Draw(pen, y, &kDateSeparator, kWhite, 0, 0, kAlignTopLeft);
    pen += advance;
    number(month);
    m_pictures.atlas->Draw(pen, y, &kDateSeparator, kWhite, 0, 0, kAlignTopLeft);
    pen += advance;
    number(day);
}

void CRecordsScene::DrawName(float x, float y, const std::uint8_t codes[5])
{
    if (m_pictures.atlas == nullptr)
        return;
    float pen = x;
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t c = codes[i];
        // A skipped code takes no space, so the following characters close up.
        if (c >= kNameCodeLimit)
            continue;
        const FRect cell = NameCodeRect(c);
        m_pictures.atlas->Draw(pen, y, &cell, kWhite, 0, 0, kAlignTopLeft);
        // Advances by the cell's own width, because two of the codes are wider than the others.
        pen += (cell.right - cell.left) * m_pictures.atlas->GetScale()->x;
    }
}

// Takes the whole view as arguments instead of reading the members, so that Draw can also paint
// the board or page that is still to come.
void CRecordsScene::DrawBoard(std::uint32_t board, std::uint32_t page, std::uint32_t scroll, float t,
                              std::uint8_t kind, bool header)
{
    const CSaveData* save = GetSaveData();
    if (m_pictures.atlas == nullptr || save == nullptr)
        return;
    const bool in = kind == RECORDS_BOARD_IN || kind == RECORDS_PAGE_IN;
    // Incoming parts start 1024 units to the right and reach 0 at time 1; outgoing ones move left
    // by up to 1024.
    const float o = in ? std::max(0.0f, 1.0f - t) * 1024.0f : -std::min(t, 1.0f) * 1024.0f;
    // The same movement delayed by row: row 5 starts at 0.6 and arrives, or is gone, at 1.6.
    const auto rowOffset = [&](std::uint32_t r) {
        const float delay = kRowDelay * static_cast<float>(r);
        return in ? std::max(0.0f, delay + 1.0f - t) * 1024.0f : -std::clamp(t - delay, 0.0f, 1.0f) * 1024.0f;
    };
    const auto draw = [this](float x, float y, const FRect& source, std::uint32_t colour = kWhite) {
        m_pictures.atlas->Draw(x, y, &source, colour, 0, 0, kAlignTopLeft);
    };
    if (header) {
        // The header belongs to the board, so it stays still while only the page turns.
        const float ho = kind == RECORDS_BOARD_IN || kind == RECORDS_BOARD_OUT ? o : 0.0f;
        const float b = static_cast<float>(board);
        draw(300 + ho, 25, Rect(250, 50 * b, 670, 50 * b + 50));
        draw(0 + ho, 190, Rect(0, 500 + 50 * b, 830, 550 + 50 * b));
    }
    draw(0, 170, Rect(0, 475, 1024, 488));
    // Makes the title enter from the left, against the rows, and leave to the left with them.
    const float titleShift = in ? o : -o;
    const RecordBlock& record = *save->GetRecord();
    if (board == 0) {
        const std::uint32_t stage = std::min<std::uint32_t>(page, kStages - 1);
        draw(50 - titleShift, 95, kStagePageTitles[stage]);
        for (std::uint32_t r = 0; r < kRows; ++r) {
            const float dx = rowOffset(r);
            const float y = 260.0f + 50.0f * static_cast<float>(r);
            const StageRecord& row = record.stage[r][stage];
            DrawNumber(95 + dx, y, r + 1, nullptr);
            DrawNumber(265 + dx, y, row.score, &kScoreSuffix);
            DrawDate(320 + dx, y, row.year, row.month, row.day);
            // The first two tallies are shown in swapped order: tally 1 at x 600, tally 0 at x
            // 715.
            constexpr int kTallyOrder[4] = {1, 0, 2, 3};
            constexpr float kTallyX[4] = {600, 715, 830, 945};
            // The cap keeps the number to three digits, from x 540 in the first column; a fourth
            // would begin at 520 and touch a date with two-digit month and day.
            for (int i = 0; i < 4; ++i)
                DrawNumber(kTallyX[i] + dx, y, std::min<std::uint32_t>(row.tally[kTallyOrder[i]], 999), &kCountSuffix);
        }
        return;
    }
    const auto p = static_cast<float>(std::min<std::uint32_t>(page, 1));
    draw(50 - titleShift, 95, Rect(250, 140 + 60 * p, 650 + 80 * p, 200 + 60 * p));
    if (page == 1)
        draw(528 + (in ? -o : o), 192, Rect(250, 260, 740, 300), WithAlpha(PulseAlpha(m_pulse)));
    const FRect arrow = Rect(900, 0, 945, 45);
    // Each arrow appears only while the list can still move that way.
    if (scroll != 0)
        m_pictures.atlas->Draw(980, 225, &arrow, kWhite, 2, 0, kAlignTopLeft);
    if (scroll < kMaxScroll)
        draw(980, 720, arrow);
    const NameRecord* table = page == 0 ? record.local : record.online;
    for (std::uint32_t r = 0; r < kRows; ++r) {
        // The scroll picks the first rank shown, so row 0 at scroll 3 is table entry 3, numbered
        // 4.
        const std::uint32_t k = r + scroll;
        if (k >= static_cast<std::uint32_t>(kNameRanks))
            break;
        const float dx = rowOffset(r);
        const float y = 260.0f + 50.0f * static_cast<float>(r);
        const NameRecord& row = table[k];
        DrawNumber(95 + dx, y, k + 1, nullptr);
        DrawName(135 + dx, y, row.name);
        DrawNumber(540 + dx, y, row.score, &kScoreSuffix);
        DrawDate(680 + dx, y, row.year, row.month, row.day);
    }
}

int CRecordsScene::Draw()
{
    if (m_pictures.background == nullptr || m_pictures.atlas == nullptr)
        return 1;
    if (CGraphicsDevice* device = GetGraphicsDevice())
        device->SetZEnable(FALSE);
    const FRect screen = Rect(0, 0, 1024, 768);
    m_pictures.background->DrawStretchedAt(0.0f, 0.0f, &screen, kWhite);
    const FRect banner = Rect(0, 420, 1024, 475);
    m_pictures.atlas->Draw(0, 25, &banner, kWhite, 0, 0, kAlignTopLeft);
    if (const CSaveData* save = GetSaveData()) {
        const RecordBlock& record = *save->GetRecord();
        // Saved time plus the time since loading, in whole minutes: 7,500,000 ms is 125 minutes,
        // shown as 2 and 5 around the colon.
        const std::uint32_t minutes = (record.playTimeMs + save->GetMsSinceLoad()) / 60000u;
        const FRect timeLabel = Rect(670, 0, 820, 30);
        m_pictures.atlas->Draw(695, 95, &timeLabel, kWhite, 0, 0, kAlignTopLeft);
        DrawNumber(935, 92, minutes / 60, nullptr);
        m_pictures.atlas->Draw(935, 92, &kColon, kWhite, 0, 0, kAlignTopLeft);
        DrawNumber(1005, 92, minutes % 60, nullptr);
        const FRect flapLabel = Rect(670, 30, 820, 60);
        m_pictures.atlas->Draw(695, 135, &flapLabel, kWhite, 0, 0, kAlignTopLeft);
        DrawNumber(980, 132, record.flapTotal, &kCountSuffix);
    }
    DrawBoard(m_board, m_page, m_scroll, m_slideTime, m_slideKind, true);
    // The next board joins in at 0.5, before the old one is gone. Board, page 0 and scroll 0 must
    // match what Advance sets at the switch, or the picture would jump.
    if (m_slideKind == RECORDS_BOARD_OUT && m_slideTime >= 0.5f)
        DrawBoard(1 - m_board, 0, 0, m_slideTime - 0.5f, RECORDS_BOARD_IN, true);
    if (m_slideKind == RECORDS_PAGE_OUT && m_slideTime >= 0.5f) {
        const std::uint32_t pages = m_board == 0 ? kStages : 2;
        // Drawn without the header, which the outgoing page has already painted in place.
        DrawBoard(m_board, (m_page + 1) % pages, 0, m_slideTime - 0.5f, RECORDS_PAGE_IN, false);
    }
    // Drawn last so that the dimming covers the boards and the message lies on top of it.
    const int download = m_download.load(std::memory_order_acquire);
    if (download != RECORDS_DOWNLOAD_IDLE) {
        DrawRect2D(nullptr, kDim);
        const FRect picture = download == RECORDS_DOWNLOADING      ? Rect(400, 860, 800, 940)
                              : download == RECORDS_DOWNLOAD_FINISHED ? Rect(0, 860, 400, 940)
                                                                      : Rect(400, 780, 800, 860);
        m_pictures.atlas->Draw(300, 320, &picture, WithAlpha(PulseAlpha(m_pulse)), 0, 0, kAlignTopLeft);
    }
    return 1;
}
