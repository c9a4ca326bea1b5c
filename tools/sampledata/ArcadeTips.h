// What each arcade stage's explanation page tells the player.
#pragma once

namespace sample {

// The three lines of a stage's explanation page: how that stage is won and lost.
struct ArcadeStageTips {
    const char* lines[3];
};
ArcadeStageTips ArcadeTipsOfStage(int stage);

} // namespace sample
