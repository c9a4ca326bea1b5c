// How scenes set up the four racer slots from the racer templates, written
// against the racer operations they use so that the racer class and test
// racers both fit:
//   CopyFrom(const Racer&), SkipTakenColour(int count, int forward),
//   SetColour(int), GetColour(), SetControlState(int), GetControlState(),
//   SetCharacter(int), GetCharacter().
// Templates: entries 0..5 one per playable character, 6 the race model of
// character 1.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Random.h"
#include "game/base/Scene.h"
#include "game/race/RaceTypes.h"

#include <cstdint>

// The character selects' slot set-ups.
enum SlotSetup : int {
    SLOT_SETUP_ONLINE_SELECT = 3,
    SLOT_SETUP_FOUR_SELECT = 4,
    SLOT_SETUP_CHALLENGE_SELECT = 5,
};

constexpr std::uint32_t kRacerTemplateCount = 7;
constexpr std::uint32_t kMenuModelOfCharacter1 = 1;
constexpr std::uint32_t kRaceModelOfCharacter1 = 6;

template <class Racer>
bool HasRacerTemplates(const CList<Racer*>& templates, std::uint32_t needed)
{
    if (templates.GetCount() < needed)
        return false;
    for (std::uint32_t i = 0; i < needed; ++i)
        if (templates.GetAt(i) == nullptr)
            return false;
    return true;
}

// Prepares the four slots for a character select. Online select: a slot no
// player holds becomes a computer copy of a random template with a colour no
// earlier slot of its character uses, a held slot is human. Four-player
// select: every slot a copy of template 0 in colour variant i, human for slot
// 0 and the slots that have a joystick, else computer. Challenge select: the
// local slot a human copy of template 0 in its own colour, the others absent.
// False, and nothing changed, without the templates or for another mode.
template <class Racer>
bool SetupRacerSlots(Racer* racers, const CList<Racer*>& templates, int mode, const int slotInUse[4], int localSlot,
                     int joystickCount)
{
    if (racers == nullptr || !HasRacerTemplates(templates, 6))
        return false;
    switch (mode) {
    case SLOT_SETUP_ONLINE_SELECT:
        if (slotInUse == nullptr)
            return false;
        for (int i = 0; i < 4; ++i) {
            if (slotInUse[i] == 0) {
                racers[i].CopyFrom(*templates.GetAt(RandomBelow(6)));
                racers[i].SkipTakenColour(i, 1);
                racers[i].SetControlState(RACER_COMPUTER);
            } else {
                racers[i].SetControlState(RACER_HUMAN);
            }
        }
        return true;
    case SLOT_SETUP_FOUR_SELECT:
        for (int i = 0; i < 4; ++i) {
            racers[i].CopyFrom(*templates.GetAt(0));
            racers[i].SetColour(i);
            racers[i].SetControlState(i == 0 || i < joystickCount ? RACER_HUMAN : RACER_COMPUTER);
        }
        return true;
    case SLOT_SETUP_CHALLENGE_SELECT:
        if (localSlot < 0 || localSlot > 3)
            return false;
        for (int i = 0; i < 4; ++i) {
            if (i == localSlot) {
                racers[i].CopyFrom(*templates.GetAt(0));
                racers[i].SetColour(i);
                racers[i].SetControlState(RACER_HUMAN);
            } else {
                racers[i].SetControlState(RACER_ABSENT);
            }
        }
        return true;
    default:
        return false;
    }
}

// Every racer of character 1 takes the race model in a race scene (7..10)
// and the menu model elsewhere, keeping its control state and colour.
template <class Racer>
bool ApplyRaceModelsTo(Racer* racers, int count, int sceneId, const CList<Racer*>& templates)
{
    if (racers == nullptr || !HasRacerTemplates(templates, kRacerTemplateCount))
        return false;
    const Racer& model = *templates.GetAt(IsRaceScene(sceneId) ? kRaceModelOfCharacter1 : kMenuModelOfCharacter1);
    for (int i = 0; i < count; ++i) {
        Racer& r = racers[i];
        if (r.GetCharacter() != 1)
            continue;
        const int control = r.GetControlState();
        const int colour = r.GetColour();
        r.CopyFrom(model);
        r.SetCharacter(1);
        r.SetControlState(control);
        r.SetColour(colour);
    }
    return true;
}
