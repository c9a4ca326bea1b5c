// A player's hands for the booted play tests: keeps its racer on the screen,
// away from the edges and out of the way of what comes from the right, with
// taps of the flap key and the arrows. It sees what a person sees on the
// screen (its own racer's place and the hazards), nothing else.
#pragma once

#include "support/PlayHarness.h"

#include "platform/dinput/DInput.h"

#include <vector>

class CRacer;
class CSceneDirector;

namespace playtest {

// The default keys: the arrows steer, Z flaps.
constexpr BYTE kPilotLeft = DIK_LEFT;
constexpr BYTE kPilotRight = DIK_RIGHT;
constexpr BYTE kPilotFlap = DIK_Z;

// What a person sees coming: a round thing on the 1024x768 logic screen.
struct Circle {
    float x, y, r;
};

// Everything drawn in the race that hurts to touch: the stage's obstacles
// and effect objects, its enemies and their shots, and the other racers.
std::vector<Circle> Hazards(CSceneDirector* director, const CRacer* me);

class CPilot {
public:
    explicit CPilot(CPlayHarness& game) : m_game(game) {}

    // How far past the screen's edges the pilot heeds what comes (logic
    // pixels): a player who knows the stage's shooters looks out for their
    // shots before they fly in.
    void Foresee(float margin) { m_foresight = margin; }
    // The key that raises the racer's guard (0: never raised). The pilot
    // raises it when something is about to touch the racer wherever it goes.
    void GuardWith(BYTE key) { m_guardKey = key; }
    // The column it keeps to (logic pixels from the left).
    void KeepTo(float x) { m_homeX = x; }

    void Fly(CRacer& me);

private:
    float Lane(const Vec3& p);

    CPlayHarness& m_game;
    const CRacer* m_me = nullptr;
    float m_foresight = 0.0f;
    float m_homeX = 300.0f;
    BYTE m_guardKey = 0;
    // The least room the racer has from what comes over the next frames
    // where it is now (below 0: a touch is coming).
    float m_danger = 0.0f;
    std::vector<Circle> m_lastHazards;
    float m_lane = 380.0f;
    bool m_seen = false;
    float m_lastY = 0.0f;
    bool m_seenX = false;
    float m_lastX = 0.0f;
};

} // namespace playtest
