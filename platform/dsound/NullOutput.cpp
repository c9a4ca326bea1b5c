// The null output: mixes in real time into nothing, on a thread of its own,
// so the game runs where no audio device exists.
#include "platform/dsound/Internal.h"

#include <chrono>
#include <new>
#include <system_error>
#include <thread>

namespace qplat::dsound {

namespace {

// 10 ms of output at a time.
constexpr std::size_t kPeriodFrames = kMixRate / 100;

class NullOutput final : public Output {
public:
    // Throws std::system_error when the thread cannot start.
    explicit NullOutput(std::shared_ptr<Mixer> mixer)
    {
        m_thread = std::thread([mixer = std::move(mixer), this] {
            std::vector<std::int16_t> scratch(kPeriodFrames * kOutputChannels);
            auto next = std::chrono::steady_clock::now();
            while (!m_stop.load()) {
                mixer->Mix(scratch.data(), kPeriodFrames);
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
    }

    ~NullOutput() override
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

std::unique_ptr<Output> OpenNullOutput(const std::shared_ptr<Mixer>& mixer)
{
    try {
        return std::unique_ptr<Output>(new (std::nothrow) NullOutput(mixer));
    } catch (const std::system_error&) {
        return nullptr;
    }
}

} // namespace qplat::dsound
