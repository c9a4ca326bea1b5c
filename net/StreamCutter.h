// Cuts a byte stream of header-prefixed messages into whole messages on a
// ByteQueue, however the stream was split into reads: a message spanning
// several reads, and a header split across two, come out once and whole.
// The header's decoder gives the body length (the peers' header as it is;
// another protocol can descramble its own first).
#pragma once

#include "net/ByteQueue.h"

#include <cstddef>
#include <cstdint>

// False refuses the message (a length out of bounds): the stream is broken.
using MessageHeaderDecoder = bool (*)(const std::uint8_t* header, void* context, std::uint32_t* bodyLength);

class StreamCutter {
public:
    static constexpr std::size_t kMaxHeaderSize = 16;

    // headerSize is 1 to kMaxHeaderSize.
    StreamCutter(std::size_t headerSize, MessageHeaderDecoder decode, void* context, std::uint32_t maxBodyLength);

    // Adds the chunk to the queue: the rest of the message being filled,
    // then new messages, and up to headerSize - 1 bytes of a header still
    // to be completed by the next chunk. False once the stream is broken (a
    // header refused, a body past the cap, no memory for a message); later
    // calls then return false too and add nothing.
    bool Feed(ByteQueue& queue, const std::uint8_t* bytes, std::size_t count);

    // Bytes of a header kept for the next chunk.
    std::size_t PendingHeaderBytes() const { return m_headerFilled; }
    bool Broken() const { return m_broken; }

private:
    bool Break()
    {
        m_broken = true;
        return false;
    }

    std::size_t m_headerSize;
    MessageHeaderDecoder m_decode;
    void* m_context;
    std::uint32_t m_maxBodyLength;
    std::uint8_t m_header[kMaxHeaderSize] = {};
    std::size_t m_headerFilled = 0;
    bool m_broken = false;
};
