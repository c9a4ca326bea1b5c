// Test seams of the game's base: the foreground query of the sound rules.
#pragma once

// While set, IsWindowInFront answers `inFront` for every window.
void SetWindowInFrontForTesting(bool inFront);
void ClearWindowInFrontForTesting();
