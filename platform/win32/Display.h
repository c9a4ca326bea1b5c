// The desktop a program shows itself on: whether there is one, and what
// happens when the one it had goes away.
#pragma once

#include <string>

namespace qplat {

// Empty when a desktop can be reached: DISPLAY or WAYLAND_DISPLAY is set, or
// the environment variable `driverVariable` (SDL_VIDEODRIVER for the game,
// QT_QPA_PLATFORM for the settings tool) names a driver to use. Otherwise
// the text that tells the person so, naming `program`.
std::string MissingDisplayMessage(const char* program, const char* driverVariable);

// For a program whose toolkit ends the process when it cannot connect (Qt):
// opens and closes a connection to the X server of DISPLAY, else to the
// Wayland compositor of WAYLAND_DISPLAY (SDL's video is not started: that
// one is the game's). Empty when one answers, with `driver` set to SDL's
// name of it ("x11", "wayland"); else the text the game tells when it
// cannot reach the display, naming the program.
std::string ProbeDisplay(std::string* driver);

// Why SDL's video could not start (empty when it could): no display, one
// that does not answer, or a driver named by hand that failed. Set by
// AcquireSdl.
std::string VideoRefusal();

// Called on the thread that found the X connection dead, before the program
// ends with status 1. The program writes there what a normal quit writes;
// it must not touch the window, the device or SDL's video again.
using DisplayLostHandler = void (*)();
void SetDisplayLostHandler(DisplayLostHandler handler);
// True once the display has gone: nothing may call into SDL's video then.
bool DisplayLost();

namespace display_detail {
// Checks before SDL's video starts and after, where it fell back to a driver
// nobody asked for; false with VideoRefusal set. Called by AcquireSdl.
bool MayStartVideo();
bool AcceptStartedVideo();
// SDL's video did not start: nothing answered where the person's session
// points, or the driver the person named failed.
void RefuseUnreachedDisplay();
// "<program>: cannot reach the display <DISPLAY or WAYLAND_DISPLAY>."
std::string UnreachedDisplayText();
// Takes over Xlib's handling of a lost connection once SDL's x11 driver runs.
void WatchXConnection();
} // namespace display_detail

} // namespace qplat
