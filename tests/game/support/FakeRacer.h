// A racer with only what the slot rules use: which template it copies, its
// character, colour and control state, and the colour steps it was asked for.
#pragma once

#include <vector>

namespace gametest {

struct FakeRacer {
    int model = -1; // the template copied last
    int character = 0;
    int colour = 0;
    int control = 0;
    std::vector<int> skipCalls; // count argument of each SkipTakenColour

    // A copy takes the template's model, character and colour, as the racer's
    // copy does; the control state is the slot's own.
    void CopyFrom(const FakeRacer& t)
    {
        model = t.model;
        character = t.character;
        colour = t.colour;
    }
    void SkipTakenColour(int count, int forward) { skipCalls.push_back(forward != 0 ? count : -count); }
    void SetColour(int c) { colour = c; }
    int GetColour() const { return colour; }
    void SetControlState(int c) { control = c; }
    int GetControlState() const { return control; }
    void SetCharacter(int c) { character = c; }
    int GetCharacter() const { return character; }
};

} // namespace gametest
