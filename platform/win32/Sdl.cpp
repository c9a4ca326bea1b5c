#include "platform/win32/Sdl.h"

#include "platform/win32/Display.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

std::mutex g_sdlMutex;
std::map<Uint32, int> g_subsystemRefs;

std::mutex g_listenerMutex;
std::vector<std::pair<int, qplat::SdlEventListener>> g_listeners;
int g_nextListener = 1;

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
    std::lock_guard lock(g_sdlMutex);
    for (Uint32 bit = 1; bit != 0 && bit <= subsystems; bit <<= 1) {
        if ((subsystems & bit) == 0)
            continue;
        if (g_subsystemRefs[bit] == 0 && !Start(bit)) {
            // Undo what this call started.
            for (Uint32 b = 1; b < bit; b <<= 1) {
                if ((subsystems & b) != 0 && --g_subsystemRefs[b] == 0)
                    SDL_QuitSubSystem(b);
            }
            return false;
        }
        ++g_subsystemRefs[bit];
    }
    return true;
}

void ReleaseSdl(Uint32 subsystems)
{
    std::lock_guard lock(g_sdlMutex);
    for (Uint32 bit = 1; bit != 0 && bit <= subsystems; bit <<= 1) {
        if ((subsystems & bit) == 0)
            continue;
        auto it = g_subsystemRefs.find(bit);
        if (it == g_subsystemRefs.end() || it->second == 0)
            continue;
        if (--it->second == 0)
            SDL_QuitSubSystem(bit);
    }
}

int AddSdlEventListener(SdlEventListener listener)
{
    std::lock_guard lock(g_listenerMutex);
    const int id = g_nextListener++;
    g_listeners.emplace_back(id, std::move(listener));
    return id;
}

void RemoveSdlEventListener(int id)
{
    std::lock_guard lock(g_listenerMutex);
    std::erase_if(g_listeners, [id](const auto& p) { return p.first == id; });
}

void DispatchSdlEvent(const SDL_Event& event)
{
    // Copy, so a listener may add or remove listeners while it runs.
    std::vector<std::pair<int, SdlEventListener>> listeners;
    {
        std::lock_guard lock(g_listenerMutex);
        listeners = g_listeners;
    }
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
