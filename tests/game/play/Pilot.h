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
// The stage's enemies on the screen or within `margin` of it, the ones
// still flying at the racers (not those already struck away).
std::vector<Circle> Enemies(CSceneDirector* director, float margin);
// The stage's things that fall from high up once they have come some way
// in (the whirls of leaves), as they are drawn now.
std::vector<Circle> Fallers(CSceneDirector* director);

// The key the game's settings give a logical button (8 to 25); 0 for none.
BYTE KeyOf(int button);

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
    // Items of this kind on the screen are flown to, as a player goes for
    // what the stage asks to be taken (-1: none sought).
    void Collect(std::int32_t itemKind) { m_collect = itemKind; }
    // The key of the dive attack (0: never). The pilot goes above the
    // nearest other racer and dives onto it, and beats its way out of a
    // dive that missed or a strike it took.
    void AttackWith(BYTE key) { m_diveKey = key; }
    // The height it keeps to when nothing comes (logic pixels from the
    // top), and the highest it flies.
    void CruiseAt(float y) { m_homeY = y; }
    void Ceiling(float y) { m_top = y; }
    // How far above an enemy it waits (0: as far as a wind-up falls from
    // level flight): it flaps up before the press so that the wind-up
    // falls less.
    void Pump(float above) { m_pump = above; }
    // The key of the attack (0: never attacks). The pilot dives on an enemy
    // below it when, by its own sense of the attack's wind-up, the dive
    // meets the enemy; a dive that misses is called off with three flaps.
    void HuntWith(BYTE key) { m_attackKey = key; }

    // Racers met in a brawl (on or off): the other racers are no hazard to
    // keep away from but bodies to bounce off, save one winding up or
    // diving above the racer, whose drop it steers out from under.
    void Brawl(bool on) { m_brawl = on; }

    void Fly(CRacer& me);

    // ---- falling things and the items sought among them ----
    // Things that fall once past the middle of the screen are heeded on
    // every way down they may take from there on, as a player who has seen
    // them fall expects; `speed` is how fast they fall (logic pixels a frame).
    void HeedFallers(float speed) { m_fallSpeed = speed; }
    // How many frames ahead it weighs the lanes against what comes.
    void LookAhead(int frames) { m_lookAhead = frames; }
    // Going for an item it climbs as fast as it must (false: no faster
    // than a flap at a time lifts).
    void ClimbFreely(bool freely) { m_climbFreely = freely; }
    // Weighing a lane below, it counts on sinking as the racer does,
    // gaining speed from its fall now (false: at a steady pace).
    void SinkFromRest(bool fromRest) { m_sinkFromRest = fromRest; }

private:
    float Lane(const Vec3& p);
    // The item sought next on the screen: the first to come past the racer.
    bool Sought(const Vec3& p, Circle* item) const;
    // The other racer hunted next on the screen: the nearest still flying.
    bool Hunted(const Vec3& p, Circle* racer) const;
    // The flap key beaten: down one frame, up the next.
    void BeatFlap();

    // The attack's keys this frame; true while they keep the flap key.
    bool Hunt(const Vec3& p, float rise);

    // Everything the pilot's dives have learned, by frames it has counted.
    struct Dive {
        int frame = 0;       // frames flown
        int pressedAt = -1;  // the attack key's last press
        bool diving = false; // falling at the dive's speed
        float targetY = 0;   // the height of the enemy it dives on
        int mash = 0;        // flap taps left to call a dive off
        float windUp = 60;   // frames from the press to the dive, as last seen
        float speed = 19;    // logic pixels a frame the dive falls, as last seen
    };

    // In a brawl: the column to steer to this frame (homeX unless a dive
    // above is to be stepped out of), and the hazards without the racers.
    bool m_brawl = false;
    float Brawled(const Vec3& p, float homeX);
    void KeepOutOfBrawl(std::vector<Circle>& hazards) const;

    CPlayHarness& m_game;
    const CRacer* m_me = nullptr;
    float m_foresight = 0.0f;
    float m_homeX = 300.0f;
    float m_homeY = 384.0f;
    float m_top = 130.0f;
    float m_pump = 0.0f;
    BYTE m_guardKey = 0;
    std::int32_t m_collect = -1;
    BYTE m_diveKey = 0;
    // Where the racer goes this frame for an item or a racer hunted (when
    // m_hasSought): its column and height.
    bool m_hasSought = false;
    Circle m_sought{};
    // Frames of the dive so far.
    int m_diving = 0;
    BYTE m_attackKey = 0;
    Dive m_dive;
    std::vector<Circle> m_lastEnemies;
    std::vector<Circle> m_lastOthers;
    float m_preyY = -1.0f; // the height to wait at for the next enemy (below 0: none)
    // The least room the racer has from what comes over the next frames
    // where it is now (below 0: a touch is coming).
    float m_danger = 0.0f;
    std::vector<Circle> m_lastHazards;
    float m_lane = 380.0f;
    bool m_seen = false;
    float m_lastY = 0.0f;
    bool m_seenX = false;
    float m_lastX = 0.0f;

    // ---- falling things ----
    // The ways down a faller not yet falling may take, added to what comes.
    void AddFallerPaths(std::vector<Circle>& hazards, std::vector<Vec3>& moves);
    float m_fallSpeed = 0.0f; // 0: fallers heeded as they move
    int m_lookAhead = 0; // 0: as far as the pilot looks by default
    bool m_climbFreely = false;
    bool m_fallerAhead = false; // a faller may yet come down across the screen
    bool m_sinkFromRest = false;
    float m_rise = 0.0f; // logic pixels a frame, up, as last seen
    float SinkIn(float frames) const;
};

// The pilot as a player of middle skill flies arcade stage `stage` (0 to
// 5): the keys it uses and where it keeps, learned on that stage's course.
void SetUpForArcadeStage(CPilot& pilot, int stage);

} // namespace playtest
