// Sounds over arbitrary bytes: WAVE and Ogg, static and streamed, loaded,
// played and mixed for a little over a second. A bad file must fail its
// load or play something; nothing may crash, hang or read out of bounds.
#include "FuzzQuiet.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundBuffer.h"
#include "platform/dsound/DSound.h"
#include "platform/dsound/DSoundTesting.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

CSound* Device()
{
    static CSound* sound = [] {
        static int window;
        SilenceMessageBoxes();
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        auto* s = new CSound;
        if (!s->Init(reinterpret_cast<CAppWindow*>(&window)))
            std::abort();
        return s;
    }();
    return sound;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    Device();
    const std::uint8_t mode = data[0];
    const bool ogg = mode & 1;
    DWORD flags = (mode & 2) ? DSBCAPS_STATIC : ((mode & 4) ? DSBCAPS_CTRLPOSITIONNOTIFY : 0);
    if (mode & 8)
        flags |= DSBCAPS_CTRL3D;
    const float loopStart = static_cast<float>(static_cast<int>(data[1]) - 64) / 16.0f;
    const std::uint8_t* bytes = data + 2;
    std::size_t count = size - 2;
    // Half the inputs become a well-formed RIFF WAVE head with fields and
    // sizes from the input, so the fuzzer reaches the players and the mixer.
    std::vector<std::uint8_t> made;
    if ((mode & 0x10) && !ogg && count >= 12) {
        auto put32 = [&](std::uint32_t v) { made.insert(made.end(), {std::uint8_t(v), std::uint8_t(v >> 8),
                                                                     std::uint8_t(v >> 16), std::uint8_t(v >> 24)}); };
        auto put16 = [&](std::uint16_t v) { made.insert(made.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
        const std::uint16_t channels = 1 + (bytes[0] & 1);
        const std::uint16_t bits = (bytes[0] & 2) ? 16 : 8;
        const std::uint32_t rate = 4000u + (std::uint32_t(bytes[1]) | std::uint32_t(bytes[2]) << 8) * 2u;
        std::uint32_t dataSize;
        std::memcpy(&dataSize, bytes + 4, 4);
        if (!(bytes[3] & 1))
            dataSize = static_cast<std::uint32_t>(count - 8);
        made.insert(made.end(), {'R', 'I', 'F', 'F'});
        put32(static_cast<std::uint32_t>(36 + count - 8));
        made.insert(made.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put32(16);
        put16(1);
        put16(channels);
        put32(rate);
        put32(rate * channels * bits / 8);
        put16(static_cast<std::uint16_t>(channels * bits / 8));
        put16(bits);
        made.insert(made.end(), {'d', 'a', 't', 'a'});
        put32(dataSize);
        made.insert(made.end(), bytes + 8, bytes + count);
        bytes = made.data();
        count = made.size();
    }
    CSoundBuffer s;
    if (s.LoadFromMemory(bytes, ogg ? "f.ogg" : "f.wav", static_cast<DWORD>(count), 2, flags)) {
        std::vector<std::int16_t> out(2 * 4410);
        const int v = s.Play(DSBPLAY_LOOPING, loopStart, 1);
        for (int i = 0; i < 12; ++i) {
            qplat::PullSoundSink(out.data(), 4410);
            s.UpdateAll();
        }
        if (v >= 0)
            s.Stop(static_cast<DWORD>(v), 1);
    }
    s.Release();
    return 0;
}
