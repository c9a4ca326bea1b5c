#include "platform/win32/Display.h"

#include <SDL.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qplat {

namespace {

std::mutex s_mutex;
std::string s_refusal;
std::atomic<DisplayLostHandler> s_lostHandler{nullptr};
std::atomic<bool> s_lost{false};
bool s_watching = false;

bool IsSet(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != 0;
}

// A driver named by the person (the variable or SDL's hint, which reads it).
bool DriverAsked()
{
    const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return IsSet("SDL_VIDEODRIVER") || (hint != nullptr && hint[0] != 0);
}

void Refuse(std::string why)
{
    std::lock_guard lock(s_mutex);
    s_refusal = std::move(why);
}

void WriteErr(const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(2, text, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Xlib calls this when the connection breaks and ends the process if it
// returns; its default also runs exit handlers that call into SDL on the dead
// connection, where they spin for ever. Here nothing touches X again.
int OnXConnectionLost(void*)
{
    if (s_lost.exchange(true)) {
        // Another thread met it first and is ending the process.
        for (;;)
            ::pause();
    }
    WriteErr(program_invocation_short_name);
    WriteErr(": the display went away; ending\n");
    if (DisplayLostHandler handler = s_lostHandler.load())
        handler();
    ::_exit(1);
}

// Whether a connection opens where the session points, through the
// desktop's own client library (loaded as SDL loads it, and kept).
bool Answers(const char* library, const char* openName, const char* closeName)
{
    void* lib = ::dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (lib == nullptr)
        return false;
    using Open = void* (*)(const char*);
    using Close = void (*)(void*);
    auto open = reinterpret_cast<Open>(::dlsym(lib, openName));
    auto close = reinterpret_cast<Close>(::dlsym(lib, closeName));
    bool answers = false;
    if (open != nullptr && close != nullptr) {
        if (void* connection = open(nullptr)) {
            close(connection);
            answers = true;
        }
    }
    ::dlclose(lib);
    return answers;
}

} // namespace

std::string ProbeDisplay(std::string* driver)
{
    const char* reached = nullptr;
    if (IsSet("DISPLAY") && Answers("libX11.so.6", "XOpenDisplay", "XCloseDisplay"))
        reached = "x11";
    else if (IsSet("WAYLAND_DISPLAY") && Answers("libwayland-client.so.0", "wl_display_connect", "wl_display_disconnect"))
        reached = "wayland";
    if (reached == nullptr)
        return display_detail::UnreachedDisplayText();
    if (driver != nullptr)
        *driver = reached;
    return {};
}

std::string MissingDisplayMessage(const char* program, const char* driverVariable)
{
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || (driverVariable != nullptr && IsSet(driverVariable)))
        return {};
    std::string text = program != nullptr ? program : "";
    text += ": no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from a "
            "desktop session";
    if (driverVariable != nullptr) {
        text += ", or name a driver in ";
        text += driverVariable;
    }
    text += '.';
    return text;
}

std::string VideoRefusal()
{
    std::lock_guard lock(s_mutex);
    return s_refusal;
}

void SetDisplayLostHandler(DisplayLostHandler handler) { s_lostHandler.store(handler); }

bool DisplayLost() { return s_lost.load(); }

namespace display_detail {

bool MayStartVideo()
{
    if (DisplayLost()) {
        Refuse(std::string(program_invocation_short_name) + ": the display went away");
        return false;
    }
    if (DriverAsked()) {
        Refuse({});
        return true;
    }
    std::string missing = MissingDisplayMessage(program_invocation_short_name, "SDL_VIDEODRIVER");
    Refuse(missing);
    return missing.empty();
}

bool AcceptStartedVideo()
{
    if (DriverAsked())
        return true;
    // SDL falls back to drivers without a screen when it cannot reach the
    // desktop; nobody would see the game there.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0)
        return true;
    RefuseUnreachedDisplay();
    return false;
}

void RefuseUnreachedDisplay()
{
    if (DriverAsked()) {
        std::string why = program_invocation_short_name;
        const char* error = SDL_GetError();
        why += ": the video driver named in SDL_VIDEODRIVER did not start";
        if (error != nullptr && error[0] != 0)
            why += std::string(": ") + error;
        why += '.';
        Refuse(std::move(why));
        return;
    }
    Refuse(UnreachedDisplayText());
}

std::string UnreachedDisplayText()
{
    std::string why = program_invocation_short_name;
    why += ": cannot reach the display";
    if (const char* x = std::getenv("DISPLAY"); x != nullptr && x[0] != 0)
        why += std::string(" ") + x;
    else if (const char* w = std::getenv("WAYLAND_DISPLAY"); w != nullptr && w[0] != 0)
        why += std::string(" ") + w;
    why += '.';
    return why;
}

void WatchXConnection()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || SDL_strcmp(driver, "x11") != 0)
        return;
    std::lock_guard lock(s_mutex);
    if (s_watching)
        return;
    // SDL has loaded Xlib itself; only that copy's handler matters, and it
    // stays loaded so that the handler does too.
    void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (xlib == nullptr)
        return;
    using Handler = int (*)(void*);
    using SetHandler = Handler (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(::dlsym(xlib, "XSetIOErrorHandler"));
    if (set != nullptr) {
        set(OnXConnectionLost);
        s_watching = true;
    }
    ::dlclose(xlib);
}

} // namespace display_detail

} // namespace qplat
