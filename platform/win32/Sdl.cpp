/*
 * Counts the users of each SDL subsystem and passes SDL events on to registered listeners. A
 * subsystem is started when its count leaves zero and quit when it returns there, so acquires and
 * releases must pair up. Pumping polls SDL until nothing waits and sends each event through the
 * same dispatch that tests can call directly. The counts and the listener list have separate
 * locks, and no listener runs under either.
 */
#include "platform/win32/Sdl.h"

#include "platform/win32/Display.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

std::mutex s_sdlMutex;
std::map<Uint32, int> s_subsystemRefs;

std::mutex s_listenerMutex;
std::vector<std::pair<int, qplat::SdlEventListener>> s_listeners;
// Ids only count upwards, so the id of a removed listener is not handed to a later one.
int s_nextListener = 1;

// Video starts only where someone can see it (Display.h).
bool Start(Uint32 bit)
{
    if (bit != SDL_INIT_VIDEO)
        return SDL_InitSubSystem(bit) == 0;
    if (!qplat::display_detail::MayStartVideo())
        return false;
    if (SDL_InitSubSystem(bit) != 0) {
        qplat::display_detail::RefuseUnreachedDisplay();
        return false;
    }
    if (!qplat::display_detail::AcceptStartedVideo()) {
        // The count is still zero here, so a later ReleaseSdl would not quit video; it has to be
        // shut down on this path.
        SDL_QuitSubSystem(bit);
        return false;
    }
    qplat::display_detail::WatchXConnection();
    return true;
}

} // namespace

namespace qplat {

bool AcquireSdl(Uint32 subsystems)
{
    std::lock_guard lock(s_sdlMutex);
    // Walks the mask one bit at a time: 0x30 handles 0x10, then 0x20. The test for zero ends the
    // loop once the top bit has been shifted out.
    for (Uint32 bit = 1; bit != 0 && bit <= subsystems; bit <<= 1) {
        if ((subsystems & bit) == 0)
            continue;
        if (s_subsystemRefs[bit] == 0 && !Start(bit)) {
            // Undo what this call started.
            for (Uint32 b = 1; b < bit; b <<= 1) {
                if ((subsystems & b) != 0 && --s_subsystemRefs[b] == 0)
                    SDL_QuitSubSystem(b);
            }
            return false;
        }
        ++s_subsystemRefs[bit];
    }
    return true;
}

void ReleaseSdl(Uint32 subsystems)
{
    std::lock_guard lock(s_sdlMutex);
    for (Uint32 bit = 1; bit != 0 && bit <= subsystems; bit <<= 1) {
        if ((subsystems & bit) == 0)
            continue;
        auto it = s_subsystemRefs.find(bit);
        // A release without a matching acquire is ignored, so the count never goes below zero.
        if (it == s_subsystemRefs.end() || it->second == 0)
            continue;
        if (--it->second == 0)
            SDL_QuitSubSystem(bit);
    }
}

int AddSdlEventListener(SdlEventListener listener)
{
    std::lock_guard lock(s_listenerMutex);
    const int id = s_nextListener++;
    s_listeners.emplace_back(id, std::move(listener));
    return id;
}

void RemoveSdlEventListener(int id)
{
    std::lock_guard lock(s_listenerMutex);
    std::erase_if(s_listeners, [id](const auto& p) { return p.first == id; });
}

void DispatchSdlEvent(const SDL_Event& event)
{
    // Copy, so a listener may add or remove listeners while it runs.
    std::vector<std::pair<int, SdlEventListener>> listeners;
    {
        std::lock_guard lock(s_listenerMutex);
        listeners = s_listeners;
    }
    // Works from the copy: a listener removed during this event may still receive it, and one
    // added now first sees the next event.
    for (auto& [id, fn] : listeners)
        fn(event);
}

int PumpSdlEvents()
{
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return 0;
    int count = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        DispatchSdlEvent(e);
        // SDL hands these texts to the receiver; every listener has seen them now.
        if (e.type == SDL_TEXTEDITING_EXT)
            SDL_free(e.editExt.text);
        else if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT)
            SDL_free(e.drop.file);
        ++count;
    }
    return count;
}

} // namespace qplat
