// The in-game menu of the race, result and name-entry scenes: a list of
// pictured items over a dimmed screen, opened by a player's pause button or
// by the scene, with a yes/no question before anything that leaves the race.
// The items depend on the owning scene, the game mode and the race outcome.
// Choosing one changes the scene through the game event queue and, online,
// tells the other machines through the peer link.
#pragma once

#include "engine/core/List.h"

#include <initializer_list>

#include <cstdint>

class CImageSprite;
class CInputManager;
class CRacer;

enum PauseMenuState : std::uint32_t {
    PAUSE_CLOSED = 0,
    PAUSE_LIST = 1,
    PAUSE_CONFIRM = 2,
};

enum PauseItem : std::uint32_t {
    PAUSE_ITEM_BACK = 0,
    PAUSE_ITEM_RETRY = 1,
    PAUSE_ITEM_ROOM = 2,
    PAUSE_ITEM_CHAR_SELECT = 3,
    PAUSE_ITEM_VERSUS_SETUP = 4,
    PAUSE_ITEM_TITLE = 5,
    PAUSE_ITEM_QUESTION = 6,
    PAUSE_ITEM_YES = 7,
    PAUSE_ITEM_NO = 8,
    PAUSE_ITEM_CONTINUE = 9,
    PAUSE_ITEM_GIVE_UP = 10,
};

// Scene-set image the menu pictures are cut from.
constexpr int kPauseMenuImage = 21;

class CPauseMenu {
public:
    static constexpr std::uint32_t kMaxItems = 6;

    CPauseMenu() = default;
    virtual ~CPauseMenu();
    CPauseMenu(const CPauseMenu&) = delete;
    CPauseMenu& operator=(const CPauseMenu&) = delete;

    // Clones the menu picture; 0 (and nothing kept) without image 21.
    int Load(CList<CImageSprite*>* images);
    int Release();
    // Closed, cursor and owner 0, the list built for the scene.
    void Init(CRacer* racers, int sceneId);
    // When closed: the list rebuilt and shown, steered by that player. 1 when it opened.
    int Open(int player);
    // When open and owned by that player. 1 when it closed.
    int Close(int player);
    bool IsOpen() const { return m_state != PAUSE_CLOSED; }
    std::uint32_t GetLastAction() const { return m_chosen; }
    // Every frame, from the owning scene.
    void Update(CInputManager* input);
    // Last, over the scene.
    void Draw();

    void CheckOpen(CInputManager* input);
    void DoAction();
    void BuildItems();

    std::uint32_t GetState() const { return m_state; }
    std::uint32_t GetCursor() const { return m_cursor; }
    std::uint32_t GetHighlighted() const { return m_highlighted; }
    int GetOwner() const { return m_owner; }
    std::uint32_t GetItemCount() const { return m_count; }
    // PAUSE_ITEM_QUESTION past the list.
    std::uint32_t GetItem(std::uint32_t index) const { return index < m_count ? m_items[index] : PAUSE_ITEM_QUESTION; }
    int GetSceneId() const { return static_cast<int>(m_sceneId); }
    CImageSprite* GetSprite() const { return m_sprite; }

private:
    void SetItems(std::initializer_list<std::uint32_t> items);

    CImageSprite* m_sprite = nullptr;
    std::uint32_t m_state = PAUSE_CLOSED;
    std::uint32_t m_cursor = 0;
    std::uint32_t m_highlighted = 0;
    std::uint32_t m_chosen = 0;
    int m_owner = 0;
    std::uint32_t m_count = 0;
    std::uint32_t m_items[kMaxItems] = {};
    std::uint32_t m_sceneId = 0;
    CRacer* m_racers = nullptr; // the director's four racers
};
