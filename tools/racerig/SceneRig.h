// A local versus race run through the whole game: the game booted on a
// headless device with the sound sink and a save folder of its own, the
// title reached, then the race started through the scene director and run
// frame by frame on scripted pads at a fixed frame time, exactly as the
// game's loop would run it. The determinism harness hashes it the same way
// as the bare rig.
#pragma once

#include "RaceRig.h"

#include <cstdint>
#include <string>

class CSceneDirector;

namespace racerig {

// How a frame of the loop runs: at the fixed 16 ms, or paced to real time
// the way the game's own loop paces it (the measured time is the frame's);
// and whether the pads' current flags are written too (the online input
// packs those).
struct FrameMode {
    bool realTime = false;
    bool currentFlags = false;
};

class CSceneRig {
public:
    CSceneRig() = default;
    ~CSceneRig();
    CSceneRig(const CSceneRig&) = delete;
    CSceneRig& operator=(const CSceneRig&) = delete;

    // The data folder must be the Data beside the program (the game enters
    // it from there). False with a reason when the game does not boot to the title or the
    // race does not start.
    bool Open(const RigOptions& options, std::string* error);
    // The game booted with saves of its own and the title reached, the
    // window at the options' size; no race yet.
    bool Boot(const RigOptions& options, std::string* error);
    void Close();

    // One frame of the loop: messages, the input's read, the pads (none:
    // the input as read), the director's update and the draw. False once
    // the game quit.
    bool Step(const PadState* pads, FrameMode mode = {});

    // One frame of the game with these pads written over the input
    // manager's pads 0 to 3.
    void Update(const PadState pads[4]);
    std::uint64_t Hash();

    CSceneDirector* Director() const;
    int Frame() const { return m_frame; }

private:
    void ResizeGame(int width, int height);
    std::string m_caller;
    std::string m_home;
    std::string m_oldHome;
    bool m_hadHome = false;
    bool m_open = false;
    int m_frame = 0;
};

} // namespace racerig
