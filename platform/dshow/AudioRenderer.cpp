// The film's sound on its way out: the queue of resampled frames, the writer
// that keeps the output's ring filled in step with its cursor, and the audio
// renderer filter that carries the engine's output into the graph.
#include "platform/dshow/Internal.h"

#include <algorithm>

namespace qplat::dshow {

void AudioQueue::Push(std::int64_t at, const std::int16_t* samples, std::size_t frames)
{
    if (frames == 0)
        return;
    if (Frames() == 0) {
        m_samples.clear();
        m_head = 0;
        m_start = at;
    }
    m_samples.insert(m_samples.end(), samples, samples + frames * kMovieAudioChannels);
}

void AudioQueue::Pop(std::size_t frames)
{
    frames = std::min(frames, Frames());
    m_head += frames * kMovieAudioChannels;
    m_start += static_cast<std::int64_t>(frames);
    if (m_head == m_samples.size()) {
        m_samples.clear();
        m_head = 0;
    } else if (m_head > (1u << 16) && m_head > m_samples.size() / 2) {
        // Keep the vector from growing without bound as it is read.
        m_samples.erase(m_samples.begin(), m_samples.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
}

void AudioQueue::DropBefore(std::int64_t frame)
{
    if (frame > m_start)
        Pop(static_cast<std::size_t>(std::min<std::int64_t>(frame - m_start, static_cast<std::int64_t>(Frames()))));
}

void AudioQueue::Clear()
{
    m_samples.clear();
    m_head = 0;
    m_start = 0;
}

void AudioRingWriter::Reset(AudioRendererOutput* output, std::int64_t origin)
{
    m_output = output;
    m_origin = origin;
    m_played = 0;
    m_written = 0;
    m_lastCursor = 0;
    // A rewound ring is silent throughout.
    m_cleared = output ? output->RingFrames() : 0;
}

std::int64_t AudioRingWriter::FillLimit() const
{
    if (!m_output)
        return m_origin;
    return m_origin + m_played + m_output->RingFrames();
}

bool AudioRingWriter::WriteAt(std::int64_t at, const std::int16_t* samples, std::size_t frames)
{
    const DWORD ring = m_output->RingFrames();
    return m_output->Write(static_cast<DWORD>(at % ring), samples, static_cast<DWORD>(frames));
}

bool AudioRingWriter::WriteSilence(std::int64_t from, std::int64_t to)
{
    if (to <= from)
        return true;
    const auto n = static_cast<std::size_t>(to - from);
    if (m_zeros.size() < n * kMovieAudioChannels)
        m_zeros.assign(n * kMovieAudioChannels, 0);
    return WriteAt(from, m_zeros.data(), n);
}

std::size_t AudioRingWriter::Service(AudioQueue& queue, std::int64_t now)
{
    if (!m_output)
        return 0;
    const DWORD ring = m_output->RingFrames();
    DWORD cursor = 0;
    if (ring == 0 || !m_output->GetPlayCursor(&cursor) || cursor >= ring)
        return 0;
    m_played += (cursor + ring - m_lastCursor) % ring;
    m_lastCursor = cursor;
    // The ring played past what it was given: what it missed is gone.
    m_written = std::max(m_written, m_played);
    m_cleared = std::max(m_cleared, m_written);
    // An output more than half a ring behind the clock (a stalled device)
    // is taken up at the clock again rather than left out of step for good.
    if (m_origin + m_played < now - static_cast<std::int64_t>(ring / 2)) {
        m_origin = now - m_played;
        m_written = m_played;
        m_cleared = m_played;
    }
    const std::int64_t limit = m_played + ring;

    // Sound due before the clock, or before what the ring has taken, is late.
    queue.DropBefore(std::max(now, m_origin + m_written));
    std::size_t wrote = 0;
    if (queue.Frames() > 0) {
        // A gap before the queued sound stays silent.
        const std::int64_t front = std::min(queue.Start() - m_origin, limit);
        if (front > m_written) {
            if (!WriteSilence(m_written, std::min(front, m_cleared)))
                return 0;
            m_written = front;
            m_cleared = std::max(m_cleared, m_written);
        }
        while (m_written < limit && queue.Frames() > 0) {
            const std::int64_t untilWrap = ring - (m_written % ring);
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>({static_cast<std::int64_t>(queue.Frames()), limit - m_written, untilWrap}));
            if (!WriteAt(m_written, queue.Data(), n))
                break;
            queue.Pop(n);
            m_written += static_cast<std::int64_t>(n);
            wrote += n;
        }
        m_cleared = std::max(m_cleared, m_written);
    }
    // What plays after the written sound is silence, never last round's.
    while (m_cleared < limit) {
        const std::int64_t untilWrap = ring - (m_cleared % ring);
        const std::int64_t to = std::min(limit, m_cleared + untilWrap);
        if (!WriteSilence(m_cleared, to))
            break;
        m_cleared = to;
    }
    return wrote;
}

HRESULT AudioRendererFilter::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IBaseFilter || iid == IID_QplatAudioRenderer) {
        *out = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return kNoInterface;
}

} // namespace qplat::dshow

namespace qplat {

HRESULT CreateAudioRenderer(std::unique_ptr<AudioRendererOutput> output, IBaseFilter** filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    if (!output || output->RingFrames() == 0)
        return E_INVALIDARG;
    *filter = new dshow::AudioRendererFilter(std::move(output));
    return S_OK;
}

} // namespace qplat
