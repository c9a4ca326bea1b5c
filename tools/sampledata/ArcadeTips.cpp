/*
 * Looks up the three explanation lines of an arcade stage by its number and returns them as
 * pointers to string literals, which stay valid for the whole run, so callers free nothing.
 */
#include "ArcadeTips.h"

namespace sample {

ArcadeStageTips ArcadeTipsOfStage(int stage)
{
    // By the stage's race rule (the stage's number): what wins it, what loses it.
    static const ArcadeStageTips kTips[6] = {
        {{"Flap to stay up in the air", "One touch of a tree, a rock or a shot ends the run",
          "Fly on to the goal!"}},
        {{"Flap to stay up in the air", "Collect 30 mushrooms before the goal", "Do it before the goal comes!"}},
        {{"Flap to stay up in the air", "Enemies shoot: one hit ends the run", "Fly on to the goal!"}},
        {{"Flap to stay up in the air", "Dive onto 10 enemies from above", "Do it before the goal comes!"}},
        {{"Bump your three rivals out of the race", "Pick up items and cast your spell",
          "Do it before the goal comes!"}},
        {{"Race your rival to the goal", "Touching your rival ends the run", "So do enemies and shots!"}},
    };
    static const ArcadeStageTips kPlain = {
        {"Flap to stay up in the air", "Pick up items and cast your spell", "Reach the goal first!"}};
    // Both ends are checked, so stage -1 or 6 gets kPlain instead of reading outside kTips, while
    // stage 1 gets the mushroom lines.
    return stage >= 0 && stage < 6 ? kTips[stage] : kPlain;
}

} // namespace sample
