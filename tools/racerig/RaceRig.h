// A whole race run headless or on the GL device, without the scenes: a
// window of a given size, the sample data set's effects and racers, a
// course on a stage, four racers on scripted pads, and the frame in the
// order the local race runs it. The determinism harness hashes its state;
// the stage benchmark times its update and draw.
#pragma once

#include "engine/core/AppWindow.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/input/InputManager.h"
#include "engine/core/List.h"
#include "engine/sound/Sound.h"
#include "game/race/CourseController.h"
#include "game/race/CpuController.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"

#include <cstdint>
#include <memory>
#include <string>

class CRenderList;

namespace racerig {

struct RigOptions {
    std::string dataFolder; // the sample data set
    int width = 1024;
    int height = 768;
    int stage = 0;
    std::uint32_t seed = 12345;
    bool headless = true;
    // Four computer racers (levels 0, 2, 4 and 5) in place of the scripted pads.
    bool computers = false;
};

// The pads of one frame: racer i's flap, attack, spell and guard buttons and
// its left, right, up and down, from a stream of its own seeded by the race
// seed, so a script is the same on every machine.
class CScriptedPads {
public:
    explicit CScriptedPads(std::uint32_t seed);
    // The pads of the next frame.
    void Next(PadState pads[4]);

private:
    std::uint32_t m_state[4];
    int m_direction[4] = {};
    int m_frame = 0;
};

// FNV-1a over a race's state: every racer's position, velocity, action,
// motion and counters, every stage object, the items, the computers'
// choices (none without a list), the course and the shared generator.
std::uint64_t HashRace(CRacer* racers, CCourseController& course, const CCpuControllerList* cpus);

class CRaceRig {
public:
    CRaceRig() = default;
    ~CRaceRig();
    CRaceRig(const CRaceRig&) = delete;
    CRaceRig& operator=(const CRaceRig&) = delete;

    // False with a reason when the window, the device, the data or the
    // course does not come up.
    bool Open(const RigOptions& options, std::string* error);
    void Close();

    // One race frame on these pads (ignored with computer racers): the
    // computers' thoughts, the racers' updates with the stage push and their
    // status, their moves, then the course and the effects.
    void Update(const PadState pads[4]);
    // The course, the racers and the effects drawn into the render list and
    // the list drawn; the night stage's circles over them. Finished on the
    // device when `finish`.
    void Draw(bool finish);

    // HashRace of the rig's race.
    std::uint64_t Hash();

    CCourseController& Course() { return m_course; }
    CRacer& Racer(int i) { return m_racers[i]; }
    CGraphicsDevice& Device() { return m_device; }
    int Frame() const { return m_frame; }

private:
    CAppWindow m_app;
    CGraphicsDevice m_device;
    CSound m_sound;
    bool m_soundOpen = false;
    std::unique_ptr<CEffectManager> m_effects;
    CGameCamera m_camera;
    std::unique_ptr<CResourceList> m_textures;
    CRacer m_models[4];
    CRacer m_racers[4];
    CRacer* m_slots[4] = {};
    CCourseController m_course;
    CCpuControllerList m_cpus;
    bool m_computers = false;
    CRenderList* m_list = nullptr;
    std::string m_caller;
    int m_frame = 0;
    bool m_open = false;
};

} // namespace racerig
