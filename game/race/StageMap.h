// One loaded stage: the course parameters and what MapData.map says the
// stage holds. The objects themselves are made from these records when the
// stage objects are placed; until then the map keeps them as plain data.
#pragma once

#include "game/race/MapDataFile.h"

class CGameCamera;

class CStageMap {
public:
    CStageMap() = default;
    CStageMap(const CStageMap&) = delete;
    CStageMap& operator=(const CStageMap&) = delete;

    void SetCamera(CGameCamera* camera) { m_camera = camera; }
    CGameCamera* GetCamera() const { return m_camera; }

    // Reads the stage folder's keyed "Data.gpk" and the map file. False when
    // the pack does not open (no message), when the file does not open
    // ("<name>が開けません") or is damaged ("<name>のロードに失敗しました"),
    // or when the circles' blur picture is missing from the pack. On failure
    // the map is left empty, never half read.
    bool Load(const char* fileName);
    // Empties the map: parameters zeroed, no records.
    void Release();

    // The parameters, with the flow as movement per frame (the file's x -0.125).
    const StageMapParams& GetParams() const { return m_params; }
    // What the file holds, as stored, for placing the stage's objects.
    const MapDataFile& GetMapData() const { return m_data; }

private:
    StageMapParams m_params;
    MapDataFile m_data;
    CGameCamera* m_camera = nullptr; // borrowed
};

// The stage pack's name for the blur picture of the circles.
inline constexpr char kStageBlurPicture[] = "bokasi.dds";
