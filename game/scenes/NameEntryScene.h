// The name entry after a challenge run (scene 15): the local challenge
// table around the rank the run's score reaches, a 16-column character grid
// on which a qualifying player types a name of up to five characters, the
// entry stored with the date, the question whether to send it to the record
// server (sent on a worker thread of the scene's own), the notice when the
// entry unlocks the extra content, and the menu at the end.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Geometry.h"
#include "game/base/Scene.h"
#include "game/save/SaveData.h"
#include "game/scenes/PauseMenu.h"

#include <atomic>
#include <cstdint>
#include <thread>

class CCamera;
class CGraphicsDevice;
class CImageSprite;
class CInputManager;

enum UploadState : int {
    UPLOAD_NONE = 0,
    UPLOAD_ASKING = 1,
    UPLOAD_SENDING = 2,
    UPLOAD_SENT = 3,
    UPLOAD_FAILED = 4,
};

enum UploadChoice : std::uint8_t {
    UPLOAD_CHOICE_YES = 0,
    UPLOAD_CHOICE_NO = 1,
};

// The character grid: 16 columns, indices 0..89 characters, 90 the blank
// code (no cell of its own), 91 the space key, 92 the end key.
constexpr int kGridColumns = 16;
constexpr int kGridBlank = 90;
constexpr int kGridSpaceKey = 91;
constexpr int kGridEndKey = 92;
constexpr int kNameLength = 5;
// Codes from this one on are not drawn.
constexpr int kFirstUndrawnCode = 93;

// Scene-set images of the name entry.
constexpr int kRecordImage = 26;
constexpr int kUnlockNoticeImage = 29;

class CNameEntryScene : public CScene {
public:
    // Rows of the table shown: five around a rank, ten while browsing.
    static constexpr int kRowsAroundRank = 5;
    static constexpr int kBrowseRows = 10;
    static constexpr std::uint32_t kLastFirstRow = 10;

    CNameEntryScene() = default;
    // Release.
    ~CNameEntryScene() override;

    int GetSceneId() const override { return SCENE_NAME_ENTRY; }

    // Clones the four pictures, makes the camera current, loads the menu; 0
    // (nothing kept) without the scene set's images.
    int Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CCamera* camera);
    // Joins the upload worker first.
    void Release();
    int Init(CRacer* racers);
    int Update(CInputManager* input);
    int Draw();

    void HandleGridInput(CInputManager* input);
    void CommitName();
    bool IsCommitted() const { return m_committed != 0; }
    // Waits for the upload worker, if one ran. Before the scene is left and
    // before the save data it reads is written or freed.
    void JoinUpload();
    // The worker's body: the installed uploader with the save data and the entry.
    void UploadBody();

    static void GridCell(int index, int* column, int* row);
    // Where the cursor goes from `cursor` by one grid move.
    static int GridUp(int cursor);
    static int GridDown(int cursor);
    static int GridLeft(int cursor);
    static int GridRight(int cursor);
    // The table rows shown, top to bottom (count written to *count).
    void ShownRows(int* rows, int* count) const;
    // What table row `row` shows: the record of that index, or -1 for the
    // entry being typed (the table opens a gap at its rank until stored).
    int RecordOfRow(int row) const;

    void DrawRecordTable();
    void DrawNameCodes(float x, float y, const std::uint8_t* codes, std::uint32_t colour, CImageSprite* sprite,
                       const FRect* pictures);
    void DrawNumberRight(float x, float y, std::uint32_t value, std::uint32_t colour, CImageSprite* sprite,
                         const FRect* digits, const FRect* suffix);
    void DrawDate(float x, float y, int year, int month, int day, std::uint32_t colour, CImageSprite* sprite,
                  const FRect* digits);

    // The state, for the director and the tests.
    int GetNameLength() const { return m_nameLength; }
    int GetCursor() const { return m_cursor; }
    void SetCursor(int cursor) { m_cursor = cursor; }
    int GetRank() const { return m_rank; }
    const NameRecord& GetEntry() const { return m_entry; }
    bool IsStored() const { return m_stored; }
    int GetUploadState() const { return m_uploadState.load(std::memory_order_acquire); }
    std::uint8_t GetUploadChoice() const { return m_uploadChoice; }
    bool HasUnlockNotice() const { return m_unlockNotice != 0; }
    bool WasUnlockedBefore() const { return m_unlockedBefore != 0; }
    std::uint32_t GetFirstRow() const { return m_firstRow; }
    float GetSlideTimer() const { return m_slideTimer; }
    bool IsUploadRunning() const { return m_uploadThread.joinable(); }
    CPauseMenu* GetMenu() { return &m_menu; }
    bool IsLoaded() const { return m_recordSprite2 != nullptr; }

private:
    // After the upload answer (or its refusal): the menu, or first the notice.
    void GoOn();
    void OpenMenu();
    void DrawGrid();
    void DrawUploadPictures();

    CGraphicsDevice* m_device = nullptr; // borrowed
    CImageSprite* m_backSprite = nullptr;
    CImageSprite* m_recordSprite1 = nullptr;
    CImageSprite* m_recordSprite2 = nullptr;
    CImageSprite* m_noticeSprite = nullptr;
    CPauseMenu m_menu;
    int m_nameLength = 0;
    int m_cursor = 0;
    float m_blinkAngle = 0.0f;
    float m_slideTimer = 0.0f;
    std::uint32_t m_firstRow = 0;
    NameRecord m_entry{};
    int m_rank = -1;
    int m_committed = 0;
    // Written by the worker, read by the main thread.
    std::atomic<int> m_uploadState{UPLOAD_NONE};
    std::thread m_uploadThread;
    const CSaveData* m_uploadSave = nullptr; // what the running worker reads
    std::uint8_t m_uploadChoice = UPLOAD_CHOICE_YES;
    float m_pulseAngle = 0.0f;
    float m_menuAngle = 0.0f;
    int m_unlockedBefore = 0;
    int m_unlockNotice = 0;
    // The entry went into the table (the gap closes).
    bool m_stored = false;
};
