/*
 * Runs one screen as a chain of states held in m_stored, m_uploadState, m_unlockNotice and
 * m_committed. Init ranks the score and blanks the name; Update then feeds the grid, or scrolls
 * the table, until CommitName stores the entry and raises the upload question. The answer leads
 * through a worker thread or straight to GoOn, which opens the menu at once or after the unlock
 * notice. The worker reads the entry and the save data and reports through the atomic state, so
 * JoinUpload has to come before either is reused. Load must have succeeded for Draw to show
 * anything.
 */
#include "game/scenes/NameEntryScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/DrawRect2D.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture.h"
#include "engine/input/InputManager.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/RecordUpload.h"
#include "game/base/SoundHandle.h"
#include "game/race/Racer.h"
#include "game/scenes/SceneLayout.h"

#include <cmath>
#include <system_error>

namespace {

using scenelayout::PlayMenuSound;
using scenelayout::PressedEither;

using namespace scenelayout;

constexpr std::uint32_t kDim = 0x80000000u;
constexpr int kMenuBgm = 1;
constexpr int kSoundUnlockFanfare = 25;
constexpr int kGridCells = 93;
constexpr int kCharacterCodes = 91; // 0..89 and the blank

// The character pictures of codes 0..90 and the two keys; `shift` moves them
// to the key pictures.
struct GridPictures {
    FRect rects[kGridCells];
    constexpr GridPictures(float shift) : rects()
    {
        // Sixteen pictures of 23 by 30 make a row, starting at y 600: code 17 is column 1 of row
        // 1, so its picture begins at (23, 630). The blank, code 90, gets a rectangle too, which
        // lets it take up width inside a name.
        for (int k = 0; k < kCharacterCodes; ++k) {
            const float x = 23.0f * static_cast<float>(k % 16) + shift;
            const int row = k / 16;
            const float y = 600.0f + 30.0f * static_cast<float>(row);
            rects[k] = Rect(x, y, x + 23.0f, y + 30.0f);
        }
        // The two keys are 30 wide, not 23, so they are placed by hand.
        rects[kGridSpaceKey] = Rect(260.0f + shift, 750.0f, 290.0f + shift, 780.0f);
        rects[kGridEndKey] = Rect(290.0f + shift, 750.0f, 320.0f + shift, 780.0f);
    }
};
constexpr GridPictures kCharacterPictures(0.0f);
// 368 is 16 columns of 23: the key pictures begin where the character pictures end.
constexpr GridPictures kKeyPictures(368.0f);

struct TableDigits {
    FRect rects[10];
    constexpr TableDigits() : rects()
    {
        // Digit 7 spans x 411 to 434.
        for (int d = 0; d < 10; ++d)
            rects[d] = Rect(250.0f + 23.0f * d, 100.0f, 273.0f + 23.0f * d, 134.0f);
    }
};
constexpr TableDigits kTableDigits;
constexpr FRect kDateSeparator = Rect(526, 100, 549, 134);
constexpr FRect kScoreUnit = Rect(580, 100, 611, 134);
constexpr FRect kCaret = Rect(735, 600, 775, 620);
constexpr FRect kTitleBar = Rect(0, 420, 1024, 475);
constexpr FRect kTableHeading = Rect(250, 50, 670, 100);
constexpr FRect kColumnHeadings = Rect(0, 550, 830, 600);
constexpr FRect kRuleLine = Rect(0, 475, 1024, 488);
constexpr FRect kPageLabel = Rect(250, 140, 650, 200);
constexpr FRect kScrollArrow = Rect(900, 0, 945, 45);
constexpr FRect kQuestion = Rect(250, 300, 870, 380);
constexpr FRect kSending = Rect(400, 860, 800, 940);
constexpr FRect kUploaded = Rect(0, 780, 400, 860);
constexpr FRect kFailed = Rect(400, 780, 800, 860);
constexpr FRect kYesLit = Rect(0, 940, 140, 1000);
constexpr FRect kNoLit = Rect(140, 940, 280, 1000);
constexpr FRect kYesPlain = Rect(280, 940, 420, 1000);
constexpr FRect kNoPlain = Rect(420, 940, 560, 1000);
constexpr FRect kScreen = Rect(0, 0, 1024, 768);

// Steps an angle by 5 and wraps it at 360, so 355 becomes 0 and a full turn takes 72 updates.
float Turn(float angle)
{
    angle += 5.0f;
    return angle >= 360.0f ? angle - 360.0f : angle;
}

bool Pressed(CInputManager* input, int button) { return input->WasPressed(0, button) != 0; }

// Puts the clamped alpha in the top byte over white: 0.5 gives 127, so 0x7FFFFFFF. The clamp has
// to come first, because converting a negative float to an unsigned type is undefined and a value
// above 255 would lose its high bits in the shift.
std::uint32_t Alpha(float alpha)
{
    const float a = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    return static_cast<std::uint32_t>(a * 255.0f) << 24 | 0x00FFFFFFu;
}

} // namespace

CNameEntryScene::~CNameEntryScene() { Release(); }

int CNameEntryScene::Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CCamera* camera)
{
    // Loading twice would otherwise leak the earlier clones.
    Release();
    m_device = device;
    SetCurrentCamera(camera);
    // Image 29 is the highest index used below, so the list needs at least 30 entries.
    if (images == nullptr || images->GetCount() <= static_cast<std::uint32_t>(kUnlockNoticeImage))
        return 0;
    const CImageSprite* back = images->GetAt(2);
    const CImageSprite* record = images->GetAt(kRecordImage);
    const CImageSprite* notice = images->GetAt(kUnlockNoticeImage);
    // Everything that can be refused is tested before the first clone, so a result of 0 leaves the
    // four sprites null. The device and the camera have been set by then all the same.
    if (back == nullptr || record == nullptr || notice == nullptr || m_menu.Load(images) == 0)
        return 0;
    m_backSprite = back->Clone();
    // The record image is cloned twice so that the grid and upload pictures can change scale and
    // alpha apart from the table.
    m_recordSprite1 = record->Clone();
    m_recordSprite2 = record->Clone();
    m_noticeSprite = notice->Clone();
    return 1;
}

void CNameEntryScene::Release()
{
    // The worker runs on this object, and destroying a std::thread that is still joinable ends the
    // program, so the join precedes all freeing.
    JoinUpload();
    FreeSprite(m_backSprite);
    FreeSprite(m_recordSprite1);
    FreeSprite(m_recordSprite2);
    FreeSprite(m_noticeSprite);
    m_menu.Release();
}

// Blocks the caller until the upload has ended. A joined thread is no longer joinable, so repeated
// calls do nothing.
void CNameEntryScene::JoinUpload()
{
    if (m_uploadThread.joinable())
        m_uploadThread.join();
}

int CNameEntryScene::Init(CRacer* racers)
{
    // A worker of an earlier visit still reads the save data.
    JoinUpload();
    SetRacers(racers);
    m_entry = NameRecord{};
    // Code 0 is a real character, so a zeroed name would show five of them.
    for (std::uint8_t& code : m_entry.name)
        code = kGridBlank;
    // A negative score would read as a huge unsigned one and top the table.
    const int score = GetChallengeScore();
    m_entry.score = score > 0 ? static_cast<std::uint32_t>(score) : 0u;
    GetRecordDate(&m_entry.year, &m_entry.month, &m_entry.day);
    const CSaveData* save = GetSaveData();
    // A rank of -1, also used when there is no save data, turns the scene from typing a name to
    // browsing the table: Update scrolls instead of moving a cursor, and Draw leaves out the grid.
    m_rank = save != nullptr ? save->FindNameRank(&m_entry, 0) : -1;
    m_nameLength = 0;
    m_cursor = 0;
    m_blinkAngle = 0.0f;
    m_slideTimer = 0.0f;
    m_firstRow = 0;
    m_committed = 0;
    m_stored = false;
    m_uploadState.store(UPLOAD_NONE, std::memory_order_release);
    m_uploadChoice = UPLOAD_CHOICE_YES;
    m_pulseAngle = 0.0f;
    m_menuAngle = 0.0f;
    // Sampled before anything is stored, so that CommitName and Draw can tell an unlock made
    // during this visit from an older one.
    m_unlockedBefore = save != nullptr && save->IsExtraUnlocked() ? 1 : 0;
    m_unlockNotice = 0;
    m_menu.Init(racers, SCENE_NAME_ENTRY);
    PlayBgm(GetSound(kMenuBgm), GetBgmLoopStart(kMenuBgm));
    return 1;
}

void CNameEntryScene::OpenMenu()
{
    m_menu.Open(g_LocalPlayerIndex);
    SetChallengeResult(CHALLENGE_RECORD_ENTERED);
    // From the next update on, input goes to the menu.
    m_committed = 1;
}

void CNameEntryScene::GoOn()
{
    // Unless the state returns to "none", Update would stay in its upload branches and never reach
    // the notice or the menu.
    m_uploadState.store(UPLOAD_NONE, std::memory_order_release);
    if (m_unlockNotice == 0) {
        OpenMenu();
        return;
    }
    // The menu stays closed here: the notice waits for a confirm of its own in Update, which then
    // calls OpenMenu.
    StopAllBgm();
    PlaySe(GetSound(kSoundUnlockFanfare), 0);
}

// Tests the states in a fixed order and returns from the one that applies, so a single confirm
// press cannot answer two of them. The press that commits a name, for example, does not also
// answer the upload question, which is first read in the following update.
int CNameEntryScene::Update(CInputManager* input)
{
    // The angles turn before the input check, so the pulsing goes on even without input.
    m_pulseAngle = Turn(m_pulseAngle);
    m_menuAngle = Turn(m_menuAngle);
    if (input == nullptr)
        return 1;
    // The acquire load pairs with the worker's release store.
    const int state = m_uploadState.load(std::memory_order_acquire);
    if (state == UPLOAD_ASKING) {
        // With two choices, left and right both simply swap them.
        if (PressedEither(input, 0, kButtonLeft, kButtonLeftAlt) || PressedEither(input, 0, kButtonRight, kButtonRightAlt))
            m_uploadChoice = m_uploadChoice == UPLOAD_CHOICE_YES ? UPLOAD_CHOICE_NO : UPLOAD_CHOICE_YES;
        if (Pressed(input, kButtonConfirm)) {
            PlayMenuSound(kSoundSet);
            if (m_uploadChoice == UPLOAD_CHOICE_YES) {
                // Assigning to a std::thread that is still joinable ends the program, so an
                // earlier worker is joined first.
                JoinUpload();
                m_uploadSave = GetSaveData();
                // Set before the thread starts: stored afterwards, it could overwrite the answer
                // of a worker that finished quickly and leave the scene waiting for good.
                m_uploadState.store(UPLOAD_SENDING, std::memory_order_release);
                try {
                    m_uploadThread = std::thread(&CNameEntryScene::UploadBody, this);
                } catch (const std::system_error&) {
                    // No worker: nothing was sent.
                    m_uploadState.store(UPLOAD_FAILED, std::memory_order_release);
                }
            } else {
                GoOn();
            }
        }
        return 1;
    }
    if (state == UPLOAD_SENT || state == UPLOAD_FAILED) {
        if (Pressed(input, kButtonConfirm)) {
            PlayMenuSound(kSoundSet);
            // The worker has written its answer and is ending.
            JoinUpload();
            GoOn();
        }
        return 1;
    }
    // No input is taken while the worker runs, which keeps the entry unchanged under it.
    if (state == UPLOAD_SENDING)
        return 1;
    if (m_unlockNotice != 0) {
        if (Pressed(input, kButtonConfirm)) {
            OpenMenu();
            m_unlockNotice = 0;
        }
        return 1;
    }
    if (m_committed == 0) {
        if (m_rank != -1) {
            HandleGridInput(input);
        } else {
            if (PressedEither(input, 0, kButtonUp, kButtonUpAlt)) {
                PlayMenuSound(kSoundSelect);
                if (m_firstRow > 0)
                    --m_firstRow;
            }
            if (PressedEither(input, 0, kButtonDown, kButtonDownAlt)) {
                PlayMenuSound(kSoundSelect);
                // The first row stays within 0 to 10, so the ten visible rows never go past row
                // 19.
                if (m_firstRow < kLastFirstRow)
                    ++m_firstRow;
            }
            // There is no name to type without a rank, but the commit is still needed for the flap
            // total and to move on to the upload question.
            if (Pressed(input, kButtonConfirm))
                CommitName();
        }
        m_slideTimer += 0.03f;
        return 1;
    }
    m_menu.Update(input);
    return 1;
}

// Index 17 is column 1 of row 1. Either output may be null.
void CNameEntryScene::GridCell(int index, int* column, int* row)
{
    if (column != nullptr)
        *column = index % kGridColumns;
    if (row != nullptr)
        *row = index / kGridColumns;
}

// Moves up a row, wrapping through six rows of 16: 5 goes to 85. The last row ends at 92, so 13
// wraps to 93 and then rises one more row to 77. Landing on the blank moves to the space key
// beside it, as from 10.
int CNameEntryScene::GridUp(int cursor)
{
    int c = cursor - 16;
    if (c < 0)
        c += 96;
    if (c > kGridEndKey)
        c -= 16;
    if (c == kGridBlank)
        c = kGridSpaceKey;
    return c;
}

// Moves down a row. From 74 the blank is replaced by the space key, 91. The last row has no cells
// 93 to 95, so 77 goes on to 13, while 80 and 91 wrap to 0 and 11.
int CNameEntryScene::GridDown(int cursor)
{
    int c = cursor + 16;
    if (c == kGridBlank)
        c = kGridSpaceKey;
    if (c >= 93 && c <= 95)
        c -= 80;
    else if (c >= 96)
        c -= 96;
    return c;
}

// Moves left within the row: 0 goes to 15 and 16 to 31. From the space key the blank is skipped,
// giving 89. In the short last row 80 first becomes 95 and is then cut back to the end key, so the
// wrap must precede the cut.
int CNameEntryScene::GridLeft(int cursor)
{
    int c = cursor - 1;
    if (c == kGridBlank)
        c = 89;
    if (c < 0 || (c > 0 && c % kGridColumns == 15))
        c += 16;
    if (c > kGridEndKey)
        c = kGridEndKey;
    return c;
}

// Moves right within the row: 15 returns to 0, 89 skips the blank to reach 91, and the end key,
// 92, returns to 80.
int CNameEntryScene::GridRight(int cursor)
{
    int c = cursor + 1;
    if (c == kGridBlank)
        c = kGridSpaceKey;
    if (c % kGridColumns == 0)
        c -= 16;
    if (c > kGridEndKey)
        c = 80;
    return c;
}

void CNameEntryScene::HandleGridInput(CInputManager* input)
{
    if (input == nullptr)
        return;
    if (PressedEither(input, 0, kButtonUp, kButtonUpAlt))
        m_cursor = GridUp(m_cursor);
    if (PressedEither(input, 0, kButtonDown, kButtonDownAlt))
        m_cursor = GridDown(m_cursor);
    if (PressedEither(input, 0, kButtonLeft, kButtonLeftAlt))
        m_cursor = GridLeft(m_cursor);
    if (PressedEither(input, 0, kButtonRight, kButtonRightAlt))
        m_cursor = GridRight(m_cursor);
    m_blinkAngle = Turn(m_blinkAngle);
    if (Pressed(input, kButtonConfirm)) {
        // The end key accepts a name of any length, even an empty one.
        if (m_cursor == kGridEndKey) {
            if (!m_stored)
                CommitName();
        } else if (m_nameLength < kNameLength) {
            // The space key is a grid position, not a code of the name, so the blank is stored in
            // its place.
            const int code = m_cursor == kGridSpaceKey ? kGridBlank : m_cursor;
            m_entry.name[m_nameLength++] = static_cast<std::uint8_t>(code);
            // A full name moves the cursor to the end key, so the next confirm finishes the entry.
            if (m_nameLength == kNameLength)
                m_cursor = kGridEndKey;
        }
    }
    // Removes the last character: at length 3 the length drops to 2 and name[2] is blanked. At
    // length 0 it just blanks name[0] again, so the index stays within 0 to 4.
    if (Pressed(input, kButtonCancel)) {
        if (m_nameLength > 0)
            --m_nameLength;
        m_entry.name[m_nameLength] = kGridBlank;
    }
}

void CNameEntryScene::CommitName()
{
    // A second call would insert the entry and add the flaps twice.
    if (m_stored)
        return;
    for (int i = m_nameLength; i < kNameLength; ++i)
        m_entry.name[i] = kGridBlank;
    CSaveData* save = GetSaveData();
    if (save != nullptr) {
        // Below every record the insertion stores nothing; the flaps count anyway.
        NameRecord row = m_entry;
        save->InsertNameRecord(&row, 0);
        // The insertion works on a copy, and whatever it leaves there becomes the entry that is
        // shown and sent.
        m_entry = row;
        const std::int32_t flaps = m_racers != nullptr ? m_racers[0].GetFlaps() : 0;
        // A negative count would turn into a huge unsigned one in the cast.
        if (flaps > 0)
            save->GetRecord()->flapTotal += static_cast<std::uint32_t>(flaps);
        // Compared after both the insertion and the flap total have changed the save data.
        if (m_unlockedBefore == 0 && save->IsExtraUnlocked())
            m_unlockNotice = 1;
    }
    // Set even without save data, so the scene can still go on. It also closes the gap that
    // RecordOfRow leaves for the entry.
    m_stored = true;
    m_uploadState.store(UPLOAD_ASKING, std::memory_order_release);
}

void CNameEntryScene::UploadBody()
{
    // The main thread leaves the entry alone while the state is "sending".
    const NameRecord row = m_entry;
    // Without save data the uploader is not called and the result counts as a failure.
    const bool sent = m_uploadSave != nullptr && GetRecordUploader()->UploadRecord(*m_uploadSave, row);
    m_uploadState.store(sent ? UPLOAD_SENT : UPLOAD_FAILED, std::memory_order_release);
}

// Centres five rows on the rank where it can: rank 10 shows rows 8 to 12, ranks 0 to 2 start at
// row 0, and ranks above 17 show the last five. While browsing it writes ten rows, so the caller's
// array must hold that many.
void CNameEntryScene::ShownRows(int* rows, int* count) const
{
    int first = 0;
    int n = kBrowseRows;
    if (m_rank != -1) {
        n = kRowsAroundRank;
        first = m_rank < 3 ? 0 : (m_rank > 17 ? kNameRanks - kRowsAroundRank : m_rank - 2);
    } else {
        first = static_cast<int>(m_firstRow);
    }
    for (int k = 0; k < n; ++k)
        rows[k] = first + k;
    *count = n;
}

// With rank 3 and nothing stored yet, row 2 shows record 2, row 3 the entry being typed, and row 4
// record 3. Once stored, rows and records match again.
int CNameEntryScene::RecordOfRow(int row) const
{
    if (m_rank == -1 || m_stored || row < m_rank)
        return row;
    return row == m_rank ? -1 : row - 1;
}

void CNameEntryScene::DrawNameCodes(float x, float y, const std::uint8_t* codes, std::uint32_t colour,
                                    CImageSprite* sprite, const FRect* pictures)
{
    if (sprite == nullptr || codes == nullptr || pictures == nullptr)
        return;
    const float scaleX = sprite->GetScale()->x;
    for (int i = 0; i < kNameLength; ++i) {
        // Such a code takes no width, and skipping it keeps the index inside the 93 pictures.
        if (codes[i] >= kFirstUndrawnCode)
            continue;
        const FRect& picture = pictures[codes[i]];
        sprite->Draw(x, y, &picture, colour, 0, 0, kAlignTopLeft);
        x += (picture.right - picture.left) * scaleX;
    }
}

// Draws from the last digit leftwards: at scale 1, 120 puts 0 at x, 2 at x - 20 and 1 at x - 40.
// The suffix starts at x and extends to the right.
void CNameEntryScene::DrawNumberRight(float x, float y, std::uint32_t value, std::uint32_t colour,
                                      CImageSprite* sprite, const FRect* digits, const FRect* suffix)
{
    if (sprite == nullptr || digits == nullptr)
        return;
    const float step = 20.0f * sprite->GetScale()->x;
    float right = x;
    // As many digits as the value has, one for 0.
    do {
        sprite->Draw(right, y, &digits[value % 10], colour, 0, 0, kAlignTopRight);
        right -= step;
        value /= 10;
    } while (value > 0);
    if (suffix != nullptr)
        sprite->Draw(x, y, suffix, colour, 0, 0, kAlignTopLeft);
}

void CNameEntryScene::DrawDate(float x, float y, int year, int month, int day, std::uint32_t colour,
                               CImageSprite* sprite, const FRect* digits)
{
    if (sprite == nullptr || digits == nullptr)
        return;
    const float step = 20.0f * sprite->GetScale()->x;
    const int parts[3] = {year, month, day};
    for (int p = 0; p < 3; ++p) {
        int value = parts[p] > 0 ? parts[p] : 0;
        int divisor = 1;
        // Finds the highest digit's place, 1000 for 2015 and 1 for 7, so the parts are drawn left
        // to right without leading zeros.
        while (value / divisor >= 10)
            divisor *= 10;
        for (; divisor > 0; divisor /= 10) {
            sprite->Draw(x, y, &digits[(value / divisor) % 10], colour, 0, 0, kAlignTopLeft);
            x += step;
        }
        if (p < 2) {
            sprite->Draw(x, y, &kDateSeparator, colour, 0, 0, kAlignTopLeft);
            x += step;
        }
    }
}

void CNameEntryScene::DrawRecordTable()
{
    CImageSprite* s = m_recordSprite2;
    const CSaveData* save = GetSaveData();
    if (s == nullptr || save == nullptr)
        return;
    s->SetScale(1.0f, 1.0f, 1.0f);
    s->SetAlpha(1.0f);
    // The timer grows by 0.03 an update. At 0 the offset is 1.5 times 1024, or 1536, and it
    // reaches 0 when the timer is 1.5, after about 50 updates.
    const float t = m_slideTimer - 0.5f;
    const float o = (1.0f - t > 0.0f ? 1.0f - t : 0.0f) * 1024.0f;
    s->Draw(300.0f + o, 25.0f, &kTableHeading, kWhite, 0, 0, kAlignTopLeft);
    s->Draw(o, 190.0f, &kColumnHeadings, kWhite, 0, 0, kAlignTopLeft);
    s->Draw(0.0f, 170.0f, &kRuleLine, kWhite, 0, 0, kAlignTopLeft);
    // Subtracting the offset brings this label in from the left, against the headings.
    s->Draw(50.0f - o, 95.0f, &kPageLabel, kWhite, 0, 0, kAlignTopLeft);
    int rows[kBrowseRows] = {};
    int count = 0;
    ShownRows(rows, &count);
    if (m_rank == -1) {
        // Each arrow appears only while the table can still scroll its way.
        if (m_firstRow > 0)
            s->Draw(980.0f, 225.0f, &kScrollArrow, kWhite, TEXCORNER_MIRROR_Y, 0, kAlignTopLeft);
        if (m_firstRow < kLastFirstRow)
            s->Draw(980.0f, 720.0f, &kScrollArrow, kWhite, 0, 0, kAlignTopLeft);
    }
    const NameRecord* table = save->GetRecord()->local;
    for (int k = 0; k < count; ++k) {
        const int row = rows[k];
        const float y = 260.0f + 50.0f * static_cast<float>(k);
        // Lower rows arrive later.
        const float place = static_cast<float>(m_rank != -1 ? row : k);
        // Each place adds 0.12, a delay of four updates. Around a rank the table row counts, but
        // while browsing it is the screen position, so scrolling does not change the timing.
        const float v = 1.0f - t + 0.12f * place;
        const float ok = (v > 0.0f ? v : 0.0f) * 1024.0f;
        const int record = RecordOfRow(row);
        const NameRecord& shown = record < 0 ? m_entry : table[record];
        DrawNumberRight(95.0f + ok, y, static_cast<std::uint32_t>(row + 1), kWhite, s, kTableDigits.rects, nullptr);
        DrawNameCodes(135.0f + ok, y, shown.name, kWhite, s, kCharacterPictures.rects);
        DrawNumberRight(540.0f + ok, y, shown.score, kWhite, s, kTableDigits.rects, &kScoreUnit);
        DrawDate(680.0f + ok, y, shown.year, shown.month, shown.day, kWhite, s, kTableDigits.rects);
        if (m_rank != -1 && row == m_rank) {
            // The caret sits under the last typed character: length 3 moves it two pictures, or
            // 46, to the right, and lengths 0 and 1 leave it at the first.
            const float lastPlace = static_cast<float>(m_nameLength > 1 ? m_nameLength - 1 : 0);
            s->SetAlpha(scenelayout::PulseAlpha(m_blinkAngle));
            s->Draw(125.0f + ok + 23.0f * lastPlace, y + 27.0f, &kCaret, kWhite, 0, 0, kAlignTopLeft);
            // Without this the rows below would pulse as well.
            s->SetAlpha(1.0f);
        }
    }
}

void CNameEntryScene::DrawGrid()
{
    CImageSprite* s = m_recordSprite1;
    s->SetScale(1.0f, 1.0f, 1.0f);
    s->SetAlpha(1.0f);
    for (int index = 0; index < kGridCells; ++index) {
        if (index == kGridBlank)
            continue;
        int column = 0;
        int row = 0;
        GridCell(index, &column, &row);
        // The end key, 92, is column 12 of row 5 and lands at (600, 712).
        s->Draw(120.0f + 40.0f * column, 512.0f + 40.0f * row, &kKeyPictures.rects[index], kWhite, 0, 0,
                kAlignTopLeft);
    }
    // SetCursor accepts any number, so the range is checked before it selects a picture.
    if (m_cursor < 0 || m_cursor >= kGridCells || m_cursor == kGridBlank)
        return;
    int column = 0;
    int row = 0;
    GridCell(m_cursor, &column, &row);
    const float scale = scenelayout::PulseScale(m_blinkAngle);
    s->SetScale(scale, scale, 1.0f);
    // Drawn over the plain key with the other picture set, pulsing in size.
    s->Draw(120.0f + 40.0f * column, 512.0f + 40.0f * row, &kCharacterPictures.rects[m_cursor], kWhite, 0, 1,
            kAlignTopLeft);
    s->SetScale(1.0f, 1.0f, 1.0f);
}

void CNameEntryScene::DrawUploadPictures()
{
    // Read once, so that a worker finishing halfway through cannot mix two states in one frame.
    const int state = m_uploadState.load(std::memory_order_acquire);
    if (state == UPLOAD_NONE)
        return;
    DrawRect2D(nullptr, kDim);
    CImageSprite* s = m_recordSprite1;
    s->SetScale(1.0f, 1.0f, 1.0f);
    const float p = scenelayout::PulseAlpha(m_pulseAngle);
    s->SetAlpha(p);
    if (state == UPLOAD_SENDING) {
        s->Draw(300.0f, 320.0f, &kSending, Alpha(p), 0, 0, kAlignTopLeft);
    } else if (state == UPLOAD_SENT || state == UPLOAD_FAILED) {
        s->Draw(300.0f, 320.0f, state == UPLOAD_SENT ? &kUploaded : &kFailed, Alpha(p), 0, 0, kAlignTopLeft);
    }
    s->SetAlpha(1.0f);
    if (state != UPLOAD_ASKING)
        return;
    s->Draw(170.0f, 320.0f, &kQuestion, kWhite, 0, 0, kAlignTopLeft);
    const float pulse = scenelayout::PulseScale(m_menuAngle);
    // The chosen answer takes the lit picture and the pulsing scale, and the other stays plain at
    // scale 1.
    const bool yes = m_uploadChoice == UPLOAD_CHOICE_YES;
    s->SetScale(yes ? pulse : 1.0f, yes ? pulse : 1.0f, 1.0f);
    s->Draw(356.0f, 436.0f, yes ? &kYesLit : &kYesPlain, kWhite, 0, 1, kAlignTopLeft);
    s->SetScale(yes ? 1.0f : pulse, yes ? 1.0f : pulse, 1.0f);
    s->Draw(497.0f, 436.0f, yes ? &kNoPlain : &kNoLit, kWhite, 0, 1, kAlignTopLeft);
    s->SetScale(1.0f, 1.0f, 1.0f);
}

int CNameEntryScene::Draw()
{
    // Load clones the four sprites together, so this one stands for all of them.
    if (m_backSprite == nullptr)
        return 0;
    // With depth testing off, the pictures cover each other in the order they are drawn.
    if (m_device != nullptr)
        m_device->SetZEnable(FALSE);
    const CSaveData* save = GetSaveData();
    const bool unlockedNow = save != nullptr && save->IsExtraUnlocked();
    // CommitName raises the upload question in the same step as the unlock, so the table stays up
    // until that has been dealt with.
    if (m_unlockedBefore == 0 && unlockedNow && GetUploadState() == UPLOAD_NONE) {
        // The notice stays behind the menu until the scene is left.
        m_noticeSprite->DrawStretchedAt(0.0f, 0.0f, &kScreen, kWhite);
    } else {
        m_backSprite->DrawStretchedAt(0.0f, 0.0f, &kScreen, kWhite);
        m_recordSprite2->SetScale(1.0f, 1.0f, 1.0f);
        m_recordSprite2->Draw(0.0f, 25.0f, &kTitleBar, kWhite, 0, 0, kAlignTopLeft);
        DrawRecordTable();
        if (m_rank != -1)
            DrawGrid();
        DrawUploadPictures();
    }
    m_menu.Draw();
    return 1;
}
