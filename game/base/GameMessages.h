// The game's error messages: a name followed by one of two Shift-JIS tails,
// in a box captioned "Error" (the window layer also writes it to stderr and
// shows it on the main thread from any thread).
#pragma once

#include "engine/core/LoadErrorText.h"

// name (null: empty) + tail.
void ShowGameError(const char* name, const char* tail);
