// One loaded stage: the course parameters and the objects MapData.map puts
// on it (backdrops, sprites, model obstacles, effect objects), with their
// per-frame passes in a fixed order. Everything in the lists belongs to the
// map.
#pragma once

#include "game/race/MapDataFile.h"
#include "game/race/StageObject.h"

#include <memory>
#include <vector>

class CEnemy;
class CGameCamera;
class CGraphicsDevice;
class CImageSprite;
class CRacer;
class CRenderList;
class CqenPackFile;

using StageBackdropList = std::vector<std::unique_ptr<CStageBackdrop>>;
using StageSpriteList = std::vector<std::unique_ptr<CStageSpriteObject>>;
using StageModelList = std::vector<std::unique_ptr<CStageModelObject>>;
using StageEffectList = std::vector<std::unique_ptr<CStageEffectObject>>;
using StageEnemyList = std::vector<std::unique_ptr<CEnemy>>;

class CStageMap {
public:
    CStageMap();
    ~CStageMap();
    CStageMap(const CStageMap&) = delete;
    CStageMap& operator=(const CStageMap&) = delete;

    void SetCamera(CGameCamera* camera) { m_camera = camera; }
    CGameCamera* GetCamera() const { return m_camera; }

    // Reads the stage folder's keyed "Data.gpk" and the map file, and makes
    // the objects. False when the pack does not open ("Data.gpkが開けません"),
    // when the file does not open ("<name>が開けません") or is damaged
    // ("<name>のロードに失敗しました"), or when a picture, model or the
    // circles' blur picture is missing, or an enemy does not load from its
    // enemy folder. On failure the map is left empty,
    // never half made.
    bool Load(const char* fileName);
    // Deletes every object and the blur picture; parameters zeroed.
    void Release();

    // Flows on every object; enemies set up and given their perches.
    void Begin(CRacer** racers);
    void Update();
    void Draw(CGraphicsDevice* device, CRenderList* list);
    // The current segment on every sprite, model and effect object.
    void SetSegment(std::uint32_t segment);
    // Place on every sprite, model and effect object of edge mode 0.
    void PlaceObjects();

    // The parameters, with the flow as movement per frame (the file's x -0.125).
    const StageMapParams& GetParams() const { return m_params; }
    // The course may shorten itself at race begin.
    void SetCourseLength(float length) { m_params.courseLength = length; }
    Vec3 GetFlow() const { return Vec3(m_params.flow.x, m_params.flow.y, m_params.flow.z); }
    // What the file held, as stored.
    const MapDataFile& GetMapData() const { return m_data; }
    StageBackdropList& GetBackdropList() { return m_backdrops; }
    StageSpriteList& GetSpriteList() { return m_sprites; }
    StageModelList& GetModelList() { return m_models; }
    StageEffectList& GetEffectList() { return m_effects; }
    StageEnemyList& GetEnemyList() { return m_enemies; }
    // "bokasi.dds", only on a stage with circles.
    CImageSprite* GetBlurSprite() const { return m_blur.get(); }

private:
    bool Build(CqenPackFile& pack, const MapDataFile& data, const char* fileName);
    bool BuildBackdrops(CqenPackFile& pack, const MapDataFile& data);
    bool BuildSprites(CqenPackFile& pack, const MapDataFile& data);
    bool BuildModels(CqenPackFile& pack, const MapDataFile& data);
    void BuildEffects(const MapDataFile& data);
    bool BuildEnemies(const MapDataFile& data);

    StageMapParams m_params;
    MapDataFile m_data;
    StageBackdropList m_backdrops;
    StageSpriteList m_sprites;
    StageModelList m_models;
    StageEffectList m_effects;
    StageEnemyList m_enemies;
    std::unique_ptr<CImageSprite> m_blur;
    CGameCamera* m_camera = nullptr; // borrowed
};

// The stage pack's name for the blur picture of the circles.
inline constexpr char kStageBlurPicture[] = "bokasi.dds";
