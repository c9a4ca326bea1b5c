// The SDL2 output: an audio device whose callback pulls the mix.
#include "platform/dsound/Internal.h"

#include "platform/win32/Sdl.h"

#include <SDL.h>

#include <cstring>
#include <new>

namespace qplat::dsound {

namespace {

// Frames the device asks for at a time.
constexpr Uint16 kPeriodFrames = 1024;

class SdlOutput final : public Output {
public:
    explicit SdlOutput(std::shared_ptr<Mixer> mixer) : m_mixer(std::move(mixer)) {}

    ~SdlOutput() override
    {
        if (m_device != 0)
            SDL_CloseAudioDevice(m_device); // waits for a running callback
        if (m_sdl)
            ReleaseSdl(SDL_INIT_AUDIO);
    }

    // Starts the device; false when no device can play.
    bool Open()
    {
        if (!AcquireSdl(SDL_INIT_AUDIO))
            return false;
        m_sdl = true;
        const char* driver = SDL_GetCurrentAudioDriver();
        // The dummy and disk drivers play to nothing a person can hear.
        if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0)
            return false;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(kMixRate);
        want.format = AUDIO_S16SYS;
        want.channels = kOutputChannels;
        want.samples = kPeriodFrames;
        want.callback = &SdlOutput::Callback;
        want.userdata = m_mixer.get();
        SDL_AudioSpec have{};
        // SDL converts if the device wants another format.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0)
            return false;
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

private:
    static void Callback(void* user, Uint8* stream, int len)
    {
        static_cast<Mixer*>(user)->Mix(reinterpret_cast<std::int16_t*>(stream),
                                       static_cast<std::size_t>(len) / kOutputFrameBytes);
    }

    const std::shared_ptr<Mixer> m_mixer;
    SDL_AudioDeviceID m_device = 0;
    bool m_sdl = false;
};

} // namespace

std::unique_ptr<Output> OpenSdlOutput(const std::shared_ptr<Mixer>& mixer)
{
    std::unique_ptr<SdlOutput> output(new (std::nothrow) SdlOutput(mixer));
    if (!output || !output->Open())
        return nullptr;
    return output;
}

} // namespace qplat::dsound
