// The records (scene 13): the play time and the flap total, and two boards
// of tables — one page per stage, and the local challenge records with the
// online ranking. On the ranking page the player can fetch the current
// ranking from the record server; the fetch runs on a worker thread the
// scene owns, into a buffer of its own, and the scene copies the rows into
// the save data on its own thread once the worker is done.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Geometry.h"
#include "game/base/Scene.h"
#include "game/save/SaveData.h"
#include "game/scenes/MenuPictures.h"

#include <atomic>
#include <cstdint>
#include <thread>

class CCamera;
class CImageSprite;
class CInputManager;
class CSoundHandle;

enum RecordsDownload : int {
    RECORDS_DOWNLOAD_IDLE = 0,
    RECORDS_DOWNLOADING = 2,
    RECORDS_DOWNLOAD_FINISHED = 3,
    RECORDS_DOWNLOAD_FAILED = 4,
};

enum RecordsSlide : std::uint8_t {
    RECORDS_BOARD_IN = 0,
    RECORDS_PAGE_IN = 1,
    RECORDS_PAGE_OUT = 2,
    RECORDS_BOARD_OUT = 3,
};

constexpr int kRecordsAtlasImage = 26;
// The guard button starts the download on the ranking page.
constexpr int kButtonDownload = 25;

class CRecordsScene : public CScene {
public:
    static constexpr std::uint32_t kMaxScroll = 10;
    static constexpr std::uint32_t kRows = 10;

    CRecordsScene() = default;
    // Waits for a running download.
    ~CRecordsScene() override;

    int GetSceneId() const override { return SCENE_RECORDS; }
    int Load(void* unused, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds, CCamera* camera);
    int Init();
    int Update(CInputManager* input);
    int Draw();
    // Waits for a running download, then frees the pictures and the music.
    void Release();
    // Waits for a running download and takes its rows (the director calls
    // it before the save files are written).
    void FinishDownload();

    std::uint32_t GetBoard() const { return m_board; }
    std::uint32_t GetPage() const { return m_page; }
    std::uint32_t GetScroll() const { return m_scroll; }
    float GetSlideTime() const { return m_slideTime; }
    std::uint8_t GetSlideKind() const { return m_slideKind; }
    int GetDownload() const { return m_download.load(std::memory_order_acquire); }

    // The atlas pictures' text, for the draw and the tests: the pen advance
    // of each piece drawn, right-aligned numbers, dates, names.
    void DrawNumber(float x, float y, std::uint32_t n, const FRect* suffix);
    void DrawDate(float x, float y, std::uint16_t year, std::uint8_t month, std::uint8_t day);
    void DrawName(float x, float y, const std::uint8_t codes[5]);
    void DrawBoard(std::uint32_t board, std::uint32_t page, std::uint32_t scroll, float t, std::uint8_t kind,
                   bool header);

private:
    void StartDownload();
    // Joins a finished worker and takes its rows; with `wait` also a
    // running one.
    void CollectDownload(bool wait);
    void Advance();

    CMenuPictures m_pictures;
    std::uint32_t m_page = 0;
    std::uint32_t m_board = 0;
    std::uint32_t m_scroll = 0;
    float m_slideTime = 0.0f;
    std::uint8_t m_slideKind = RECORDS_BOARD_IN;
    std::atomic<int> m_download{RECORDS_DOWNLOAD_IDLE};
    std::thread m_thread;
    // Written by the worker only, read by the scene only after the join.
    NameRecord m_downloaded[kNameRanks] = {};
    bool m_downloadOk = false;
    float m_pulse = 0.0f;
};
