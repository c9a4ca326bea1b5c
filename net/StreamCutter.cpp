/*
 * Cuts incoming chunks into messages by switching between two states: filling the queue's
 * unfinished tail node, or gathering a header in m_header. Both carry over between calls, so a
 * stream needs its own cutter and the same queue each time. A refused header or a failed
 * allocation ends the cutting for good.
 */
#include "net/StreamCutter.h"

#include <algorithm>
#include <cstring>
#include <new>

StreamCutter::StreamCutter(std::size_t headerSize, MessageHeaderDecoder decode, void* context,
                           std::uint32_t maxBodyLength)
    : m_headerSize(std::clamp<std::size_t>(headerSize, 1, kMaxHeaderSize)), m_decode(decode), m_context(context),
      m_maxBodyLength(maxBodyLength)
{
}

bool StreamCutter::Feed(ByteQueue& queue, const std::uint8_t* bytes, std::size_t count)
{
    if (m_broken || (bytes == nullptr && count != 0))
        return Break();
    while (count > 0) {
        ByteQueueNode* tail = queue.Tail();
        if (tail != nullptr && !tail->Complete()) {
            const std::size_t n = std::min<std::size_t>(count, tail->total - tail->filled);
            std::memcpy(tail->buffer.get() + tail->filled, bytes, n);
            tail->filled += static_cast<std::uint32_t>(n);
            bytes += n;
            count -= n;
            continue;
        }
        // A new message: its header may arrive in pieces.
        const std::size_t take = std::min(count, m_headerSize - m_headerFilled);
        std::memcpy(m_header + m_headerFilled, bytes, take);
        m_headerFilled += take;
        bytes += take;
        count -= take;
        // With an 8-byte header and 5 bytes left in the chunk, those 5 are kept and the next call
        // takes 3 more.
        if (m_headerFilled < m_headerSize)
            return true;
        m_headerFilled = 0;

        std::uint32_t body = 0;
        // The cap is checked before the allocation, so an oversized length costs no memory.
        if (m_decode == nullptr || !m_decode(m_header, m_context, &body) || body > m_maxBodyLength)
            return Break();
        auto node = std::unique_ptr<ByteQueueNode>(new (std::nothrow) ByteQueueNode);
        const std::size_t total = m_headerSize + body;
        if (node)
            node->buffer.reset(new (std::nothrow) std::uint8_t[total]);
        if (!node || !node->buffer)
            return Break();
        std::memcpy(node->buffer.get(), m_header, m_headerSize);
        node->total = static_cast<std::uint32_t>(total);
        // The header counts as filled, so for a message without a body filled equals total at
        // once.
        node->filled = static_cast<std::uint32_t>(m_headerSize);
        queue.Append(std::move(node));
    }
    return true;
}
