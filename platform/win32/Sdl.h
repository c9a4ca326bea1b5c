// SDL start-up shared by the layers, and the one place SDL events are pumped.
//
// The window, input and text-entry layers each listen to the events they
// need; whoever pumps (the message loop, or a test) feeds them all.
#pragma once

#include <SDL.h>

#include <functional>

namespace qplat {

// Starts SDL subsystems with reference counts; false when SDL cannot start them.
bool AcquireSdl(Uint32 subsystems);
void ReleaseSdl(Uint32 subsystems);

using SdlEventListener = std::function<void(const SDL_Event&)>;
// Returns an id for RemoveSdlEventListener. Listeners run on the pumping thread.
int AddSdlEventListener(SdlEventListener listener);
void RemoveSdlEventListener(int id);

// Takes every waiting SDL event and gives it to each listener, in the order
// they were added, then frees the texts SDL leaves to the receiver
// (SDL_TEXTEDITING_EXT, SDL_DROPFILE, SDL_DROPTEXT): listeners copy what they
// keep. Returns the number of events.
int PumpSdlEvents();
// Gives one event to the listeners, as if SDL had delivered it (tests).
void DispatchSdlEvent(const SDL_Event& event);

} // namespace qplat
