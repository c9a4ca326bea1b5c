// First-in first-out queue of received messages. Each node holds one whole
// message (header and body) in a buffer of exactly its size; only the tail
// can still be filling.
#pragma once

#include <cstdint>
#include <memory>

struct ByteQueueNode {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint32_t total = 0;  // header + body
    std::uint32_t filled = 0; // bytes received so far
    ByteQueueNode* next = nullptr;
    ByteQueueNode* prev = nullptr;

    bool Complete() const { return filled == total; }
};

class ByteQueue {
public:
    ByteQueue() = default;
    ~ByteQueue() { Clear(); }
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;

    std::uint32_t Count() const { return m_count; }
    ByteQueueNode* Head() const { return m_head; }
    ByteQueueNode* Tail() const { return m_tail; }

    void Append(std::unique_ptr<ByteQueueNode> node);
    // The head, taken out of the queue, when it is complete; else null. The
    // taker owns it.
    std::unique_ptr<ByteQueueNode> TakeCompleteHead();
    // Frees every node, complete or not.
    void Clear();

private:
    std::uint32_t m_count = 0;
    ByteQueueNode* m_head = nullptr;
    ByteQueueNode* m_tail = nullptr;
};
