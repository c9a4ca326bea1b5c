/*
 * Nodes are owned through raw links between Append's release() and the unique_ptr that takes or
 * frees them; no locking happens here.
 */
#include "net/ByteQueue.h"

void ByteQueue::Append(std::unique_ptr<ByteQueueNode> node)
{
    if (!node)
        return;
    ByteQueueNode* n = node.release();
    n->next = nullptr;
    n->prev = m_tail;
    if (m_tail != nullptr)
        m_tail->next = n;
    else
        m_head = n;
    m_tail = n;
    ++m_count;
}

std::unique_ptr<ByteQueueNode> ByteQueue::TakeCompleteHead()
{
    // A partly filled head stays queued, keeping arrival order.
    if (m_head == nullptr || !m_head->Complete())
        return nullptr;
    std::unique_ptr<ByteQueueNode> node(m_head);
    m_head = node->next;
    if (m_head != nullptr)
        m_head->prev = nullptr;
    else
        m_tail = nullptr;
    node->next = nullptr;
    --m_count;
    return node;
}

void ByteQueue::Clear()
{
    while (m_head != nullptr) {
        std::unique_ptr<ByteQueueNode> node(m_head);
        m_head = node->next;
    }
    // Left stale, m_tail would make the next Append write into a freed node.
    m_tail = nullptr;
    m_count = 0;
}
