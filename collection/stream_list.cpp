#include "collection/stream_list.h"

#include "memory/module_heap.h"

namespace quon {
namespace {

constexpr int kNodesPerBlock = 10;

}  // namespace

struct StreamList::Block {
    Block* pNext;
    Node nodes[kNodesPerBlock];
};

StreamList::~StreamList()
{
    while (m_pBlocks != nullptr) {
        Block* pBlock = m_pBlocks;
        m_pBlocks = pBlock->pNext;
        ModuleHeap::Free(pBlock);
    }
}

StreamList::Node* StreamList::TakeFreeNode() noexcept
{
    if (m_pFree == nullptr) {
        auto* pBlock = static_cast<Block*>(ModuleHeap::Allocate(sizeof(Block)));
        if (pBlock == nullptr) return nullptr;
        pBlock->pNext = m_pBlocks;
        m_pBlocks = pBlock;
        ++m_cBlocks;
        // Chained so that the block's nodes are taken in address order.
        for (int i = kNodesPerBlock; i-- > 0;) {
            pBlock->nodes[i].pNext = m_pFree;
            m_pFree = &pBlock->nodes[i];
        }
    }
    Node* pNode = m_pFree;
    m_pFree = pNode->pNext;
    return pNode;
}

bool StreamList::Append(IQuonStream* pStream) noexcept
{
    Node* pNode = TakeFreeNode();
    if (pNode == nullptr) return false;
    pNode->pNext = nullptr;
    pNode->pPrev = m_pTail;
    pNode->pStream = pStream;
    if (m_pTail != nullptr) {
        m_pTail->pNext = pNode;
    } else {
        m_pHead = pNode;
    }
    m_pTail = pNode;
    ++m_cEntries;
    return true;
}

StreamList::Node* StreamList::NodeAt(long lPosition) const noexcept
{
    // Start from whichever known node is nearest: the head (position 1), the tail (Count()) or
    // the cursor, and walk towards lPosition.
    Node* pNode = m_pHead;
    long lAt = 1;
    long cSteps = lPosition - 1;
    if (m_cEntries - lPosition < cSteps) {
        pNode = m_pTail;
        lAt = m_cEntries;
        cSteps = m_cEntries - lPosition;
    }
    if (m_pCursor != nullptr) {
        const long cFromCursor = lPosition >= m_lCursor ? lPosition - m_lCursor : m_lCursor - lPosition;
        if (cFromCursor < cSteps) {
            pNode = m_pCursor;
            lAt = m_lCursor;
        }
    }
    for (; lAt < lPosition; ++lAt) pNode = pNode->pNext;
    for (; lAt > lPosition; --lAt) pNode = pNode->pPrev;
    m_pCursor = pNode;
    m_lCursor = lPosition;
    return pNode;
}

IQuonStream* StreamList::RemoveAt(long lPosition) noexcept
{
    Node* pNode = NodeAt(lPosition);
    // The cursor stands on the node leaving: the next one takes its position, or, at the tail,
    // the previous one stands one position lower (none when the list becomes empty).
    if (pNode->pNext != nullptr) {
        m_pCursor = pNode->pNext;
    } else {
        m_pCursor = pNode->pPrev;
        m_lCursor = pNode->pPrev != nullptr ? lPosition - 1 : 0;
    }
    if (pNode->pPrev != nullptr) {
        pNode->pPrev->pNext = pNode->pNext;
    } else {
        m_pHead = pNode->pNext;
    }
    if (pNode->pNext != nullptr) {
        pNode->pNext->pPrev = pNode->pPrev;
    } else {
        m_pTail = pNode->pPrev;
    }
    --m_cEntries;
    IQuonStream* pStream = pNode->pStream;
    pNode->pNext = m_pFree;
    m_pFree = pNode;
    return pStream;
}

}  // namespace quon
