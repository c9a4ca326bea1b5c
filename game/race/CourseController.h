// One race course for the four racers: its stage map, the distance run and
// the segment it is in, the goal, the stage's hazards (obstacle contact and
// wind gusts), the obstacle warning, the item manager, and the darkness
// outside a circle round each racer on night stages.
//
// One frame is one step: nothing here reads the measured frame time, so
// every peer of an online race runs the same course.
#pragma once

#include "engine/math/Math.h"
#include "game/race/StageMap.h"

#include <cstdint>
#include <memory>

class CGameCamera;
class CGraphicsDevice;
class CItemManager;
class CRacer;
class CRenderList;

// Stage numbers and their folders under "Map".
inline constexpr int kStageCount = 7;
extern const char* const kStageFolders[kStageCount];

// The obstacle warning's answers.
enum ObstacleWarning : std::int32_t {
    WARNING_FALLING = 0,
    WARNING_OBSTACLE = 1,
    WARNING_NONE = 2,
};

class CCourseController {
public:
    // How far past the goal line the race is decided.
    static constexpr float kDecidedPastGoal = -7.5f;
    // Wind: timers in units of 0.02 per frame.
    static constexpr float kWindTick = 0.02f;
    static constexpr float kGustLength = 1.5f;
    static constexpr float kCalmLength = 15.0f;

    CCourseController();
    // Clears every published pointer that still names this course.
    ~CCourseController();
    CCourseController(const CCourseController&) = delete;
    CCourseController& operator=(const CCourseController&) = delete;

    // The map and the item manager deleted; the published pointers to them cleared.
    void Release();

    CCourseController* SetStageNumber(std::int32_t n)
    {
        m_stageNumber = n;
        return this;
    }
    std::int32_t GetStageNumber() const { return m_stageNumber; }
    void SetCamera(CGameCamera* camera) { m_camera = camera; }
    CGameCamera* GetCamera() const { return m_camera; }
    CStageMap* GetStageMap() const { return m_map.get(); }
    CItemManager* GetItemManager() const { return m_items.get(); }
    CCourseController* GetSelf() { return this; }

    // Stores the camera and loads the stage of the stage number from
    // "Map\<folder>\MapData.map" below the current folder, which is back
    // where it was on every way out. False, with the game's message, for a
    // stage number outside the table, a missing folder or a map that does
    // not load; the race must not begin then.
    bool Load(CGameCamera* camera);
    bool LoadMap();
    bool IsLoaded() const { return m_loaded; }

    // Publishes the course and readies map, items, camera and racers. False
    // (and nothing changed) when no map is loaded.
    bool Begin(CRacer** racers);
    void Update();
    void Draw(CGraphicsDevice* device, CRenderList* list);
    void DrawPlayerCircles(CGraphicsDevice* device);
    std::int32_t UpdateObstacleWarning();
    // Course length - travelled: 0 or less once the goal line is reached.
    float GetRemainingDistance() const;

    // The steps of the update.
    void CountEnemies();
    void CollideRacer(CRacer* racer);
    void UpdateWind();
    bool CheckGoal();
    void MarkFinished();
    void UpdateDistanceBonus();

    float GetSegmentProgress() const { return m_segmentProgress; }
    float GetTravelled() const { return m_travelled; }
    std::uint32_t GetSegment() const { return m_segment; }
    float GetGustLeft() const { return m_gustLeft; }
    float GetNextGust() const { return m_nextGust; }
    std::int32_t GetWarningState() const { return m_warningState; }
    float GetBonusDistance() const { return m_bonusDistance; }

private:
    CRacer* Racer(int i) const;
    // The flow's length, the course speed per frame.
    float FlowLength() const;

    float m_segmentProgress = 0.0f;
    float m_travelled = 0.0f;
    std::uint32_t m_segment = 0;
    float m_gustLeft = 0.0f;
    float m_nextGust = 0.0f;
    std::int32_t m_warningState = WARNING_FALLING;
    std::unique_ptr<CStageMap> m_map;
    std::unique_ptr<CItemManager> m_items;
    std::int32_t m_stageNumber = 1;
    float m_bonusDistance = 0.0f;
    CRacer** m_racers = nullptr;        // borrowed
    CGameCamera* m_camera = nullptr;    // borrowed
    bool m_loaded = false;
};

// What a begun course publishes for the racers, items, shots, spell cards
// and computer opponents. Each is null (the direction zero) when no course
// is running; a course that goes clears what still names it.
extern CCourseController* g_CourseController;
extern CStageMap* g_StageMap;
extern CItemManager* g_ItemManager;
extern StageEnemyList* g_EnemyList;
extern Vec3 g_CourseDirection;
void SetCourseController(CCourseController* course);
void SetStageMap(CStageMap* map);
void SetItemManager(CItemManager* items);
void SetEnemyList(StageEnemyList* enemies);
void SetCourseDirection(const Vec3& direction);
CCourseController* GetCourseController();
CStageMap* GetStageMap();
CItemManager* GetItemManager();
StageEnemyList* GetEnemyList();
// The normalised flow of the running course.
Vec3 GetCourseDirection();
