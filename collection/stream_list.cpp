#include "collection/stream_list.h"

#include "platform/module_heap.h"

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
    Node* pNode = m_pHead;
    for (long i = 1; i < lPosition; ++i) pNode = pNode->pNext;
    return pNode;
}

IQuonStream* StreamList::At(long lPosition) const noexcept
{
    return NodeAt(lPosition)->pStream;
}

IQuonStream* StreamList::RemoveAt(long lPosition) noexcept
{
    Node* pNode = NodeAt(lPosition);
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
