// The in-memory output, for tests and benchmarks: nothing plays, and time
// stands still until PullSoundSink mixes frames on the caller's thread.
#include "platform/dsound/Internal.h"

#include <new>

namespace qplat::dsound {

namespace {

std::atomic<SoundOutput> s_requested{SoundOutput::Device};

// The newest sink device's mixer. Weak: the sink keeps nothing alive, and
// mixes for as long as the device or one of its buffers does.
std::mutex s_sinkMutex;
std::weak_ptr<Mixer> s_sink;

// Nothing runs on its own, so there is nothing to stop: a pull holds the
// mixer it mixes for the length of the pull.
class MemoryOutput final : public Output {};

} // namespace

bool MemoryOutputRequested()
{
    return s_requested.load() == SoundOutput::Sink;
}

std::unique_ptr<Output> OpenMemoryOutput(const std::shared_ptr<Mixer>& mixer)
{
    std::unique_ptr<Output> output(new (std::nothrow) MemoryOutput);
    if (!output)
        return nullptr;
    std::lock_guard lock(s_sinkMutex);
    s_sink = mixer;
    return output;
}

} // namespace qplat::dsound

namespace qplat {

void SetSoundOutput(SoundOutput output)
{
    dsound::s_requested.store(output);
}

std::size_t PullSoundSink(std::int16_t* out, std::size_t frames)
{
    std::lock_guard lock(dsound::s_sinkMutex);
    const std::shared_ptr<dsound::Mixer> mixer = dsound::s_sink.lock();
    if (!mixer || !out)
        return 0;
    mixer->Mix(out, frames);
    return frames;
}

} // namespace qplat
